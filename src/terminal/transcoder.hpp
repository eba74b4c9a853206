// Transcodes code page 866 text into the codeset of the user's terminal, as
// the locale names it: UTF-8 (also for the C locale, where nobody chose one),
// IBM866 unchanged, anything else through the home's own converter (iconv on
// POSIX, with transliteration).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lsq::platform {

// Converts code page 866 into a codeset that is neither UTF-8 nor code page
// 866 itself, with what the home's system offers.
class CodesetConverter {
public:
    CodesetConverter() = default;
    CodesetConverter(const CodesetConverter&) = delete;
    CodesetConverter& operator=(const CodesetConverter&) = delete;
    virtual ~CodesetConverter() = default;

    // Appends the converted text to out; a character the codeset has no
    // form for becomes '?'.
    virtual void convert(std::string_view cp866, std::string& out) = 0;
};

// A converter into codeset, nullptr for a codeset the system does not know;
// each home's folder defines it.
std::unique_ptr<CodesetConverter> open_codeset_converter(std::string_view codeset);

class Transcoder {
public:
    explicit Transcoder(std::string_view codeset);
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;
    ~Transcoder() = default;

    // Appends the transcoded text to out.
    void transcode(std::string_view cp866, std::string& out);
    // True when what it writes is UTF-8, where a character may take several
    // bytes.
    [[nodiscard]] bool writes_utf8() const;
    // True when the codeset has the C1 controls at the bytes 0x80 to 0x9F,
    // as the ISO 8859 ones have; others (KOI8-R, code page 866) have
    // letters and box-drawing characters there.
    [[nodiscard]] bool has_c1_bytes() const { return c1_bytes_; }

private:
    enum class Kind { utf8, unchanged, converted };
    Kind kind_ = Kind::utf8;
    std::unique_ptr<CodesetConverter> converter_;
    bool c1_bytes_ = false;
};

} // namespace lsq::platform
