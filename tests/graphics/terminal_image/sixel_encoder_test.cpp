// The sixel stream, decoded again: every pixel painted once in its colour,
// the palette in rounded percent, runs compressed, and a reduced image's
// colours in the registers the terminal has.
#include "graphics/terminal_image/sixel_encoder.hpp"

#include "graphics/terminal_image/image_streams.hpp"
#include "graphics/terminal_image/terminal_image_test_screen.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace lsq::platform {
namespace {

using ::lsq::testing::case_name;
using ::lsq::testing::PrintTo;

using test::decode_sixel;
using test::SixelPicture;

// width and height are those of the painted image after enlarging; the screen pixel behind a
// painted one is found by dividing by scale.
struct SixelCase {
    const char* name;
    int scale;
    int width;
    int height;
};

class SixelEncoder : public ::testing::TestWithParam<SixelCase> { };

TEST_P(SixelEncoder, PaintsEveryPixelOfTheEnlargedScreenOnceInItsColour)
{
    const SixelCase& example = GetParam();
    const auto screen = testing_screen::make();
    const std::string stream
        = encode_sixel(*screen, default_palette, example.scale, example.width, example.height);
    const SixelPicture picture = decode_sixel(stream);
    // The pixel checks below would only repeat a decoding error thousands of times, so the test
    // ends here.
    ASSERT_EQ(picture.error, "");
    EXPECT_EQ(picture.raster_width, example.width);
    EXPECT_EQ(picture.raster_height, example.height);

    int wrong = 0;
    for (int row = 0; row < example.height; ++row) {
        for (int column = 0; column < example.width; ++column) {
            const auto found = picture.painted.find({ column, row });
            // The colour number is compared with the register number directly: register n must
            // stand for palette entry n. At scale 2 the columns 998 and 999 both show screen
            // column 499.
            const int expected = screen->at(column / example.scale, row / example.scale);
            if (found == picture.painted.end() || found->second != expected) {
                // Counts each wrong pixel but describes only the first five.
                if (++wrong <= 5) {
                    ADD_FAILURE() << "pixel (" << column << ", " << row << "): expected colour " << expected
                                  << ", painted " << (found == picture.painted.end() ? -1 : found->second);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The loop has shown that the pixels inside are there; an equal count then leaves no room for
    // one outside, which the loop would not see.
    EXPECT_EQ(picture.painted.size(),
        static_cast<std::size_t>(example.width) * static_cast<std::size_t>(example.height))
        << "pixels painted outside the image";
}

// 480 and 960 rows fill whole bands of six, while 451 leaves one row for the last band and 700
// leaves four. There the encoder must keep the unused bits clear, or pixels appear below the
// image.
INSTANTIATE_TEST_SUITE_P(Sizes, SixelEncoder,
    ::testing::Values(SixelCase { "whole_screen", 1, 640, 480 }, SixelCase { "doubled", 2, 1280, 960 },
        SixelCase { "clipped", 1, 601, 451 }, SixelCase { "doubled_clipped", 2, 999, 700 }),
    case_name);

// The palette's channels take four levels only; a third and two thirds of
// full intensity round to the nearest whole percent, 33 and 67.
TEST(SixelEncoder, DefinesThePaletteInRoundedPercent)
{
    // 85 of 255 is 33.3 % and 170 is 66.7 %, so cutting off instead of rounding would give 66 for
    // the latter.
    const std::map<int, int> percent_of_level { { 0, 0 }, { 85, 33 }, { 170, 67 }, { 255, 100 } };
    const auto percent = [&](std::uint8_t level) {
        const auto found = percent_of_level.find(level);
        // No register level can equal -1, so a palette level outside the table fails the
        // comparison instead of slipping through.
        return found == percent_of_level.end() ? -1 : found->second;
    };
    Framebuffer screen;
    const SixelPicture picture = decode_sixel(encode_sixel(screen, default_palette, 1, 640, 480));
    // All 16 registers are expected although the screen uses only black: the palette is defined
    // whole. It also guards the at() calls below, which throw for a missing register.
    ASSERT_EQ(picture.registers.size(), 16U);
    for (int colour = 0; colour < Framebuffer::colours; ++colour) {
        const Rgb& level = default_palette[static_cast<std::size_t>(colour)];
        const Rgb& defined = picture.registers.at(colour);
        EXPECT_EQ(defined.red, percent(level.red)) << "colour " << colour;
        EXPECT_EQ(defined.green, percent(level.green)) << "colour " << colour;
        EXPECT_EQ(defined.blue, percent(level.blue)) << "colour " << colour;
    }
}

TEST(SixelEncoder, CompressesRunsOfOneColour)
{
    Framebuffer screen; // all black: one run per band
    const std::string stream = encode_sixel(screen, default_palette, 1, 640, 480);
    // 480 rows are 80 bands, and the run looked for below takes 8 bytes, 640 in all. The limit of
    // 1100 leaves the rest for the header and the palette.
    EXPECT_LT(stream.size(), 80U * 10 + 300) << "a black screen should take about ten bytes a band";
    // '~' has all six bits set, so black is really painted over the full width and not left to the
    // terminal's background.
    EXPECT_NE(stream.find("#0!640~-"), std::string::npos);
}

// How a reduced image's colours go into registers: a cube as fine as the
// registers allow (each colour within half a step of the cube, the 16
// colours exact), or without room for one, the nearest of the 16.
struct RegisterCase {
    const char* name;
    int colour_registers;
    // Half a step, rounded up: 6 levels lie 255 / 5 = 51 apart, giving 26; 10 levels lie 28.3
    // apart, giving 15; 15 levels lie 18.2 apart, giving 10.
    int tolerance; // -1: the nearest of the 16 colours
};

class ReducedSixel : public ::testing::TestWithParam<RegisterCase> { };

// The square root is left out, as only the order of distances matters. The largest sum, 3 * 255 *
// 255 = 195075, fits an int easily.
int squared_distance(const Rgb& one, const Rgb& other)
{
    const auto square = [](int difference) { return difference * difference; };
    return square(one.red - other.red) + square(one.green - other.green) + square(one.blue - other.blue);
}

TEST_P(ReducedSixel, PaintsEveryPixelOnceInARegisterTheTerminalHas)
{
    const RegisterCase& example = GetParam();
    const ReducedImage image = reduce_screen(*testing_screen::make(), default_palette, 392, 294);
    const SixelPicture picture = decode_sixel(encode_sixel(image, default_palette, example.colour_registers));
    ASSERT_EQ(picture.error, "");
    EXPECT_EQ(picture.raster_width, 392);
    EXPECT_EQ(picture.raster_height, 294);
    ASSERT_EQ(picture.painted.size(), image.pixels.size()) << "a pixel painted twice, outside, or not at all";
    // Fewer registers than the 16 colours count as 16. Numbering starts at 0, so the highest
    // number, the map's last key, must stay below this.
    const int available = std::max(example.colour_registers, Framebuffer::colours);
    EXPECT_LT(picture.registers.rbegin()->first, available) << "a register the terminal does not have";

    const test::RgbImage painted = test::sixel_colours(picture);
    // Whole percents are 2.55 levels apart, so rounding there and back moves a channel by less
    // than 2.
    constexpr int percent_rounding = 2;
    int wrong = 0;
    int exact = 0;
    for (int row = 0; row < image.height; ++row) {
        for (int column = 0; column < image.width; ++column) {
            const Rgb& wanted = image.at(column, row);
            const Rgb shown = painted.at(column, row);
            Rgb nearest = default_palette[0];
            for (const Rgb& colour : default_palette) {
                // The strict comparison keeps the earlier palette entry when two are equally near.
                nearest
                    = squared_distance(wanted, colour) < squared_distance(wanted, nearest) ? colour : nearest;
            }
            const bool one_of_the_sixteen = nearest == wanted;
            exact += one_of_the_sixteen ? 1 : 0;
            // Without a cube each pixel must show the nearest palette colour. With one, the 16
            // colours must still come out exact but for the percent rounding, and only mixed
            // colours get the cube's tolerance.
            const bool right = example.tolerance < 0 || one_of_the_sixteen
                ? test::near(shown, nearest, percent_rounding)
                : test::near(shown, wanted, example.tolerance + percent_rounding);
            if (!right && ++wrong <= 5) {
                ADD_FAILURE() << "pixel (" << column << ", " << row << ") is " << int { shown.red } << ","
                              << int { shown.green } << "," << int { shown.blue } << " for "
                              << int { wanted.red } << "," << int { wanted.green } << ","
                              << int { wanted.blue };
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // Together with the next check this makes sure that the screen has both pure and mixed pixels;
    // otherwise one of the two rules above would go untested.
    EXPECT_GT(exact, 0);
    EXPECT_LT(exact, static_cast<int>(image.pixels.size())) << "the test screen should mix colours";
}

// Tolerances: half a step of a cube of 6, 10 and 15 levels.
INSTANTIATE_TEST_SUITE_P(Registers, ReducedSixel,
    ::testing::Values(RegisterCase { "sixteen", 16, -1 }, RegisterCase { "too_few_for_a_cube", 42, -1 },
        RegisterCase { "cube_in_256", 256, 26 }, RegisterCase { "cube_in_1024", 1024, 15 },
        RegisterCase { "cube_in_4096", 4096, 10 }, RegisterCase { "more_than_any_cube_needs", 1 << 30, 10 }),
    case_name);

} // namespace
} // namespace lsq::platform
