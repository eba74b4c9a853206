// The transcoding every home shares: UTF-8 and code page 866 itself are
// written here, every other codeset by the home's converter.
#include "terminal/transcoder.hpp"

#include "terminal/codepage866.hpp"
#include "terminal/utf8.hpp"

#include <cctype>
#include <string>

namespace lsq::platform {
namespace {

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

// ISO-8859-5, ISO8859-5 and ISO_8859-5:1988 alike, in either case.
bool names_iso_8859(std::string_view codeset)
{
    std::string letters;
    for (const char character : codeset.substr(0, 8)) {
        if (character != '-' && character != '_') {
            letters.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(character))));
        }
    }
    return letters.starts_with("ISO8859");
}

} // namespace

Transcoder::Transcoder(std::string_view codeset)
{
    if (names_utf8(codeset) || names_plain_ascii(codeset)) {
        kind_ = Kind::utf8;
        return;
    }
    if (names_cp866(codeset)) {
        kind_ = Kind::unchanged;
        return;
    }
    converter_ = open_codeset_converter(codeset);
    // A codeset the system does not know: UTF-8 is what today's terminals
    // speak.
    kind_ = converter_ != nullptr ? Kind::converted : Kind::utf8;
    c1_bytes_ = kind_ == Kind::converted && names_iso_8859(codeset);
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
    case Kind::converted:
        converter_->convert(cp866, out);
        return;
    }
}

} // namespace lsq::platform
