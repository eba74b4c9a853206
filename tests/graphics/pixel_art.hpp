// Pictures of framebuffer regions as '#'-art, one string per row, so that a
// raster test states its expectation as a drawing and a failure shows both.
#pragma once

#include "graphics/framebuffer.hpp"

#include <string>
#include <vector>

namespace lsq::test {

using PixelArt = std::vector<std::string>;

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
