// The painter's pixels: lines of every slope and style from either end,
// clipped at the screen's edges, points and colour numbers.
#include "graphics/painter.hpp"

#include "graphics/canvas.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <utility>

namespace lsq::platform {
namespace {

using ::lsq::testing::case_name;
using ::lsq::testing::PrintTo;

using test::blank;
using test::Canvas;
using test::picture_like;
using test::PixelArt;
using test::set_pixels;

// One line to draw and the drawing expected of it. The rows of the art must be equally long,
// because picture_like takes the width from the first one.
struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
    // Where the art's top-left pixel lies on the screen.
    int left, top;
    PixelArt art;
};

// The art shows every pixel the line sets: both end points belong to it and
// whatever lies beyond an edge of the 640 x 480 screen is cut off.
const LineCase line_cases[] = {
    { "single point", 3, 2, 3, 2, 2, 1, { "...", ".#.", "..." } },
    { "horizontal", 1, 1, 5, 1, 0, 0, { ".......", ".#####.", "......." } },
    { "vertical", 2, 0, 2, 3, 1, 0, { ".#.", ".#.", ".#.", ".#.", "..." } },
    { "diagonal", 0, 0, 3, 3, 0, 0, { "#...", ".#..", "..#.", "...#" } },
    { "shallow falling", 0, 0, 6, 2, 0, 0, { "##.....", "..###..", ".....##" } },
    { "shallow rising", 0, 3, 6, 1, 0, 1, { ".....##", "..###..", "##....." } },
    { "steep", 0, 0, 2, 5, 0, 0, { "#..", "#..", ".#.", ".#.", "..#", "..#" } },
    { "across the left edge", -5, 2, 2, 2, 0, 1, { "....", "###.", "...." } },
    { "across the top edge", 2, -3, 2, 1, 1, 0, { ".#.", ".#.", "..." } },
    { "across the bottom edge", 3, 474, 3, 500, 2, 473, { "...", ".#.", ".#.", ".#.", ".#.", ".#.", ".#." } },
    { "across the right edge", 636, 10, 644, 14, 634, 9,
        { "......", "..##..", "....##", "......", "......", "......" } },
    { "through the bottom right corner", 636, 476, 650, 490, 635, 475,
        { ".....", ".#...", "..#..", "...#.", "....#" } },
    { "last pixel of the screen", 639, 479, 639, 479, 637, 477, { "...", "...", "..#" } },
    { "wholly outside", -10, -10, -1, -5, 0, 0, { "...", "..." } },
    { "wholly below", 10, 480, 20, 490, 10, 478, { "...........", "..........." } },
};

class LineRaster : public ::testing::TestWithParam<LineCase> { };

// The picture checks the region and the count checks the rest of the screen: for "across the left
// edge" columns 0 to 2 remain, and a pixel that wrapped to another row would leave the picture
// right but make the count 4 instead of 3.
TEST_P(LineRaster, SetsExactlyThePixelsOfTheArtFromEitherEnd)
{
    const LineCase& line = GetParam();
    Canvas forward;
    forward.painter.draw_line(line.x1, line.y1, line.x2, line.y2);
    EXPECT_EQ(picture_like(*forward.screen, line.left, line.top, line.art), line.art);
    EXPECT_EQ(set_pixels(*forward.screen), set_pixels(line.art)) << "pixels set outside the pictured region";

    // Both directions must settle ties alike. The line from (636, 10) to (644, 14) passes column
    // 637 at height 10.5, and the art wants row 10 whichever end comes first.
    Canvas backward;
    backward.painter.draw_line(line.x2, line.y2, line.x1, line.y1);
    EXPECT_EQ(picture_like(*backward.screen, line.left, line.top, line.art), line.art);
    EXPECT_EQ(set_pixels(*backward.screen), set_pixels(line.art));
}

INSTANTIATE_TEST_SUITE_P(Painter, LineRaster, ::testing::ValuesIn(line_cases), case_name);

// Lines of every slope, drawn both ways from one centre, reach both end
// points, set one pixel per step of the longer axis and agree with their
// reverse pixel for pixel.
TEST(Painter, EverySlopeIsSymmetricAndGapless)
{
    for (int dx = -12; dx <= 12; ++dx) {
        for (int dy = -12; dy <= 12; ++dy) {
            // New canvases for each of the 625 pairs, since the pixel count below covers the whole
            // screen and would otherwise include earlier lines.
            Canvas forward;
            Canvas backward;
            forward.painter.draw_line(100, 100, 100 + dx, 100 + dy);
            backward.painter.draw_line(100 + dx, 100 + dy, 100, 100);
            // Only the size of this art matters: 25 by 25 pixels from (88, 88) reach to (112,
            // 112), which holds every end point at 100 plus or minus 12.
            const PixelArt region = blank(25, 25);
            ASSERT_EQ(forward.screen->at(100, 100), 15);
            ASSERT_EQ(forward.screen->at(100 + dx, 100 + dy), 15) << dx << ", " << dy;
            ASSERT_EQ(
                picture_like(*forward.screen, 88, 88, region), picture_like(*backward.screen, 88, 88, region))
                << dx << ", " << dy;
            // For dx = 7 and dy = -3 that is 7 + 1 = 8 pixels, and for dx = dy = 0 it is the
            // single point. ASSERT ends the test at the first slope that fails.
            ASSERT_EQ(set_pixels(*forward.screen), std::max(std::abs(dx), std::abs(dy)) + 1)
                << dx << ", " << dy;
        }
    }
}

TEST(Painter, LinesReplaceThePixelsUnderThemInTheCurrentColour)
{
    // The two lines cross at (4, 5). That pixel goes from 15 to 9 and then to 0, so colour 0 is
    // drawn like any other and erases, while (4, 4), off the last line, keeps its 9.
    Canvas canvas;
    canvas.painter.draw_line(0, 5, 9, 5);
    canvas.painter.set_colour(9);
    canvas.painter.draw_line(4, 0, 4, 9);
    EXPECT_EQ(canvas.screen->at(3, 5), 15);
    EXPECT_EQ(canvas.screen->at(4, 5), 9);
    canvas.painter.set_colour(0);
    canvas.painter.draw_line(0, 5, 9, 5);
    EXPECT_EQ(canvas.screen->at(4, 5), 0);
    EXPECT_EQ(canvas.screen->at(4, 4), 9);
}

TEST(Painter, PutPixelUsesItsOwnColourAndIgnoresPointsOffTheScreen)
{
    Canvas canvas;
    canvas.painter.set_colour(9);
    canvas.painter.put_pixel(639, 479, 14);
    canvas.painter.put_pixel(0, 0, 14);
    // Each point lies just past an edge. In a screen stored row by row, an unchecked (640, 0)
    // would land on (0, 1) and (-1, 479) on (639, 478), which the count of 2 would reveal.
    for (const auto& [x, y] :
        { std::pair { -1, 0 }, { 640, 0 }, { 0, -1 }, { 0, 480 }, { 640, 479 }, { -1, 479 } }) {
        canvas.painter.put_pixel(x, y, 14);
    }
    EXPECT_EQ(canvas.screen->at(639, 479), 14);
    EXPECT_EQ(canvas.screen->at(0, 0), 14);
    EXPECT_EQ(set_pixels(*canvas.screen), 2) << "a point off the screen wrapped onto it";
    // The colour given to put_pixel holds for that point alone and leaves the painter's current
    // one as it was.
    EXPECT_EQ(canvas.painter.colour(), 9);
}

TEST(Painter, ColourNumbersKeepTheirLowFourBits)
{
    // 16 + 9 = 25 is binary 11001, whose low four bits are 9; -1 has all bits set, which leaves
    // 15. The mask applies both to the current colour and to the one put_pixel is given.
    Canvas canvas;
    canvas.painter.set_colour(16 + 9);
    EXPECT_EQ(canvas.painter.colour(), 9);
    canvas.painter.put_pixel(1, 1, -1);
    EXPECT_EQ(canvas.screen->at(1, 1), 15);
}

TEST(Painter, LineStylesPatternAndThickenAndResetRestoresTheDefaults)
{
    Canvas canvas;
    // 0xA0F0 is 1010 0000 1111 0000 in binary, used from the highest bit on and repeated after 16
    // pixels, so columns 16 and 17 show "#." again. The second line is drawn from right to left
    // and must give the same row: the pattern does not start over from whichever end is named
    // first.
    canvas.painter.set_line_style(line_user, 0xA0F0, line_thin);
    canvas.painter.draw_line(0, 0, 17, 0);
    canvas.painter.draw_line(17, 2, 0, 2);
    const PixelArt patterned { "#.#.....####....#.", "..................", "#.#.....####....#." };
    EXPECT_EQ(picture_like(*canvas.screen, 0, 0, patterned), patterned);

    Canvas thick;
    // A solid line ignores the pattern argument, so the 0 here does not blank it.
    thick.painter.set_line_style(line_solid, 0, line_thick);
    thick.painter.draw_line(2, 2, 6, 3);
    thick.painter.draw_line(10, 1, 10, 3);
    // The thin line would run through row 2 in columns 2 to 4 and row 3 in columns 5 and 6;
    // thickening adds the pixel above and below each. The vertical line instead grows by a column
    // on either side, 9 to 11, and stays three rows long.
    const PixelArt thickened { ".............", "..###....###.", "..#####..###.", "..#####..###.",
        ".....##......", "............." };
    EXPECT_EQ(picture_like(*thick.screen, 0, 0, thickened), thickened);

    thick.painter.reset();
    // Row 10 lies clear of the thick lines, which end at row 4, so the picture of rows 9 to 11
    // shows this line alone, one pixel wide again.
    thick.painter.draw_line(0, 10, 5, 10);
    const PixelArt thin { ".......", "######.", "......." };
    EXPECT_EQ(picture_like(*thick.screen, 0, 9, thin), thin);
    EXPECT_EQ(thick.painter.colour(), 15);
}

} // namespace
} // namespace lsq::platform
