/*
 * Turns code page 866 text into the bytes a terminal's codeset expects. The constructor settles on
 * one of three ways from the codeset's name, and each later transcode call follows that choice:
 * bytes copied as they are, UTF-8 built from the table, or an iconv converter held until
 * destruction. Output is appended, so what the caller's string already holds stays.
 */
#include "terminal/codepage866.hpp"

#include <array>
#include <cerrno>
#include <iconv.h>

namespace lsq::platform {
namespace {

// The upper half of code page 866, 0x80 to 0xFF.
constexpr std::array<char16_t, 128> upper_half{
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

// Handles code points up to 0xFFFF in one to three bytes, which covers the table, whose entries
// are single char16_t units. U+0410 (А) becomes D0 90, and U+2591 (░) becomes E2 96 91.
void append_utf8(char32_t code, std::string& out)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool names_utf8(std::string_view codeset)
{
    return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

bool names_cp866(std::string_view codeset)
{
    return codeset == "IBM866" || codeset == "CP866" || codeset == "cp866" || codeset == "866";
}

// What glibc calls the codeset of the C and POSIX locales.
bool names_plain_ascii(std::string_view codeset)
{
    return codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII";
}

} // namespace

char32_t unicode_of_cp866(unsigned char byte)
{
    if (byte < 0x80) {
        return byte;
    }
    // Bytes 0x80 to 0xFF map to indices 0 to 127, so no byte can run past the table: 0xE0 gives
    // index 96, the letter р.
    return upper_half[static_cast<std::size_t>(byte - 0x80)];
}

Transcoder::Transcoder(std::string_view codeset)
{
    // An empty name and the C locale's ASCII count as UTF-8, so Cyrillic and box drawing are
    // written in full and not transliterated.
    if (names_utf8(codeset) || names_plain_ascii(codeset)) {
        kind_ = Kind::utf8;
        return;
    }
    if (names_cp866(codeset)) {
        kind_ = Kind::unchanged;
        return;
    }
    const std::string target = std::string(codeset) + "//TRANSLIT";
    iconv_t converter = iconv_open(target.c_str(), "CP866");
    // iconv_open reports failure as -1, not null. converter_ is set only after this test, so the
    // destructor never closes a failed handle.
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // A codeset iconv does not know: UTF-8 is what today's terminals speak.
        kind_ = Kind::utf8;
        return;
    }
    kind_ = Kind::iconv;
    converter_ = converter;
}

Transcoder::~Transcoder()
{
    if (converter_ != nullptr) {
        iconv_close(static_cast<iconv_t>(converter_));
    }
}

bool Transcoder::writes_utf8() const
{
    return kind_ == Kind::utf8;
}

void Transcoder::transcode(std::string_view cp866, std::string& out)
{
    switch (kind_) {
    case Kind::unchanged:
        out.append(cp866);
        return;
    case Kind::utf8:
        for (const char byte : cp866) {
            append_utf8(unicode_of_cp866(static_cast<unsigned char>(byte)), out);
        }
        return;
    case Kind::iconv:
        break;
    }
    auto* converter = static_cast<iconv_t>(converter_);
    char* in = const_cast<char*>(cp866.data());
    std::size_t in_left = cp866.size();
    while (in_left > 0) {
        char buffer[256];
        char* next = buffer;
        std::size_t out_left = sizeof buffer;
        const std::size_t result = iconv(converter, &in, &in_left, &next, &out_left);
        // Appended before the error check, because iconv may have converted part of the input
        // before it stopped. On E2BIG the next turn goes on from where in now points.
        out.append(buffer, static_cast<std::size_t>(next - buffer));
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A character the codeset has no form for, even transliterated.
            out.push_back('?');
            // One byte is one character in code page 866, so skipping it loses nothing else and
            // keeps the loop moving.
            ++in;
            --in_left;
        }
    }
    // Returns the converter to its initial state, so the next call does not inherit this one's.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
}

} // namespace lsq::platform
