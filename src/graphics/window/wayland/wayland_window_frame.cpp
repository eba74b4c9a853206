// The Wayland window's own title bar, drawn in buffer pixels at the
// window's scale, and the plot below it through the window image's own
// placement, so that the plot's pixels are those of a window without a bar.
#include "graphics/window/wayland/wayland_window_frame.hpp"

#include "graphics/font8x8.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace lsq::platform {
namespace {

// The bar in the screen's own colours: white on dark grey, the close
// button white on red.
constexpr int bar_colour = 8;
constexpr int title_colour = 15;
constexpr int close_colour = 4;
// The close button's cross, a square of this many surface units, centred.
constexpr int cross_size = 10;

// The top byte is set in full, so the same value is opaque if read as ARGB. Red 1, green 2, blue 3
// give 0xFF010203.
std::uint32_t xrgb(const Rgb& rgb)
{
    return 0xFF000000U | std::uint32_t { rgb.red } << 16U | std::uint32_t { rgb.green } << 8U
        | std::uint32_t { rgb.blue };
}

// The bar's rows, width pixels each, pitch pixels apart.
class BarCanvas {
public:
    // The pixels stay the caller's; width is in buffer pixels and is also the pitch from one row
    // to the next.
    BarCanvas(std::uint32_t* pixels, int width, int scale)
        : pixels_(pixels)
        , width_(width)
        , scale_(scale)
    {
    }
    // A block of surface units, clipped to the buffer.
    void fill(int left, int top, int width, int height, std::uint32_t value) const
    {
        // Both ends are clamped to the same range, so a block wholly outside shrinks to nothing:
        // in a row of 40 pixels at scale 2, units 30 to 32 become 60 and 64, both clamped to 40.
        const int x0 = std::clamp(left * scale_, 0, width_);
        const int x1 = std::clamp((left + width) * scale_, 0, width_);
        // Rows are cut to the bar's height and not the buffer's, so the buffer must hold at least
        // title_bar_height * scale rows. A block below the bar gets y0 above y1, and the loop does
        // not run.
        const int y0 = std::max(0, top * scale_);
        const int y1 = std::min(title_bar_height * scale_, (top + height) * scale_);
        for (int y = y0; y < y1; ++y) {
            std::fill(pixels_ + static_cast<std::ptrdiff_t>(y) * width_ + x0,
                pixels_ + static_cast<std::ptrdiff_t>(y) * width_ + x1, value);
        }
    }

private:
    std::uint32_t* pixels_;
    int width_;
    int scale_;
};

// Later fills paint over earlier ones: the background first, then the title, then the button,
// which so covers the end of a title too long for a narrow window.
void draw_title_bar(std::uint32_t* pixels, int width, int scale)
{
    const BarCanvas canvas(pixels, width, scale);
    const int window_width = width / scale;
    canvas.fill(0, 0, window_width, title_bar_height, xrgb(default_palette[bar_colour]));
    const std::uint32_t ink = xrgb(default_palette[title_colour]);
    const int top = (title_bar_height - glyph_size * title_glyph_scale) / 2;
    int left = title_left;
    for (const char character : std::string_view(window_title)) {
        // The cast keeps a character above 127 from becoming a negative index where char is
        // signed.
        const Glyph& glyph = font8x8_glyph(static_cast<unsigned char>(character));
        for (int row = 0; row < glyph_size; ++row) {
            for (int column = 0; column < glyph_size; ++column) {
                // The highest bit of a glyph's row is its leftmost pixel.
                if ((glyph[static_cast<std::size_t>(row)] & (0x80U >> static_cast<unsigned>(column))) != 0) {
                    canvas.fill(left + column * title_glyph_scale, top + row * title_glyph_scale,
                        title_glyph_scale, title_glyph_scale, ink);
                }
            }
        }
        left += glyph_size * title_glyph_scale;
    }
    // Negative in a window narrower than the button; fill then cuts off the button's left part.
    const int button = window_width - close_button_width;
    canvas.fill(button, 0, close_button_width, title_bar_height, xrgb(default_palette[close_colour]));
    // The cross starts (32 - 10) / 2 = 11 units into the button and (24 - 10) / 2 = 7 units down.
    const int cross_left = button + (close_button_width - cross_size) / 2;
    const int cross_top = (title_bar_height - cross_size) / 2;
    for (int step = 0; step < cross_size; ++step) {
        canvas.fill(cross_left + step, cross_top + step, 1, 1, ink);
        // The second diagonal mirrors the first: step 0 fills columns 0 and 9, step 9 fills 9 and
        // 0.
        canvas.fill(cross_left + cross_size - 1 - step, cross_top + step, 1, 1, ink);
    }
}

// '#' the outline, '.' the inside, ' ' nothing.
constexpr std::string_view arrow[arrow_height] = {
    "#          ",
    "##         ",
    "#.#        ",
    "#..#       ",
    "#...#      ",
    "#....#     ",
    "#.....#    ",
    "#......#   ",
    "#.......#  ",
    "#........# ",
    "#.....#####",
    "#..#..#    ",
    "#.# #..#   ",
    "##  #..#   ",
    "#    #..#  ",
    "     #..#  ",
    "      ##   ",
};

} // namespace

