// One image format the terminal image driver can send: how the terminal
// offers it, what the driver must know of the terminal to lay an image out,
// and the escape sequences that show, replace and remove an image. Kitty's
// graphics protocol and sixel graphics are the two; another format is one
// more encoder and a line in image_encoders().
#pragma once

#include "graphics/downscaler.hpp"
#include "graphics/framebuffer.hpp"
#include "graphics/terminal_image/terminal_image_detection.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lsq::platform {

class ImageEncoder {
public:
    ImageEncoder() = default;
    ImageEncoder(const ImageEncoder&) = delete;
    ImageEncoder& operator=(const ImageEncoder&) = delete;
    virtual ~ImageEncoder() = default;

    // The format's name, which the driver takes while it shows it.
    [[nodiscard]] virtual std::string_view name() const = 0;
    // Whether the terminal's answers to the first query offer the format.
    [[nodiscard]] virtual bool offered(const ImageCapabilities& capabilities) const = 0;
    // The second query: what the layout needs to know of the terminal.
    [[nodiscard]] virtual std::string geometry_request() const = 0;
    // Where the image goes on a terminal of that geometry, enlarged
    // scale_limit times at most.
    [[nodiscard]] virtual ImageLayout layout(const TerminalGeometry& geometry, int scale_limit) const = 0;
    // The memory the image of the layout takes while it is made and sent,
    // in bytes: an estimate that errs on the large side.
    [[nodiscard]] virtual std::size_t working_bytes(const ImageLayout& layout) const = 0;
    // Readies the encoder for the terminal of the geometry first asked; false
    // when that terminal cannot show the format after all.
    virtual bool prepare(const TerminalGeometry& geometry) = 0;

    // The screen as the layout shows it, enlarged and clipped.
    [[nodiscard]] virtual std::string enlarged(
        const Framebuffer& screen, const ImageLayout& layout) const = 0;
    // A screen reduced (and clipped) to the layout.
    [[nodiscard]] virtual std::string reduced(const ReducedImage& image) const = 0;
    // What puts the image, drawn anew after a resize, in place of the one
    // shown, the text rows below from text_row on cleared; the image is
    // empty where none fits.
    [[nodiscard]] virtual std::string replacing(const std::string& image, int text_row) const = 0;
    // What takes the image off the terminal as graphics close, before the
    // alternate screen is left.
    [[nodiscard]] virtual std::string removal() const = 0;
};

// The formats the terminal image driver offers, best first.
std::vector<std::unique_ptr<ImageEncoder>> image_encoders();

} // namespace lsq::platform
