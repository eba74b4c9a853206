// The graphics screen as a kitty graphics protocol transmission: 24-bit RGB
// rows, zlib-compressed when the zlib library can be loaded, in base64 chunks.
#pragma once

#include "graphics/downscaler.hpp"
#include "graphics/framebuffer.hpp"
#include "graphics/terminal_image/image_encoder.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// zlib's stream state, which only the encoder's own file needs to see.
struct z_stream_s;

namespace lsq::platform {

// zlib's deflate, loaded with dlopen when first needed: linking it would
// cost every run its loading, though only a run in a kitty terminal needs it.
class Zlib {
public:
    // The loaded library, or nullptr when libz.so.1 or its functions are missing.
    static const Zlib* load();

    // The zlib stream (RFC 1950) of the bytes; nullopt when compression fails.
    [[nodiscard]] std::optional<std::string> compress(std::string_view bytes) const;

private:
    using DeflateInit = int (*)(z_stream_s*, int, int, int, int, int, const char*, int);
    using DeflateBound = unsigned long (*)(z_stream_s*, unsigned long);
    using Deflate = int (*)(z_stream_s*, int);
    using DeflateEnd = int (*)(z_stream_s*);

    // The web build, which has no zlib to load, leaves them unused.
    [[maybe_unused]] DeflateInit deflate_init_ = nullptr;
    [[maybe_unused]] DeflateBound deflate_bound_ = nullptr;
    [[maybe_unused]] Deflate deflate_ = nullptr;
    [[maybe_unused]] DeflateEnd deflate_end_ = nullptr;
};

std::string encode_base64(std::string_view bytes);

// The top-left width x height pixels of the screen enlarged scale times, as
// the escape sequences that transmit and show it at the cursor as image
// image_id, replies suppressed and the cursor left where it is. Without zlib
// the pixels go uncompressed.
std::string encode_kitty(const Framebuffer& screen, const std::array<Rgb, Framebuffer::colours>& palette,
    int scale, int width, int height, int image_id, const Zlib* zlib);

// A reduced screen the same way, shown at its own size: kitty's own scaling
// to a placement drops one-pixel lines.
std::string encode_kitty(const ReducedImage& image, int image_id, const Zlib* zlib);

// The format for the terminal image driver: offered where the terminal
// answers the kitty graphics query, each image sent under one id so that
// the next replaces it, zlib loaded once the format is chosen.
std::unique_ptr<ImageEncoder> make_kitty_image_encoder();

} // namespace lsq::platform
