// The Wayland window's own frame, over the buffer the driver fills: the
// title bar drawn in the screen's font at the buffer's scale with its close
// button, the plot's pixels exact below it, the window's opening size with
// the bar, and what presses and releases of the pointer on the bar do.
#include "graphics/window/wayland/wayland_window_frame.hpp"

#include "graphics/font8x8.hpp"
#include "graphics/window/window_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lsq::platform {
namespace {

std::uint32_t xrgb(const Rgb& rgb)
{
    return 0xFF000000U | std::uint32_t { rgb.red } << 16U | std::uint32_t { rgb.green } << 8U
        | std::uint32_t { rgb.blue };
}

// Every pixel's colour differs from its neighbours', so that a plot placed
// a pixel off, or at another scale, shows.
Framebuffer patterned_screen()
{
    Framebuffer screen;
    for (int row = 0; row < Framebuffer::height; ++row) {
        for (int column = 0; column < Framebuffer::width; ++column) {
            screen.set(column, row, static_cast<std::uint8_t>((column + 3 * row) % Framebuffer::colours));
        }
    }
    return screen;
}

struct Frame {
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
    [[nodiscard]] std::uint32_t at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
            + static_cast<std::size_t>(x)];
    }
};

Frame drawn(const Framebuffer& screen, int width, int height, int scale, bool with_title_bar)
{
    Frame frame { width, height,
        std::vector<std::uint32_t>(
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0x12345678U) };
    draw_window_frame(screen, frame.pixels.data(), width, height, scale, with_title_bar);
    return frame;
}

// The title read back from the bar, glyph by glyph, in the cells the bar
// draws it in; and the close button's cross, with the button red around it.
void expect_title_bar(const Frame& frame, int scale)
{
    const std::uint32_t bar = xrgb(default_palette[8]);
    const std::uint32_t ink = xrgb(default_palette[15]);
    const std::uint32_t button = xrgb(default_palette[4]);
    for (int y = 0; y < title_bar_height * scale; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const std::uint32_t pixel = frame.at(x, y);
            ASSERT_TRUE(pixel == bar || pixel == ink || pixel == button) << "at " << x << ", " << y;
        }
    }
    const std::string title = window_title;
    const int top = (title_bar_height - glyph_size * title_glyph_scale) / 2;
    for (std::size_t index = 0; index < title.size(); ++index) {
        const Glyph& glyph = font8x8_glyph(static_cast<unsigned char>(title[index]));
        const int left = title_left + static_cast<int>(index) * glyph_size * title_glyph_scale;
        for (int row = 0; row < glyph_size; ++row) {
            for (int column = 0; column < glyph_size; ++column) {
                const bool set
                    = (glyph[static_cast<std::size_t>(row)] & (0x80U >> static_cast<unsigned>(column))) != 0;
                // The cell's first and last buffer pixel: the whole block.
                const int x = (left + column * title_glyph_scale) * scale;
                const int y = (top + row * title_glyph_scale) * scale;
                const int extent = title_glyph_scale * scale - 1;
                EXPECT_EQ(frame.at(x, y), set ? ink : bar)
                    << title[index] << " row " << row << " column " << column;
                EXPECT_EQ(frame.at(x + extent, y + extent), set ? ink : bar)
                    << title[index] << " row " << row << " column " << column;
            }
        }
    }
    // The bar goes on, blank, up to the button, which fills the bar's right
    // end at full height.
    const int window_width = frame.width / scale;
    const int button_left = (window_width - close_button_width) * scale;
    EXPECT_EQ(frame.at(button_left - 1, 0), bar);
    EXPECT_EQ(frame.at(button_left, 0), button);
    EXPECT_EQ(frame.at(frame.width - 1, title_bar_height * scale - 1), button);
    // The cross: both diagonals through the button's middle.
    const int middle_x = (window_width - close_button_width / 2) * scale;
    const int middle_y = title_bar_height / 2 * scale;
    EXPECT_EQ(frame.at(middle_x, middle_y), ink);
    EXPECT_EQ(frame.at(middle_x - 4 * scale, middle_y - 4 * scale), ink);
    EXPECT_EQ(frame.at(middle_x + 3 * scale, middle_y - 4 * scale), ink);
    EXPECT_EQ(frame.at(middle_x, middle_y - 4 * scale), button);
}

