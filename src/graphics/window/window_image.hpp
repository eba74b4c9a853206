// How the graphics screen fills a window: the largest whole-number scale that
// fits, the image centred, each screen pixel a sharp square of window pixels;
// in a window smaller than the screen (on a small screen, say), the whole
// screen reduced as the image in a small terminal is. Kept apart from the
// window library so that it can be checked without one.
#pragma once

#include "graphics/downscaler.hpp"
#include "graphics/framebuffer.hpp"

#include <array>
#include <cstdint>
#include <functional>

namespace lsq::platform {

struct ImagePlacement {
    int scale;
    // Window pixel of the image's top-left corner; negative when the window
    // is smaller than the screen, which then shows its middle.
    int left;
    int top;
    friend bool operator==(const ImagePlacement&, const ImagePlacement&) = default;
};

// For a window that holds the screen at least once.
[[nodiscard]] ImagePlacement place_image(int width, int height);

// Whether a window of this size shows the screen reduced: one that cannot
// hold all of its 640 x 480 pixels.
[[nodiscard]] constexpr bool shows_reduced(int width, int height)
{
    return width < Framebuffer::width || height < Framebuffer::height;
}

// Where a window smaller than the screen shows it, reduced: the largest 4:3
// image it holds, centred.
struct ReducedPlacement {
    int width;
    int height;
    int left;
    int top;
    friend bool operator==(const ReducedPlacement&, const ReducedPlacement&) = default;
};

[[nodiscard]] ReducedPlacement place_reduced(int width, int height);

// The size a window opens at on a desktop whose usable area is this large,
// up to the largest scale: the screen at the largest whole scale the area
// holds, or reduced to fit an area smaller than the screen. Sizes in the
// desktop's own units, whatever they are.
struct OpeningSize {
    int width;
    int height;
    friend bool operator==(const OpeningSize&, const OpeningSize&) = default;
};

[[nodiscard]] OpeningSize opening_size(int usable_width, int usable_height, int largest_scale);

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

// A colour as the window's pixel value.
using PixelValue = std::function<std::uint32_t(const Rgb&)>;

// Fills the whole block: the reduced image at its placement, colour 0
// around it. The image is the screen reduced to the placement's size.
void reduced_into(const ReducedImage& image, const PixelValue& value, std::uint8_t* pixels,
    const PixelLayout& layout, const ReducedPlacement& placement);

} // namespace lsq::platform
