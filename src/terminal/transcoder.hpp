// Transcodes code page 866 text into the codeset of the user's terminal, as
// the locale names it: UTF-8 (also for the C locale, where nobody chose one),
// IBM866 unchanged, anything else through iconv with transliteration.
#pragma once

#include <string>
#include <string_view>

namespace lsq::platform {

class Transcoder {
public:
    explicit Transcoder(std::string_view codeset);
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;
    ~Transcoder();

    // Appends the transcoded text to out.
    void transcode(std::string_view cp866, std::string& out);
    // True when what it writes is UTF-8, where a character may take several
    // bytes.
    [[nodiscard]] bool writes_utf8() const;

private:
    enum class Kind { utf8, unchanged, iconv };
    Kind kind_ = Kind::utf8;
    void* converter_ = nullptr;
};

} // namespace lsq::platform
