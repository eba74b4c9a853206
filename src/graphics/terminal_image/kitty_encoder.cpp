// A transmission is "ESC _ G <keys> ; <base64 payload> ESC \". The payload is
// sent in chunks of 4096 base64 characters; each chunk but the last says m=1,
// the last m=0, and only the first carries the image's keys: a=T (transmit
// and show), f=24 (RGB), s and v (size), o=z (zlib), q=2 (no replies), C=1
// (the cursor does not move).
#include "graphics/terminal_image/kitty_encoder.hpp"

#include <dlfcn.h>
#if __has_include(<zlib.h>)
#include <zlib.h>
#elif !defined(__EMSCRIPTEN__)
#error "The kitty image's compression needs zlib's header, zlib.h (Debian: zlib1g-dev)"
#endif
#include <memory>
#include <string>

namespace lsq::platform {
namespace {

constexpr std::size_t chunk_size = 4096;

std::string rgb_rows(const Framebuffer& screen, const std::array<Rgb, Framebuffer::colours>& palette,
    int scale, int width, int height)
{
    std::string pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* source = screen.row_data(row / scale);
        for (int column = 0; column < width; ++column) {
            const Rgb& rgb = palette[source[column / scale]];
            pixels += static_cast<char>(rgb.red);
            pixels += static_cast<char>(rgb.green);
            pixels += static_cast<char>(rgb.blue);
        }
    }
    return pixels;
}

} // namespace

#ifdef ZLIB_VERSION

const Zlib* Zlib::load()
{
    static const Zlib* const loaded = []() -> const Zlib* {
        void* library = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return nullptr;
        }
        static Zlib zlib;
        zlib.deflate_init_ = reinterpret_cast<DeflateInit>(dlsym(library, "deflateInit2_"));
        zlib.deflate_bound_ = reinterpret_cast<DeflateBound>(dlsym(library, "deflateBound"));
        zlib.deflate_ = reinterpret_cast<Deflate>(dlsym(library, "deflate"));
        zlib.deflate_end_ = reinterpret_cast<DeflateEnd>(dlsym(library, "deflateEnd"));
        if (zlib.deflate_init_ == nullptr || zlib.deflate_bound_ == nullptr || zlib.deflate_ == nullptr
            || zlib.deflate_end_ == nullptr) {
            // Nothing of it is in use; should the unloading fail, it merely
            // stays loaded.
            static_cast<void>(dlclose(library));
            return nullptr;
        }
        return &zlib; // The library stays loaded for the rest of the run.
    }();
    return loaded;
}

// Runs of one byte value only, found at the distance of a pixel (three bytes
// back) or a whole run: the screen's rows are long runs of few colours, which
// this finds in a sixth of the time the best compression takes to search,
// for a stream about half again as long, a few kilobytes. The library checks
// that it was built with the stream layout of this header.
std::optional<std::string> Zlib::compress(std::string_view bytes) const
{
    // The memory level deflateInit itself takes.
    constexpr int memory_level = 8;
    z_stream stream {};
    if (deflate_init_(&stream, Z_BEST_SPEED, Z_DEFLATED, MAX_WBITS, memory_level, Z_RLE, ZLIB_VERSION,
            static_cast<int>(sizeof(z_stream)))
        != Z_OK) {
        return std::nullopt;
    }
    std::string compressed(deflate_bound_(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int status = deflate_(&stream, Z_FINISH);
    const std::size_t length = stream.total_out;
    // Frees only what the stream holds; it has nothing to report.
    static_cast<void>(deflate_end_(&stream));
    if (status != Z_STREAM_END) {
        return std::nullopt;
    }
    compressed.resize(length);
    return compressed;
}

#else

// A build without zlib's header is the web page's, whose terminal has no
// kitty images and whose program loads no libraries.
const Zlib* Zlib::load()
{
    return nullptr;
}

std::optional<std::string> Zlib::compress(std::string_view /*bytes*/) const
{
    return std::nullopt;
}

#endif

std::string encode_base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t index = 0; index < bytes.size(); index += 3) {
        const std::size_t available = std::min<std::size_t>(3, bytes.size() - index);
        std::uint32_t group = 0;
        for (std::size_t offset = 0; offset < 3; ++offset) {
            const std::uint32_t byte
                = offset < available ? static_cast<unsigned char>(bytes[index + offset]) : 0;
            group = (group << 8) | byte;
        }
        for (std::size_t offset = 0; offset < 4; ++offset) {
            text += offset <= available ? alphabet[(group >> (18 - 6 * offset)) & 63] : '=';
        }
    }
    return text;
}

