// The screen as X requests draw it, without a server: the palette as pixel
// values of the visuals X servers offer, and the runs of one colour as
// rectangles, of the screen or of the screen reduced for a window smaller
// than it, painted here into a plain array of the window's pixels.
#include "graphics/window/xcb/x11_frame.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace lsq::platform {
namespace {

struct PaletteCase {
    const char* name;
    ChannelMasks masks;
    // Light grey (170, 170, 170), light blue (85, 85, 255) and white.
    std::uint32_t light_grey;
    std::uint32_t light_blue;
    std::uint32_t white;
};

class X11PixelPalette : public ::testing::TestWithParam<PaletteCase> { };

TEST_P(X11PixelPalette, KeepsEachChannelsTopBits)
{
    const PaletteCase& c = GetParam();
    const PixelPalette palette = pixel_palette(c.masks);
    EXPECT_EQ(palette[0], 0U);
    EXPECT_EQ(palette[7], c.light_grey);
    EXPECT_EQ(palette[9], c.light_blue);
    EXPECT_EQ(palette[15], c.white);
}

INSTANTIATE_TEST_SUITE_P(Visuals, X11PixelPalette,
    ::testing::Values(
        PaletteCase { "24 bits", { 0xFF0000, 0x00FF00, 0x0000FF }, 0xAAAAAA, 0x5555FF, 0xFFFFFF },
        // 170 is 10101 in five bits, 101010 in six; 85 is 01010, 010101.
        PaletteCase { "16 bits", { 0xF800, 0x07E0, 0x001F }, (21U << 11U) | (42U << 5U) | 21U,
            (10U << 11U) | (21U << 5U) | 31U, 0xFFFF },
        PaletteCase { "15 bits", { 0x7C00, 0x03E0, 0x001F }, (21U << 10U) | (21U << 5U) | 21U,
            (10U << 10U) | (10U << 5U) | 31U, 0x7FFF },
        PaletteCase { "24 bits, blue first", { 0x0000FF, 0x00FF00, 0xFF0000 }, 0xAAAAAA, 0xFF5555, 0xFFFFFF },
        // Ten bits a channel repeat the value's top bits below it.
        PaletteCase { "30 bits", { 0x3FF00000, 0x000FFC00, 0x000003FF },
            (0x2AAU << 20U) | (0x2AAU << 10U) | 0x2AAU, (0x155U << 20U) | (0x155U << 10U) | 0x3FFU,
            0x3FFFFFFF }),
    testing::case_name);

// The window's pixels as colour numbers, each rectangle painted in its
// colour; -1 where none paints, and a count of the pixels painted twice.
struct Painted {
    std::vector<int> pixels;
    int overlaps = 0;
};
Painted paint(const ColourRectangles& rectangles, int width, int height)
{
    Painted painted { std::vector<int>(static_cast<std::size_t>(width * height), -1) };
    for (std::size_t colour = 0; colour < rectangles.size(); ++colour) {
        for (const xcb_rectangle_t& rectangle : rectangles[colour]) {
            EXPECT_GE(rectangle.x, 0);
            EXPECT_GE(rectangle.y, 0);
            EXPECT_LE(rectangle.x + rectangle.width, width);
            EXPECT_LE(rectangle.y + rectangle.height, height);
            for (int y = rectangle.y; y < rectangle.y + rectangle.height; ++y) {
                for (int x = rectangle.x; x < rectangle.x + rectangle.width; ++x) {
                    int& pixel = painted.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
                        + static_cast<std::size_t>(x)];
                    painted.overlaps += pixel >= 0 ? 1 : 0;
                    pixel = static_cast<int>(colour);
                }
            }
        }
    }
    return painted;
}

