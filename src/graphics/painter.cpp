// Lines are drawn in one canonical direction, from the left end (from the
// upper end when vertical), so that swapping the end points cannot change a
// pixel. Horizontal and vertical lines are clipped to the screen up front;
// the others are rejected when they miss the screen and otherwise run the
// midpoint (Bresenham) algorithm with each pixel clipped, which keeps the
// pixels of the visible part exactly those of the whole line.
#include "graphics/painter.hpp"

#include "graphics/font8x8.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace lsq::platform {
namespace {

std::uint8_t colour_number(int colour)
{
    return static_cast<std::uint8_t>(static_cast<unsigned>(colour) & 0x0Fu);
}

std::uint16_t style_pattern(int style, unsigned user_pattern)
{
    switch (style) {
    case line_dotted:
        return 0xCCCC;
    case line_centre:
        return 0xFC78;
    case line_dashed:
        return 0xF8F8;
    case line_user:
        return static_cast<std::uint16_t>(user_pattern & 0xFFFFu);
    default:
        return 0xFFFF;
    }
}

} // namespace

void Painter::reset()
{
    colour_ = 15;
    pattern_ = 0xFFFF;
    thickness_ = line_thin;
}

void Painter::set_colour(int colour)
{
    colour_ = colour_number(colour);
}

void Painter::set_line_style(int style, unsigned pattern, int thickness)
{
    pattern_ = style_pattern(style, pattern);
    thickness_ = thickness == line_thick ? line_thick : line_thin;
}

void Painter::draw_line(int x1, int y1, int x2, int y2)
{
    if (x2 < x1 || (x2 == x1 && y2 < y1)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (thickness_ != line_thick) {
        draw_thin_line(x1, y1, x2, y2);
        return;
    }
    // A thick line is three thin ones side by side across its major axis.
    const bool mostly_horizontal = x2 - x1 >= std::abs(y2 - y1);
    for (int offset = -1; offset <= 1; ++offset) {
        if (mostly_horizontal) {
            draw_thin_line(x1, y1 + offset, x2, y2 + offset);
        } else {
            draw_thin_line(x1 + offset, y1, x2 + offset, y2);
        }
    }
}

void Painter::draw_thin_line(int x1, int y1, int x2, int y2)
{
    const int top = std::min(y1, y2);
    const int bottom = std::max(y1, y2);
    if (x2 < 0 || x1 >= Framebuffer::width || bottom < 0 || top >= Framebuffer::height) {
        return;
    }
    if (y1 == y2) {
        const int last = std::min(x2, Framebuffer::width - 1);
        for (int x = std::max(x1, 0); x <= last; ++x) {
            plot_line_pixel(x, y1, x - x1);
        }
        return;
    }
    if (x1 == x2) {
        // Vertical lines arrive upper end first.
        const int last = std::min(y2, Framebuffer::height - 1);
        for (int y = std::max(y1, 0); y <= last; ++y) {
            plot_line_pixel(x1, y, y - y1);
        }
        return;
    }
    const int run = x2 - x1;
    const int rise = std::abs(y2 - y1);
    const int step_y = y2 > y1 ? 1 : -1;
    int x = x1;
    int y = y1;
    if (run >= rise) {
        int decision = 2 * rise - run;
        for (int along = 0; along <= run; ++along) {
            plot_line_pixel(x, y, along);
            if (decision > 0) {
                y += step_y;
                decision -= 2 * run;
            }
            decision += 2 * rise;
            ++x;
        }
    } else {
        int decision = 2 * run - rise;
        for (int along = 0; along <= rise; ++along) {
            plot_line_pixel(x, y, along);
            if (decision > 0) {
                ++x;
                decision -= 2 * rise;
            }
            decision += 2 * run;
            y += step_y;
        }
    }
}

void Painter::plot_line_pixel(int x, int y, int along)
{
    const unsigned bit = 15u - static_cast<unsigned>(along % 16);
    if (((static_cast<unsigned>(pattern_) >> bit) & 1u) != 0) {
        plot(x, y, colour_);
    }
}

void Painter::put_pixel(int x, int y, int colour)
{
    plot(x, y, colour_number(colour));
}

void Painter::draw_text(int x, int y, std::string_view text)
{
    int cell_left = x;
    for (const char character : text) {
        const Glyph& glyph = font8x8_glyph(static_cast<unsigned char>(character));
        for (int row = 0; row < glyph_size; ++row) {
            const unsigned bits = glyph[static_cast<std::size_t>(row)];
            for (int column = 0; column < glyph_size; ++column) {
                if (((bits >> (7 - column)) & 1u) != 0) {
                    plot(cell_left + column, y + row, colour_);
                }
            }
        }
        cell_left += glyph_size;
    }
}

void Painter::plot(int x, int y, std::uint8_t colour)
{
    if (Framebuffer::contains(x, y)) {
        screen_.set(x, y, colour);
    }
}

} // namespace lsq::platform
