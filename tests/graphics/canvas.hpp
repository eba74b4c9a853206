// A screen to draw on and pictures of its regions as '#'-art, one string per
// row, so that a raster test states its expectation as a drawing and a
// failure shows both.
#pragma once

#include "graphics/framebuffer.hpp"
#include "graphics/painter.hpp"

#include <memory>
#include <string>
#include <vector>

namespace lsq::test {

// The screen is large for the stack; the painter starts with the defaults.
struct Canvas {
    std::unique_ptr<platform::Framebuffer> screen = std::make_unique<platform::Framebuffer>();
    platform::Painter painter { *screen };
};

using PixelArt = std::vector<std::string>;

// A region of colour 0 only.
inline PixelArt blank(int width, int height)
{
    return PixelArt(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
}

// '#' for a pixel of any colour but 0, '.' for colour 0.
inline PixelArt picture(const platform::Framebuffer& screen, int left, int top, int width, int height)
{
    PixelArt rows;
    for (int row = top; row < top + height; ++row) {
        std::string line;
        for (int column = left; column < left + width; ++column) {
            line += screen.at(column, row) != 0 ? '#' : '.';
        }
        rows.push_back(line);
    }
    return rows;
}

// The region as wide and as high as the art it is compared with.
inline PixelArt picture_like(const platform::Framebuffer& screen, int left, int top, const PixelArt& expected)
{
    const int width = expected.empty() ? 0 : static_cast<int>(expected.front().size());
    return picture(screen, left, top, width, static_cast<int>(expected.size()));
}

inline int set_pixels(const platform::Framebuffer& screen)
{
    int count = 0;
    for (int row = 0; row < platform::Framebuffer::height; ++row) {
        for (int column = 0; column < platform::Framebuffer::width; ++column) {
            count += screen.at(column, row) != 0 ? 1 : 0;
        }
    }
    return count;
}

inline int set_pixels(const PixelArt& art)
{
    int count = 0;
    for (const std::string& row : art) {
        for (const char pixel : row) {
            count += pixel == '#' ? 1 : 0;
        }
    }
    return count;
}

} // namespace lsq::test
