// Code page 866, the program's character set: ASCII in the lower half, the
// Russian alphabet, box drawing and a few signs in the upper half. The one
// table below serves both the texts that become code page 866 while
// compiling and their transcoding for the terminal at run time.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace lsq::platform {

// The upper half of code page 866, 0x80 to 0xFF, sixteen to a row as the
// code page is laid out.
// clang-format off
inline constexpr std::array<char16_t, 128> cp866_upper_half{
    // 0x80: А to Я
    u'А', u'Б', u'В', u'Г', u'Д', u'Е', u'Ж', u'З', u'И', u'Й', u'К', u'Л', u'М', u'Н', u'О', u'П',
    u'Р', u'С', u'Т', u'У', u'Ф', u'Х', u'Ц', u'Ч', u'Ш', u'Щ', u'Ъ', u'Ы', u'Ь', u'Э', u'Ю', u'Я',
    // 0xA0: а to п
    u'а', u'б', u'в', u'г', u'д', u'е', u'ж', u'з', u'и', u'й', u'к', u'л', u'м', u'н', u'о', u'п',
    // 0xB0: shades and box drawing
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    // 0xE0: р to я
    u'р', u'с', u'т', u'у', u'ф', u'х', u'ц', u'ч', u'ш', u'щ', u'ъ', u'ы', u'ь', u'э', u'ю', u'я',
    // 0xF0: Ё ё, Ukrainian and Belarusian letters, signs, no-break space
    u'Ё', u'ё', u'Є', u'є', u'Ї', u'ї', u'Ў', u'ў', u'°', u'∙', u'·', u'√', u'№', u'¤', u'■', u'\u00A0',
};
// clang-format on

// The Unicode code point of a code page 866 byte.
constexpr char32_t unicode_of_cp866(unsigned char byte)
{
    if (byte < 0x80) {
        return byte;
    }
    return cp866_upper_half[static_cast<std::size_t>(byte - 0x80)];
}

// The code page 866 byte of a code point; nothing when the code page has
// no such character.
constexpr std::optional<unsigned char> cp866_of_unicode(char32_t code)
{
    if (code < 0x80) {
        return static_cast<unsigned char>(code);
    }
    for (std::size_t index = 0; index < cp866_upper_half.size(); ++index) {
        if (cp866_upper_half[index] == code) {
            return static_cast<unsigned char>(0x80 + index);
        }
    }
    return std::nullopt;
}

} // namespace lsq::platform
