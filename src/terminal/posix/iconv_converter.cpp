// The POSIX home's converter for the codesets the transcoder does not write
// itself: iconv, transliterating what the codeset has no character for.
#include "terminal/transcoder.hpp"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <string>

namespace lsq::platform {
namespace {

class IconvConverter final : public CodesetConverter {
public:
    explicit IconvConverter(iconv_t converter)
        : converter_(converter)
    {
    }

    ~IconvConverter() override
    {
        // Closing a converter that was opened cannot fail.
        [[maybe_unused]] const int closed = iconv_close(converter_);
    }

    void convert(std::string_view cp866, std::string& out) override
    {
        char* in = const_cast<char*>(cp866.data());
        std::size_t in_left = cp866.size();
        while (in_left > 0) {
            char buffer[256];
            char* next = buffer;
            std::size_t out_left = sizeof buffer;
            const std::size_t result = iconv(converter_, &in, &in_left, &next, &out_left);
            out.append(buffer, static_cast<std::size_t>(next - buffer));
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // A character the codeset has no form for, even transliterated.
                out.push_back('?');
                ++in;
                --in_left;
            }
        }
        // Back to the initial state, which an open converter always takes.
        [[maybe_unused]] const std::size_t reset = iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    }

private:
    iconv_t converter_;
};

} // namespace

std::unique_ptr<CodesetConverter> open_codeset_converter(std::string_view codeset)
{
    const std::string target = std::string(codeset) + "//TRANSLIT";
    iconv_t converter = iconv_open(target.c_str(), "CP866");
    // iconv_open fails with (iconv_t) -1, which is compared as a number.
    if (reinterpret_cast<std::intptr_t>(converter) == -1) {
        return nullptr;
    }
    return std::make_unique<IconvConverter>(converter);
}

} // namespace lsq::platform
