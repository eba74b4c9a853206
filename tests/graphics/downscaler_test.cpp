// The plot reduced for a small terminal: thin lines stay whole and strong,
// colours are averaged, lone pixels and the digits stay apart.
#include "graphics/downscaler.hpp"

#include "graphics/canvas.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace lsq::platform {
namespace {

using ::lsq::testing::case_name;
using ::lsq::testing::PrintTo;

using test::PixelArt;

// The sizes that matter: an 80 x 24 xterm of 6 x 13 cells, a reduction by
// 0.6 exactly, kitty's default window, and the smallest image.
struct Size {
    int width;
    int height;
};
constexpr Size reductions[] { { 392, 294 }, { 384, 288 }, { 504, 378 }, { 256, 192 }, { 160, 120 } };

// The image pixel that holds the centre of a screen pixel.
int holder(int screen_pixel, int screen_size, int reduced_size)
{
    return (2 * screen_pixel + 1) * reduced_size / (2 * screen_size);
}

// A pixel holds at least half of the colour (on black) in every channel.
bool holds_half(const Rgb& pixel, const Rgb& colour)
{
    return 2 * pixel.red + 1 >= colour.red && 2 * pixel.green + 1 >= colour.green
        && 2 * pixel.blue + 1 >= colour.blue;
}

// '#' where the image holds at least half of the colour, '.' elsewhere.
PixelArt strong_picture(const ReducedImage& image, const Rgb& colour, int width, int height)
{
    PixelArt rows;
    for (int row = 0; row < height; ++row) {
        std::string line;
        for (int column = 0; column < width; ++column) {
            line += holds_half(image.at(column, row), colour) ? '#' : '.';
        }
        rows.push_back(line);
    }
    return rows;
}

constexpr Rgb white = default_palette[15];

// Reduced by 0.6, a vertical line whose pixel falls across two image
// columns keeps only 40 % in either by averaging; it stays one column of at
// least half its colour, and a diagonal stays unbroken.
TEST(Downscaler, KeepsOnePixelLinesOneStrongPixelWideWithoutGaps)
{
    test::Canvas canvas;
    canvas.painter.draw_line(3, 0, 3, 9);
    canvas.painter.draw_line(10, 0, 19, 9);
    const ReducedImage image = reduce_screen(*canvas.screen, default_palette, 384, 288);
    const PixelArt expected {
        "..#...#.....",
        "..#....#....",
        "..#.....#...",
        "..#......#..",
        "..#.......#.",
        "..#........#",
    };
    EXPECT_EQ(strong_picture(image, white, 12, 6), expected);
}

struct LineCase {
    const char* name;
    int x1;
    int y1;
    int x2;
    int y2;
    std::uint8_t colour;
};

class ReducedLine : public ::testing::TestWithParam<LineCase> { };

// Every image column and row between the line's ends has a pixel that holds
// at least half the line's colour, at every reduction.
TEST_P(ReducedLine, HasAStrongPixelInEveryColumnAndRowItCrosses)
{
    const LineCase& example = GetParam();
    test::Canvas canvas;
    canvas.painter.set_colour(example.colour);
    canvas.painter.draw_line(example.x1, example.y1, example.x2, example.y2);
    const Rgb colour = default_palette[example.colour];
    for (const Size& size : reductions) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const ReducedImage image = reduce_screen(*canvas.screen, default_palette, size.width, size.height);
        const int left = holder(std::min(example.x1, example.x2), Framebuffer::width, size.width);
        const int right = holder(std::max(example.x1, example.x2), Framebuffer::width, size.width);
        const int top = holder(std::min(example.y1, example.y2), Framebuffer::height, size.height);
        const int bottom = holder(std::max(example.y1, example.y2), Framebuffer::height, size.height);
        std::vector<bool> column_strong(static_cast<std::size_t>(size.width));
        std::vector<bool> row_strong(static_cast<std::size_t>(size.height));
        for (int row = top; row <= bottom; ++row) {
            for (int column = left; column <= right; ++column) {
                if (holds_half(image.at(column, row), colour)) {
                    column_strong[static_cast<std::size_t>(column)] = true;
                    row_strong[static_cast<std::size_t>(row)] = true;
                }
            }
        }
        for (int column = left; column <= right; ++column) {
            EXPECT_TRUE(column_strong[static_cast<std::size_t>(column)]) << "column " << column;
        }
        for (int row = top; row <= bottom; ++row) {
            EXPECT_TRUE(row_strong[static_cast<std::size_t>(row)]) << "row " << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, ReducedLine,
    ::testing::Values(LineCase { "x_axis", 50, 400, 600, 400, 15 },
        LineCase { "y_axis", 100, 450, 100, 50, 15 }, LineCase { "shallow_light_blue", 3, 11, 636, 203, 9 },
        LineCase { "steep_yellow", 301, 5, 322, 474, 14 },
        LineCase { "diagonal_on_odd_pixels", 1, 1, 479, 479, 15 },
        LineCase { "last_column", 639, 0, 639, 479, 15 },
        LineCase { "dark_grey_bottom_row", 0, 479, 639, 479, 8 }),
    case_name);

// The colours of an area are averaged by the share each covers: the weights
// of every image pixel add up to the whole, so nothing drifts.
TEST(Downscaler, AveragesTheColoursEachPixelCovers)
{
    Framebuffer screen;
    for (int row = 0; row < Framebuffer::height; ++row) {
        for (int column = 0; column < Framebuffer::width; ++column) {
            screen.set(column, row, column < 320 ? 1 : 4);
        }
    }
    for (const Size& size : reductions) {
        const ReducedImage image = reduce_screen(screen, default_palette, size.width, size.height);
        EXPECT_EQ(image.at(0, 0), default_palette[1]) << size.width;
        EXPECT_EQ(image.at(size.width - 1, size.height - 1), default_palette[4]) << size.width;
    }
    // 213 columns: image column 106 covers screen columns 318.5 to 321.5,
    // half blue and half red.
    const ReducedImage thirds = reduce_screen(screen, default_palette, 213, 160);
    EXPECT_EQ(thirds.at(105, 80), default_palette[1]);
    EXPECT_EQ(thirds.at(106, 80), (Rgb { 85, 0, 85 }));
    EXPECT_EQ(thirds.at(107, 80), default_palette[4]);

    // A fine checkerboard of white and blue halved: every pixel half each,
    // rounded up.
    Framebuffer checkerboard;
    for (int row = 0; row < Framebuffer::height; ++row) {
        for (int column = 0; column < Framebuffer::width; ++column) {
            checkerboard.set(column, row, (column + row) % 2 == 0 ? 15 : 1);
        }
    }
    const ReducedImage halved = reduce_screen(checkerboard, default_palette, 320, 240);
    EXPECT_TRUE(std::all_of(halved.pixels.begin(), halved.pixels.end(), [](const Rgb& pixel) {
        return pixel == Rgb { 128, 128, 213 };
    }));
}

// A lone pixel, four times too small to keep a pixel of its own, shows as
// half its colour in the one image pixel that holds it; nothing else lights.
TEST(Downscaler, KeepsALonePixelAndLeavesTheBackgroundAlone)
{
    Framebuffer screen;
    screen.set(201, 302, 14);
    const ReducedImage image = reduce_screen(screen, default_palette, 160, 120);
    int lit = 0;
    for (int row = 0; row < image.height; ++row) {
        for (int column = 0; column < image.width; ++column) {
            lit += image.at(column, row) == Rgb {} ? 0 : 1;
        }
    }
    EXPECT_EQ(lit, 1);
    EXPECT_TRUE(holds_half(image.at(50, 75), default_palette[14]));
}

// The plot's scale numbers at the reduction of an 80 x 24 xterm: no two
// digits look alike, so they can still be read.
TEST(Downscaler, KeepsTheDigitsApart)
{
    test::Canvas canvas;
    const std::string digits = "012345";
    // 80 screen pixels are 49 image pixels: every digit at the same phase.
    for (std::size_t digit = 0; digit < digits.size(); ++digit) {
        canvas.painter.draw_text(80 * static_cast<int>(digit), 80, digits.substr(digit, 1));
    }
    const ReducedImage image = reduce_screen(*canvas.screen, default_palette, 392, 294);
    std::vector<std::vector<Rgb>> seen;
    for (std::size_t digit = 0; digit < digits.size(); ++digit) {
        std::vector<Rgb> cell;
        for (int row = 48; row < 55; ++row) {
            for (int column = 49 * static_cast<int>(digit); column < 49 * static_cast<int>(digit) + 6;
                 ++column) {
                cell.push_back(image.at(column, row));
            }
        }
        EXPECT_TRUE(std::any_of(cell.begin(), cell.end(), [](const Rgb& pixel) { return pixel != Rgb {}; }))
            << digits[digit] << " vanished";
        EXPECT_EQ(std::find(seen.begin(), seen.end(), cell), seen.end())
            << digits[digit] << " looks like another";
        seen.push_back(cell);
    }
}

} // namespace
} // namespace lsq::platform