TEST(WaylandWindowFrame, DrawsTheTitleBarAboveTheExactPlotAtTheBuffersScale)
{
    struct Case {
        const char* name;
        int width;
        int height;
        int scale;
        // Where the plot shows below the bar, and at what scale, in buffer
        // pixels.
        int plot_scale;
        int plot_left;
        int plot_top;
    };
    const Case cases[] = {
        { "opened at scale 2 of the plot", 1280, 984, 1, 2, 0, 0 },
        { "output scale 2, the bar too", 2560, 1968, 2, 4, 0, 0 },
        { "a window the compositor made taller", 1280, 1024, 1, 2, 0, 20 },
        { "a window the compositor made wider", 700, 504, 1, 1, 30, 0 },
    };
    const Framebuffer screen = patterned_screen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame frame = drawn(screen, c.width, c.height, c.scale, true);
        expect_title_bar(frame, c.scale);
        const int bar_rows = title_bar_height * c.scale;
        for (int y = bar_rows; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const int column = (x - c.plot_left) / c.plot_scale;
                const int row = (y - bar_rows - c.plot_top) / c.plot_scale;
                const bool inside = x >= c.plot_left && y >= bar_rows + c.plot_top
                    && column < Framebuffer::width && row < Framebuffer::height;
                const std::uint8_t colour = inside ? screen.row_data(row)[column] : 0;
                ASSERT_EQ(frame.at(x, y), xrgb(default_palette[colour])) << "at " << x << ", " << y;
            }
        }
    }
}

// Where the compositor frames the window, the plot has the whole buffer;
// where what the bar leaves is smaller than the screen, the plot is the
// reduced image a window of that size shows.
TEST(WaylandWindowFrame, GivesThePlotWhatTheBarLeaves)
{
    const Framebuffer screen = patterned_screen();
    PixelPalette palette {};
    for (std::size_t colour = 0; colour < palette.size(); ++colour) {
        palette[colour] = xrgb(default_palette[colour]);
    }
    {
        SCOPED_TRACE("no bar");
        const Frame frame = drawn(screen, 1280, 960, 1, false);
        std::vector<std::uint32_t> expected(frame.pixels.size());
        scale_into(screen, palette, reinterpret_cast<std::uint8_t*>(expected.data()),
            { 1280, 960, 1280 * 4, 4 }, { 2, 0, 0 });
        EXPECT_TRUE(frame.pixels == expected);
    }
    {
        SCOPED_TRACE("reduced below the bar");
        const int width = 600;
        const int height = 474;
        const Frame frame = drawn(screen, width, height, 1, true);
        expect_title_bar(frame, 1);
        const int plot_height = height - title_bar_height;
        std::vector<std::uint32_t> expected(
            static_cast<std::size_t>(width) * static_cast<std::size_t>(plot_height));
        const ReducedPlacement placement = place_reduced(width, plot_height);
        reduced_into(reduce_screen(screen, default_palette, placement.width, placement.height), xrgb,
            reinterpret_cast<std::uint8_t*>(expected.data()), { width, plot_height, width * 4, 4 },
            placement);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
            frame.pixels.begin() + static_cast<std::ptrdiff_t>(title_bar_height) * width));
    }
}

