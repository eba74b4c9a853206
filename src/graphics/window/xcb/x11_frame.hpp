// The screen as X requests draw it, kept apart from the connection so that
// it can be checked without a server: the colours as the visual's pixel
// values, and the screen as filled rectangles, one for each run of a colour
// along a row, enlarged to the placement, with the window's margins among
// colour 0's. A plot is a thousand runs or so, a few kilobytes to send at any
// scale, where its pixels would be megabytes. A window smaller than the
// screen shows it reduced, as runs of the reduced image's own colours.
#pragma once

#include "graphics/downscaler.hpp"
#include "graphics/framebuffer.hpp"
#include "graphics/window/window_image.hpp"

#include <array>
#include <cstdint>
#include <vector>
#include <xcb/xproto.h>

namespace lsq::platform {

// Where a true-colour visual keeps each channel in its pixel value.
struct ChannelMasks {
    std::uint32_t red;
    std::uint32_t green;
    std::uint32_t blue;
};

// The palette's colours as the visual's pixel values: each channel's top
// bits, as many as the visual has for it.
[[nodiscard]] PixelPalette pixel_palette(const ChannelMasks& masks);
// Any colour as the visual's pixel value, the same way.
[[nodiscard]] std::uint32_t pixel_value(const Rgb& rgb, const ChannelMasks& masks);

// The rectangles that fill a window of this size with the screen at the
// placement, by colour number. Each covers its pixels only, so that every
// pixel of the window is drawn once, in its own colour.
using ColourRectangles = std::array<std::vector<xcb_rectangle_t>, Framebuffer::colours>;
void frame_rectangles(const Framebuffer& screen, int width, int height, const ImagePlacement& placement,
    ColourRectangles& rectangles);

// The rectangles of a reduced screen, one list a pixel value: the reduction's
// averages make more colours than the palette's, and neighbours that the
// visual's channels cannot tell apart make one run.
struct ValueRectangles {
    std::uint32_t value;
    std::vector<xcb_rectangle_t> rectangles;
};
using ReducedRectangles = std::vector<ValueRectangles>;

// The rectangles that fill a window of this size with the reduced image at
// the placement, colour 0 around it, each pixel once. The image is the
// screen reduced to the placement's size.
void reduced_rectangles(const ReducedImage& image, const ChannelMasks& masks, int width, int height,
    const ReducedPlacement& placement, ReducedRectangles& rectangles);

} // namespace lsq::platform
