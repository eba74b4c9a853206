// How the graphics screen fills a window: the largest whole-number scale that
// fits, the image centred, each screen pixel a sharp square of window pixels.
// Kept apart from the window library so that it can be checked without one.
#pragma once

#include "graphics/framebuffer.hpp"

#include <array>
#include <cstdint>

namespace lsq::platform {

struct ImagePlacement {
    int scale;
    // Window pixel of the image's top-left corner; negative when the window
    // is smaller than the screen, which then shows its middle.
    int left;
    int top;
    friend bool operator==(const ImagePlacement&, const ImagePlacement&) = default;
};

[[nodiscard]] ImagePlacement place_image(int width, int height);

// The largest scale a window opens at, as for an image in a terminal:
// 2560 x 1920, which the usable area of a 3840 x 2160 monitor still holds.
// A screen that holds more is most often several monitors that X reports as
// one, which a larger window would straddle; and the window's surface, which
// the X server copies again, grows with the square of the scale (scale 12
// would be 177 MB a copy). A window the user makes larger fills it all the
// same.
constexpr int largest_opening_scale = 4;

// A block of window pixels as the window library lays it out: rows of width
// pixels, pitch bytes apart, each pixel bytes_per_pixel (1 to 4) bytes of a
// value in the machine's byte order.
struct PixelLayout {
    int width;
    int height;
    int pitch;
    int bytes_per_pixel;
};

// The 16 colours as the window's pixel values.
using PixelPalette = std::array<std::uint32_t, Framebuffer::colours>;

// Fills the whole block: the screen expanded through the palette at the
// placement, colour 0 around it.
void scale_into(const Framebuffer& screen, const PixelPalette& palette, std::uint8_t* pixels,
    const PixelLayout& layout, const ImagePlacement& placement);

} // namespace lsq::platform