// The bounds a compositor gives (xdg-shell's configure_bounds) or the
// output's size hold the bar and the plot at its largest whole scale below
// it: a 1280 x 960 plot with its bar does not run off a 1600 x 1200 screen,
// and on a screen just 960 high the plot steps down rather than the bar
// going off it.
TEST(WaylandWindowFrame, OpensWithinTheAreaWithTheBarOnTop)
{
    struct Case {
        const char* name;
        int area_width;
        int area_height;
        int scale;
        bool with_title_bar;
        OpeningSize size;
    };
    const Case cases[] = {
        { "a 1600 x 1200 screen", 1600, 1200, 1, true, { 1280, 960 + title_bar_height } },
        { "bounds 1280 x 960", 1280, 960, 1, true, { 640, 480 + title_bar_height } },
        { "bounds 1280 x 960, framed by the compositor", 1280, 960, 1, false, { 1280, 960 } },
        { "bounds just holding scale 2 and the bar", 1280, 960 + title_bar_height, 1, true,
            { 1280, 960 + title_bar_height } },
        { "output scale 2, 800 x 600 units", 800, 600, 2, true, { 640, 480 + title_bar_height } },
        { "bounds smaller than the plot", 400, 324, 1, true, { 400, 300 + title_bar_height } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(framed_opening_size(c.area_width, c.area_height, c.scale, c.with_title_bar), c.size);
    }
}

// The arrow's tip is its hot spot, the corner the compositor puts at the
// pointer's place; at scale 2 each of its pixels is a 2 x 2 block.
TEST(WaylandWindowFrame, DrawsThePointersArrowWithItsTipAtTheCorner)
{
    constexpr std::uint32_t outline = 0xFF000000U;
    constexpr std::uint32_t inside = 0xFFFFFFFFU;
    for (const int scale : { 1, 2 }) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const int width = arrow_width * scale;
        std::vector<std::uint32_t> pixels(
            static_cast<std::size_t>(width * arrow_height * scale), 0x12345678U);
        draw_pointer_arrow(pixels.data(), scale);
        const auto at
            = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * scale * width + x * scale)]; };
        EXPECT_EQ(at(0, 0), outline);
        EXPECT_EQ(pixels[static_cast<std::size_t>((scale - 1) * width + scale - 1)], outline);
        EXPECT_EQ(at(1, 0), 0U) << "the right of the tip shows what is under it";
        EXPECT_EQ(at(1, 3), inside);
        EXPECT_EQ(at(arrow_width - 1, arrow_height - 1), 0U);
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(),
            [](std::uint32_t pixel) { return pixel == outline || pixel == inside || pixel == 0U; }));
    }
}

TEST(WaylandWindowFrame, MovesOnAPressOnTheTitleAndClosesOnAClickOnTheButton)
{
    using Action = TitleBarPointer::Action;
    constexpr int width = 1280;
    constexpr double button = width - close_button_width;
    struct Step {
        double x;
        double y;
        bool pressed;
        Action action;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "press on the title", { { 100, 10, true, Action::move }, { 100, 10, false, Action::none } } },
        { "press on the title at the button's edge", { { button - 0.5, 23.5, true, Action::move } } },
        { "click on the button",
            { { button, 0, true, Action::none }, { width - 1, 23, false, Action::close } } },
        { "press on the button, released on the title",
            { { width - 5, 5, true, Action::none }, { 100, 5, false, Action::none } } },
        { "press on the title, released on the button",
            { { 100, 5, true, Action::move }, { width - 5, 5, false, Action::none } } },
        { "press on the plot, released on the button",
            { { width - 5, title_bar_height, true, Action::none }, { width - 5, 5, false, Action::none } } },
        { "a release on the button without its press", { { width - 5, 5, false, Action::none } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TitleBarPointer pointer;
        pointer.entered();
        for (const Step& step : c.steps) {
            pointer.moved(step.x, step.y);
            EXPECT_EQ(pointer.button(step.pressed, width), step.action) << step.x << ", " << step.y;
        }
    }
    SCOPED_TRACE("the pointer left between the press and the release");
    TitleBarPointer pointer;
    pointer.entered();
    pointer.moved(width - 5, 5);
    EXPECT_EQ(pointer.button(true, width), Action::none);
    pointer.left();
    EXPECT_EQ(pointer.button(false, width), Action::none);
}

} // namespace
} // namespace lsq::platform
