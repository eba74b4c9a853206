// Russian texts written in the source as UTF-8 and turned, while compiling,
// into the code page 866 bytes the console expects, one byte a character:
//     constexpr auto title = lsq::cp866("заданные точки");
//     write_text(title.view());
// ASCII stays as it is; А..Я become 0x80..0x9F, а..п 0xA0..0xAF, р..я
// 0xE0..0xEF, Ё 0xF0 and ё 0xF1. Any other character stops the build.
#pragma once

#include <cstddef>
#include <string_view>

namespace lsq {

template <std::size_t Capacity>
class Cp866Text {
public:
    [[nodiscard]] constexpr std::string_view view() const { return {bytes_, length_}; }

    char bytes_[Capacity]{};
    std::size_t length_ = 0;
};

namespace cp866_detail {

constexpr unsigned byte_at(const char* text, std::size_t index)
{
    return static_cast<unsigned char>(text[index]);
}

// A throw cannot be evaluated at compile time, so reaching one fails the
// build at the offending text.
consteval unsigned russian_letter(unsigned code_point)
{
    if (code_point >= 0x0410 && code_point <= 0x043F) {
        return code_point - 0x0410 + 0x80;
    }
    if (code_point >= 0x0440 && code_point <= 0x044F) {
        return code_point - 0x0440 + 0xE0;
    }
    if (code_point == 0x0401) {
        return 0xF0;
    }
    if (code_point == 0x0451) {
        return 0xF1;
    }
    throw "code page 866 texts hold only ASCII and Russian letters";
}

} // namespace cp866_detail

template <std::size_t Size>
consteval Cp866Text<Size> cp866(const char (&utf8)[Size])
{
    using cp866_detail::byte_at;
    Cp866Text<Size> text;
    std::size_t index = 0;
    const std::size_t end = Size - 1; // the literal's closing NUL
    while (index < end) {
        const unsigned lead = byte_at(utf8, index);
        unsigned result = 0;
        if (lead < 0x80) {
            result = lead;
            index += 1;
        } else if ((lead & 0xE0u) == 0xC0 && index + 1 < end && (byte_at(utf8, index + 1) & 0xC0u) == 0x80) {
            const unsigned code_point = ((lead & 0x1Fu) << 6) | (byte_at(utf8, index + 1) & 0x3Fu);
            result = cp866_detail::russian_letter(code_point);
            index += 2;
        } else {
            throw "code page 866 texts hold only ASCII and Russian letters";
        }
        text.bytes_[text.length_++] = static_cast<char>(result);
    }
    return text;
}

} // namespace lsq
