// The keys that end the plot's wait, from keyboard mappings as an X server
// gives them: four symbols a key code (two groups of two levels), in the
// layouts the users have.
#include "graphics/window/xcb/x11_keys.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace lsq::platform {
namespace {

constexpr std::uint32_t no_symbol = 0;
constexpr std::uint32_t symbol_return = 0xFF0D;
constexpr std::uint32_t symbol_keypad_enter = 0xFF8D;
constexpr std::uint32_t cyrillic_es = 0x6D3;
constexpr std::uint32_t cyrillic_capital_es = 0x6F3;
constexpr std::uint32_t cyrillic_ve = 0x6D7;
constexpr std::uint32_t cyrillic_capital_ve = 0x6F7;

// A mapping of key codes 8 to 135, four symbols each, with the keys given.
struct Key {
    std::uint8_t code;
    std::array<std::uint32_t, 4> symbols;
};
std::vector<std::uint32_t> mapping(const std::vector<Key>& keys)
{
    std::vector<std::uint32_t> symbols(std::size_t { 128 } * 4, no_symbol);
    for (const Key& key : keys) {
        for (std::size_t level = 0; level < 4; ++level) {
            symbols[std::size_t { key.code - 8U } * 4 + level] = key.symbols[level];
        }
    }
    return symbols;
}

struct KeysCase {
    const char* name;
    std::vector<Key> keys;
    std::vector<std::uint8_t> enter;
    std::vector<std::uint8_t> letter_c;
};

class X11KeysFromMapping : public ::testing::TestWithParam<KeysCase> { };

TEST_P(X11KeysFromMapping, FindsEnterAndTheLetterC)
{
    const KeysCase& c = GetParam();
    const std::vector<std::uint32_t> symbols = mapping(c.keys);
    const X11Keys keys = keys_from_mapping(8, 4, symbols);
    std::vector<std::uint8_t> enter;
    std::vector<std::uint8_t> letter_c;
    for (std::size_t code = 0; code < 256; ++code) {
        if (keys.enter.test(code)) {
            enter.push_back(static_cast<std::uint8_t>(code));
        }
        if (keys.letter_c.test(code)) {
            letter_c.push_back(static_cast<std::uint8_t>(code));
        }
    }
    EXPECT_EQ(enter, c.enter);
    EXPECT_EQ(letter_c, c.letter_c);
}

const Key return_key { 36, { symbol_return, no_symbol, symbol_return, no_symbol } };
const Key keypad_enter { 104, { symbol_keypad_enter, no_symbol, symbol_keypad_enter, no_symbol } };

INSTANTIATE_TEST_SUITE_P(Layouts, X11KeysFromMapping,
    ::testing::Values(
        KeysCase { "us", { return_key, keypad_enter, { 54, { 'c', 'C', 'c', 'C' } } }, { 36, 104 }, { 54 } },
        // The c elsewhere than in its PC place: the symbol counts, not the place.
        KeysCase { "dvorak", { return_key, { 54, { 'j', 'J', 'j', 'J' } }, { 31, { 'c', 'C', 'c', 'C' } } },
            { 36 }, { 31 } },
        // Russian alone: no key types a c, so the key in its place is the C.
        KeysCase { "ru",
            { return_key, keypad_enter,
                { 54, { cyrillic_es, cyrillic_capital_es, cyrillic_es, cyrillic_capital_es } },
                { 40, { cyrillic_ve, cyrillic_capital_ve, cyrillic_ve, cyrillic_capital_ve } } },
            { 36, 104 }, { 54 } },
        // Latin in the first group, Russian in the second.
        KeysCase { "us and ru", { return_key, { 54, { 'c', 'C', cyrillic_es, cyrillic_capital_es } } },
            { 36 }, { 54 } },
        // Only the capital in the mapping, as some servers list a letter.
        KeysCase { "capital only", { { 54, { 'C', no_symbol, no_symbol, no_symbol } } }, {}, { 54 } },
        KeysCase { "no keys at all", {}, {}, { 54 } }),
    testing::case_name);

TEST(X11Keys, ReadsKeyCodesFromTheFirstCodeOn)
{
    // Key code 10 is the third: two symbols a code.
    const std::vector<std::uint32_t> symbols { no_symbol, no_symbol, no_symbol, no_symbol, 'c', 'C',
        symbol_return, no_symbol };
    const X11Keys keys = keys_from_mapping(8, 2, symbols);
    EXPECT_TRUE(keys.letter_c.test(10));
    EXPECT_EQ(keys.letter_c.count(), 1U);
    EXPECT_TRUE(keys.enter.test(11));
    EXPECT_EQ(keys.enter.count(), 1U);
}

} // namespace
} // namespace lsq::platform
