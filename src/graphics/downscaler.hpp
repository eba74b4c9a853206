// The graphics screen reduced for a place smaller than 640 x 480 pixels: a
// terminal's text area, whose image both image kinds then send pixel for
// pixel, or a window on a small screen.
// Each image pixel is the average colour of the screen area it covers, so
// the 8 x 8 font stays readable where a pixel-picking reduction would tear
// its strokes apart. Averaging alone fades a one-pixel line towards the
// background and would lose it in a reduction to few colours: the image
// pixel that holds the centre of a screen pixel of a colour keeps more than
// half that colour, so every axis, tick and point survives.
#pragma once

#include "graphics/framebuffer.hpp"

#include <array>
#include <vector>

namespace lsq::platform {

// A reduced screen in full colour, row by row.
struct ReducedImage {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    [[nodiscard]] const Rgb& at(int column, int row) const
    {
        return pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width)
            + static_cast<std::size_t>(column)];
    }
};

// The share of a colour that the image pixel holding the centre of a screen
// pixel of that colour keeps at least, out of minimum_share_parts. A little
// over half: at exactly half, dark grey is as near among the 16 colours as
// the colour's own darker partner, and a sixel reduced to them would show
// thin lines grey.
constexpr int minimum_share = 9;
constexpr int minimum_share_parts = 16;

// The largest size of the screen's 4:3 within an area smaller than the
// screen: the side that runs out first decides, and the other follows.
struct ReducedSize {
    int width;
    int height;
    friend bool operator==(const ReducedSize&, const ReducedSize&) = default;
};
[[nodiscard]] constexpr ReducedSize reduced_size_fitting(int width, int height)
{
    if (width * Framebuffer::height <= height * Framebuffer::width) {
        return { width, width * Framebuffer::height / Framebuffer::width };
    }
    return { height * Framebuffer::width / Framebuffer::height, height };
}

// The whole screen reduced to width x height pixels (1 to 640 and 1 to 480),
// colour 0 counting as the background.
[[nodiscard]] ReducedImage reduce_screen(
    const Framebuffer& screen, const std::array<Rgb, Framebuffer::colours>& palette, int width, int height);

// The image's top-left width x height pixels, no more than it has.
[[nodiscard]] ReducedImage top_left(const ReducedImage& image, int width, int height);

} // namespace lsq::platform
