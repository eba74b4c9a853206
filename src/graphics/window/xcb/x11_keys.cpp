// The keys that end the plot's wait, read from the server's keyboard mapping.
#include "graphics/window/xcb/x11_keys.hpp"

#include <cstddef>

namespace lsq::platform {
namespace {

// The symbols' values, as the X protocol defines them.
constexpr std::uint32_t symbol_return = 0xFF0D;
constexpr std::uint32_t symbol_keypad_enter = 0xFF8D;
constexpr std::uint32_t symbol_small_c = 0x63;
constexpr std::uint32_t symbol_capital_c = 0x43;

} // namespace

X11Keys keys_from_mapping(
    std::uint8_t first_code, int symbols_per_code, std::span<const std::uint32_t> symbols)
{
    X11Keys keys;
    if (symbols_per_code <= 0) {
        keys.letter_c.set(c_key_code);
        return keys;
    }
    const auto per_code = static_cast<std::size_t>(symbols_per_code);
    for (std::size_t index = 0; index < symbols.size(); ++index) {
        const std::size_t code = first_code + index / per_code;
        if (code >= keys.enter.size()) {
            break;
        }
        const std::uint32_t symbol = symbols[index];
        if (symbol == symbol_return || symbol == symbol_keypad_enter) {
            keys.enter.set(code);
        } else if (symbol == symbol_small_c || symbol == symbol_capital_c) {
            keys.letter_c.set(code);
        }
    }
    // Only where no key types a c: elsewhere the key in the C place may be
    // another letter, which must not break the run.
    if (keys.letter_c.none()) {
        keys.letter_c.set(c_key_code);
    }
    return keys;
}

} // namespace lsq::platform