Framebuffer sample_screen()
{
    Framebuffer screen;
    for (int column = 100; column <= 600; ++column) {
        screen.set(column, 400, 15);
    }
    for (int row = 50; row <= 450; ++row) {
        screen.set(100, row, 15);
    }
    screen.set(0, 0, 9);
    screen.set(639, 479, 14);
    screen.set(155, 390, 14);
    screen.set(156, 390, 14);
    screen.set(157, 390, 4);
    return screen;
}

struct RectanglesCase {
    const char* name;
    int width;
    int height;
};

class X11FrameRectangles : public ::testing::TestWithParam<RectanglesCase> { };

TEST_P(X11FrameRectangles, PaintEveryPixelOnceInItsColour)
{
    const RectanglesCase& c = GetParam();
    const Framebuffer screen = sample_screen();
    const ImagePlacement placement = place_image(c.width, c.height);
    ColourRectangles rectangles;
    frame_rectangles(screen, c.width, c.height, placement, rectangles);
    const Painted painted = paint(rectangles, c.width, c.height);
    EXPECT_EQ(painted.overlaps, 0);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const int dx = x - placement.left;
            const int dy = y - placement.top;
            const bool inside = dx >= 0 && dy >= 0 && dx < Framebuffer::width * placement.scale
                && dy < Framebuffer::height * placement.scale;
            const int expected = inside ? screen.at(dx / placement.scale, dy / placement.scale) : 0;
            const int shown = painted.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width)
                + static_cast<std::size_t>(x)];
            if (shown != expected && wrong++ == 0) {
                std::ostringstream where;
                where << "(" << x << ", " << y << "): " << shown << " for " << expected;
                first = where.str();
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "the first: " << first;
}

INSTANTIATE_TEST_SUITE_P(Windows, X11FrameRectangles,
    ::testing::Values(RectanglesCase { "the screen's own size", 640, 480 },
        RectanglesCase { "twice", 1280, 960 }, RectanglesCase { "twice with margins", 1400, 1000 },
        // Resized below the screen: its middle shows, clipped on every side.
        RectanglesCase { "smaller than the screen", 300, 200 }),
    testing::case_name);

// One rectangle a run along a row, however large the scale: the cost of a
// frame is the plot's, not the window's.
TEST(X11FrameRectangles, AreTheRunsOfEachRow)
{
    const Framebuffer screen = sample_screen();
    ColourRectangles at_one;
    ColourRectangles at_four;
    frame_rectangles(screen, 640, 480, place_image(640, 480), at_one);
    frame_rectangles(screen, 2560, 1920, place_image(2560, 1920), at_four);
    // Colour 14: two pixels side by side on row 390, and one in the corner.
    EXPECT_EQ(at_one[14].size(), 2U);
    EXPECT_EQ(at_four[14].size(), 2U);
    // Colour 15: the row from 100 to 600 is one run, and the column one run
    // on each of its other 400 rows.
    EXPECT_EQ(at_one[15].size(), 401U);
    for (std::size_t colour = 0; colour < at_one.size(); ++colour) {
        EXPECT_EQ(at_one[colour].size(), at_four[colour].size()) << "colour " << colour;
    }
}

// A reduced screen with runs to find: the sample's reduction, whose
// averages make many colours, and a row of reds that differ in their lowest
// bits only, which a 16-bit visual cannot tell apart.
ReducedImage reduced_sample(int width, int height)
{
    ReducedImage image = reduce_screen(sample_screen(), default_palette, width, height);
    for (int column = 0; image.height > 1 && column < image.width; ++column) {
        image.pixels[static_cast<std::size_t>(image.width) + static_cast<std::size_t>(column)]
            = { static_cast<std::uint8_t>(200 + column % 4), 0, 0 };
    }
    return image;
}

struct ReducedCase {
    const char* name;
    int width;
    int height;
    ChannelMasks masks;
};

class X11ReducedRectangles : public ::testing::TestWithParam<ReducedCase> { };

