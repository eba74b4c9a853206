// The conversions between UTF-8 and UTF-16 for the Windows console, piece by
// piece, with a replacement character for what is no character.
#include "terminal/windows/utf16.hpp"
#include "terminal/utf8.hpp"

namespace lsq::platform {
namespace {

// Both converters append to out without clearing it and carry an unfinished character in the
// object from one call to the next. The decoder gathers payload bits in code_ and counts the bytes
// still due in missing_; the encoder parks a high surrogate in high_. Each object therefore has to
// see the pieces of one stream in order.
constexpr char16_t replacement = u'\uFFFD';

void append_utf16(char32_t code, std::u16string& out)
{
    // Overlong forms, surrogates and codes past Unicode's end are no
    // characters.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        out.push_back(replacement);
    } else if (code >= 0x10000) {
        // U+1F600 gives the offset 0xF600: its upper bits, 0x3D, make 0xD83D and its low ten,
        // 0x200, make 0xDE00.
        const char32_t offset = code - 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(code));
    }
}

} // namespace

void Utf8Decoder::decode(std::string_view utf8, std::u16string& out)
{
    for (const char character : utf8) {
        const auto byte = static_cast<unsigned char>(character);
        if (missing_ > 0 && (byte & 0xC0) == 0x80) {
            code_ = (code_ << 6) | (byte & 0x3F);
            if (--missing_ == 0) {
                append_utf16(code_, out);
            }
            continue;
        }
        // The interrupting byte is still judged below: C3 41 gives U+FFFD, then "A".
        if (missing_ > 0) {
            out.push_back(replacement);
            missing_ = 0;
        }
        if (byte < 0x80) {
            out.push_back(static_cast<char16_t>(byte));
        } else if (byte >= 0xC2 && byte < 0xE0) {
            code_ = byte & 0x1F;
            missing_ = 1;
        } else if (byte >= 0xE0 && byte < 0xF0) {
            code_ = byte & 0x0F;
            missing_ = 2;
        } else if (byte >= 0xF0 && byte < 0xF5) {
            // F4 90 80 80 passes here but adds up to 0x110000, which append_utf16 replaces.
            code_ = byte & 0x07;
            missing_ = 3;
        } else {
            out.push_back(replacement);
        }
    }
}

void Utf16Encoder::encode(char16_t unit, std::string& out)
{
    if (unit >= 0xD800 && unit < 0xDC00) {
        high_ = unit;
        return;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
        // Zero can mean that none waits, since it is no surrogate.
        if (high_ != 0) {
            append_utf8(0x10000 + ((char32_t { high_ } - 0xD800) << 10) + (unit - 0xDC00U), out);
        }
        high_ = 0;
        return;
    }
    high_ = 0;
    append_utf8(unit, out);
}

} // namespace lsq::platform