// The buffer must hold arrow_width * scale by arrow_height * scale pixels with no padding between
// rows. Dividing by the scale repeats each cell: at scale 2, pixels 0 and 1 both read cell 0.
void draw_pointer_arrow(std::uint32_t* pixels, int scale)
{
    const int width = arrow_width * scale;
    for (int y = 0; y < arrow_height * scale; ++y) {
        const std::string_view row = arrow[static_cast<std::size_t>(y / scale)];
        for (int x = 0; x < width; ++x) {
            const char cell = row[static_cast<std::size_t>(x / scale)];
            pixels[static_cast<std::ptrdiff_t>(y) * width + x]
                = cell == '#' ? 0xFF000000U : (cell == '.' ? 0xFFFFFFFFU : 0U);
        }
    }
}

OpeningSize framed_opening_size(int area_width, int area_height, int scale, bool with_title_bar)
{
    const int bar = with_title_bar ? title_bar_height : 0;
    // The bar comes off before scaling, as it is in surface units: an area of 800 x 600 at scale 2
    // leaves the plot 1600 x 1152 pixels. An area no taller than the bar still counts as one unit.
    const OpeningSize plot
        = opening_size(area_width * scale, std::max(1, area_height - bar) * scale, largest_opening_scale);
    // The division rounds down, so the lower limit of 1 keeps a tiny plot from giving an empty
    // window.
    return { std::max(1, plot.width / scale), std::max(1, plot.height / scale) + bar };
}

// The left and top edges belong to the bar, the right and bottom ones do not: at width 200, x =
// 168 is the close button and x = 200 is outside.
TitleBarPart title_bar_part(double x, double y, int window_width)
{
    if (x < 0 || y < 0 || y >= title_bar_height || x >= window_width) {
        return TitleBarPart::outside;
    }
    return x >= window_width - close_button_width ? TitleBarPart::close : TitleBarPart::title;
}

void draw_window_frame(
    const Framebuffer& screen, std::uint32_t* pixels, int width, int height, int scale, bool with_title_bar)
{
    const int bar_rows = with_title_bar ? std::min(height, title_bar_height * scale) : 0;
    if (bar_rows > 0) {
        draw_title_bar(pixels, width, scale);
    }
    constexpr int bytes_per_pixel = 4;
    // The plot is handed on as an image of its own that starts below the bar, so its placement
    // needs no knowledge of the bar.
    auto* plot = reinterpret_cast<std::uint8_t*>(pixels + static_cast<std::ptrdiff_t>(bar_rows) * width);
    const int plot_height = height - bar_rows;
    if (plot_height <= 0) {
        return;
    }
    const PixelLayout layout { width, plot_height, width * bytes_per_pixel, bytes_per_pixel };
    if (shows_reduced(width, plot_height)) {
        const ReducedPlacement placement = place_reduced(width, plot_height);
        reduced_into(reduce_screen(screen, default_palette, placement.width, placement.height), xrgb, plot,
            layout, placement);
    } else {
        PixelPalette palette {};
        // Each colour is converted once here, before the screen is expanded, and not again for
        // each pixel.
        for (std::size_t colour = 0; colour < palette.size(); ++colour) {
            palette[colour] = xrgb(default_palette[colour]);
        }
        scale_into(screen, palette, plot, layout, place_image(width, plot_height));
    }
}

TitleBarPointer::Action TitleBarPointer::button(bool pressed, int window_width)
{
    // The last position remains after the pointer leaves, so it counts only while inside_ holds.
    const TitleBarPart part = inside_ ? title_bar_part(x_, y_, window_width) : TitleBarPart::outside;
    if (pressed) {
        // A press elsewhere also clears the flag, so a release on the button closes only after a
        // press that began there.
        close_pressed_ = part == TitleBarPart::close;
        return part == TitleBarPart::title ? Action::move : Action::none;
    }
    const bool closes = close_pressed_ && part == TitleBarPart::close;
    // Cleared on each release, wherever it falls, so one press can close at most once.
    close_pressed_ = false;
    return closes ? Action::close : Action::none;
}

} // namespace lsq::platform
