// UTF-8 and UTF-16, the console's own character form on Windows: the text
// the terminal writes goes to the console as UTF-16, whatever its code page,
// and the characters typed come back as UTF-8 for the line editor.
#pragma once

#include <string>
#include <string_view>

namespace lsq::platform {

// UTF-8 to UTF-16 across pieces: a character cut at the end of one piece is
// finished by the next. A byte that begins no character, or a sequence cut
// short by another, becomes U+FFFD.
class Utf8Decoder {
public:
    void decode(std::string_view utf8, std::u16string& out);

private:
    char32_t code_ = 0;
    int missing_ = 0;
};

// UTF-16 code units as they are typed, to UTF-8: a high surrogate waits for
// the low one that follows it; one left alone is dropped.
class Utf16Encoder {
public:
    void encode(char16_t unit, std::string& out);

private:
    char16_t high_ = 0;
};

} // namespace lsq::platform