// Each window pixel painted once, with the reduced image's value at the
// placement and colour 0's around it; and each rectangle a whole run, one
// row high, so that the frame costs its runs and no more.
TEST_P(X11ReducedRectangles, PaintEveryPixelOnceInItsValueByWholeRuns)
{
    const ReducedCase& c = GetParam();
    const ReducedPlacement placement = place_reduced(c.width, c.height);
    const ReducedImage image = reduced_sample(placement.width, placement.height);
    ReducedRectangles lists;
    reduced_rectangles(image, c.masks, c.width, c.height, placement, lists);
    const auto index = [&c](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) + static_cast<std::size_t>(x);
    };
    std::vector<std::int64_t> painted(static_cast<std::size_t>(c.width * c.height), -1);
    int overlaps = 0;
    std::map<std::uint32_t, int> lists_of_value;
    for (const ValueRectangles& list : lists) {
        ++lists_of_value[list.value];
        for (const xcb_rectangle_t& rectangle : list.rectangles) {
            ASSERT_GE(rectangle.x, 0);
            ASSERT_GE(rectangle.y, 0);
            ASSERT_LE(rectangle.x + rectangle.width, c.width);
            ASSERT_LE(rectangle.y + rectangle.height, c.height);
            for (int y = rectangle.y; y < rectangle.y + rectangle.height; ++y) {
                for (int x = rectangle.x; x < rectangle.x + rectangle.width; ++x) {
                    overlaps += painted[index(x, y)] >= 0 ? 1 : 0;
                    painted[index(x, y)] = list.value;
                }
            }
        }
    }
    EXPECT_EQ(overlaps, 0);
    for (const auto& [value, count] : lists_of_value) {
        EXPECT_EQ(count, 1) << "value " << std::hex << value << " has lists apart";
    }
    const auto expected = [&](int x, int y) {
        const int dx = x - placement.left;
        const int dy = y - placement.top;
        const bool inside = dx >= 0 && dy >= 0 && dx < image.width && dy < image.height;
        return pixel_value(inside ? image.at(dx, dy) : default_palette[0], c.masks);
    };
    int wrong = 0;
    std::string first;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const std::int64_t shown = painted[index(x, y)];
            if (shown != std::int64_t { expected(x, y) } && wrong++ == 0) {
                std::ostringstream where;
                where << "(" << x << ", " << y << "): " << std::hex << shown << " for " << expected(x, y);
                first = where.str();
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "the first: " << first;
    // Inside the image, a run ends where the value changes.
    int split = 0;
    for (const ValueRectangles& list : lists) {
        for (const xcb_rectangle_t& rectangle : list.rectangles) {
            const int dy = rectangle.y - placement.top;
            if (dy < 0 || dy >= image.height || rectangle.x < placement.left
                || rectangle.x + rectangle.width > placement.left + image.width) {
                continue;
            }
            EXPECT_EQ(rectangle.height, 1);
            const int before = rectangle.x - 1;
            const int after = rectangle.x + rectangle.width;
            split += before >= placement.left && painted[index(before, rectangle.y)] == list.value ? 1 : 0;
            split += after < placement.left + image.width && painted[index(after, rectangle.y)] == list.value
                ? 1
                : 0;
        }
    }
    EXPECT_EQ(split, 0) << "runs of one value split in two";
}

constexpr ChannelMasks true_colour { 0xFF0000, 0x00FF00, 0x0000FF };
constexpr ChannelMasks high_colour { 0xF800, 0x07E0, 0x001F };

INSTANTIATE_TEST_SUITE_P(Windows, X11ReducedRectangles,
    ::testing::Values(ReducedCase { "margins beside", 300, 200, true_colour },
        ReducedCase { "margins above and below", 200, 300, true_colour },
        ReducedCase { "no margins", 532, 399, true_colour },
        ReducedCase { "one row short of the screen", 640, 479, true_colour },
        ReducedCase { "at 16 bits", 300, 200, high_colour }, ReducedCase { "a pixel", 1, 1, true_colour }),
    testing::case_name);

} // namespace
} // namespace lsq::platform
