// The program's texts are code page 866, one byte a character. The source
// spells them in UTF-8 and "Текст"_cp866 turns them into code page 866 while
// compiling; a character outside the code page stops the build.
#pragma once

#include "terminal/codepage866.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace lsq {

template <std::size_t Size> struct Utf8Literal {
    // NOLINTNEXTLINE(google-explicit-constructor): the literal operator needs it implicit.
    consteval Utf8Literal(const char (&text)[Size])
    {
        for (std::size_t index = 0; index < Size; ++index) {
            bytes[index] = text[index];
        }
    }
    std::array<char, Size> bytes {};
};

template <std::size_t Size> struct Cp866Text {
    std::array<char, Size> bytes {};
    std::size_t length = 0;
    [[nodiscard]] constexpr std::string_view view() const { return { bytes.data(), length }; }
};

namespace cp866_detail {

// A character outside the code page throws, which stops the compiling.
consteval char from_unicode(char32_t code)
{
    if (const auto byte = platform::cp866_of_unicode(code)) {
        return static_cast<char>(*byte);
    }
    throw "character outside code page 866";
}

template <std::size_t Size> consteval Cp866Text<Size> convert(const Utf8Literal<Size>& text)
{
    Cp866Text<Size> result;
    std::size_t index = 0;
    while (index + 1 < Size) {
        const auto lead = static_cast<unsigned char>(text.bytes[index]);
        char32_t code = lead;
        std::size_t continuation = 0;
        if (lead >= 0xE0) {
            code = lead & 0x0Fu;
            continuation = 2;
        } else if (lead >= 0xC0) {
            code = lead & 0x1Fu;
            continuation = 1;
        }
        for (std::size_t extra = 1; extra <= continuation; ++extra) {
            code = (code << 6) | (static_cast<unsigned char>(text.bytes[index + extra]) & 0x3Fu);
        }
        index += continuation + 1;
        result.bytes[result.length++] = from_unicode(code);
    }
    return result;
}

template <Utf8Literal Text> inline constexpr auto converted = convert(Text);

} // namespace cp866_detail

template <Utf8Literal Text> constexpr std::string_view operator""_cp866()
{
    return cp866_detail::converted<Text>.view();
}

} // namespace lsq