namespace {

// The pixels, 24-bit RGB row by row, as the chunks of one transmission.
std::string transmission(std::string pixels, int width, int height, int image_id, const Zlib* zlib)
{
    bool compressed = false;
    if (zlib != nullptr) {
        if (std::optional<std::string> deflated = zlib->compress(pixels)) {
            pixels = std::move(*deflated);
            compressed = true;
        }
    }
    const std::string payload = encode_base64(pixels);

    std::string output;
    output.reserve(payload.size() + payload.size() / chunk_size * 16 + 96);
    for (std::size_t start = 0; start == 0 || start < payload.size(); start += chunk_size) {
        const bool last = start + chunk_size >= payload.size();
        output += "\x1b_G";
        if (start == 0) {
            output += "a=T,f=24,s=" + std::to_string(width) + ",v=" + std::to_string(height)
                + ",i=" + std::to_string(image_id) + (compressed ? ",o=z" : "") + ",C=1,";
        }
        output += last ? "q=2,m=0;" : "q=2,m=1;";
        output.append(payload, start, chunk_size);
        output += "\x1b\\";
    }
    return output;
}

} // namespace

std::string encode_kitty(const Framebuffer& screen, const std::array<Rgb, Framebuffer::colours>& palette,
    int scale, int width, int height, int image_id, const Zlib* zlib)
{
    return transmission(rgb_rows(screen, palette, scale, width, height), width, height, image_id, zlib);
}

std::string encode_kitty(const ReducedImage& image, int image_id, const Zlib* zlib)
{
    std::string pixels;
    pixels.reserve(image.pixels.size() * 3);
    for (const Rgb& rgb : image.pixels) {
        pixels += static_cast<char>(rgb.red);
        pixels += static_cast<char>(rgb.green);
        pixels += static_cast<char>(rgb.blue);
    }
    return transmission(std::move(pixels), image.width, image.height, image_id, zlib);
}

namespace {

constexpr int kitty_image_id = 7312;

std::string delete_kitty_image()
{
    return "\x1b_Ga=d,d=I,i=" + std::to_string(kitty_image_id) + ",q=2\x1b\\";
}

class KittyImageEncoder final : public ImageEncoder {
public:
    [[nodiscard]] std::string_view name() const override { return "kitty"; }
    [[nodiscard]] bool offered(const ImageCapabilities& capabilities) const override
    {
        return capabilities.kitty_graphics;
    }
    [[nodiscard]] std::string geometry_request() const override
    {
        return lsq::platform::geometry_request(false);
    }
    [[nodiscard]] ImageLayout layout(const TerminalGeometry& geometry, int scale_limit) const override
    {
        return image_layout(geometry, false, scale_limit);
    }
    // The RGB rows, then, with zlib, the compressor's state (under 300 kB at
    // zlib's defaults), the compressed copy (at worst a little larger than
    // the rows) and room for its text; without, the base64 text twice over,
    // once alone and once in its chunks.
    [[nodiscard]] std::size_t working_bytes(const ImageLayout& layout) const override
    {
        constexpr std::size_t compressor_state = std::size_t { 512 } * 1024;
        const std::size_t rows
            = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height) * 3;
        return zlib_ != nullptr ? rows * 2 + rows / 4 + compressor_state
                                : rows + rows / 3 * 8 + chunk_size * 2;
    }
    bool prepare(const TerminalGeometry& /*geometry*/) override
    {
        zlib_ = Zlib::load();
        return true;
    }

    [[nodiscard]] std::string enlarged(const Framebuffer& screen, const ImageLayout& layout) const override
    {
        return encode_kitty(
            screen, default_palette, layout.scale, layout.width, layout.height, kitty_image_id, zlib_);
    }
    [[nodiscard]] std::string reduced(const ReducedImage& image) const override
    {
        return encode_kitty(image, kitty_image_id, zlib_);
    }
    // Kitty replaces the image in place, so only the text rows below it are
    // cleared; where no image fits, the old one is deleted.
    [[nodiscard]] std::string replacing(const std::string& image, int text_row) const override
    {
        return "\x1b[" + std::to_string(text_row) + ";1H\x1b[J\x1b[H"
            + (image.empty() ? delete_kitty_image() : image);
    }
    [[nodiscard]] std::string removal() const override { return delete_kitty_image(); }

private:
    const Zlib* zlib_ = nullptr;
};

} // namespace

std::unique_ptr<ImageEncoder> make_kitty_image_encoder()
{
    return std::make_unique<KittyImageEncoder>();
}

} // namespace lsq::platform
