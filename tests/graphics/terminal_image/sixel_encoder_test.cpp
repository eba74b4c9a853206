#include "graphics/terminal_image/sixel_encoder.hpp"

#include "graphics/terminal_image/terminal_image_test_screen.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace lsq::platform {
namespace {

// What a sixel terminal would paint: colour register numbers per pixel, -1
// where nothing was painted, and the registers' colours in percent.
struct SixelPicture {
    int raster_width = 0;
    int raster_height = 0;
    std::map<int, Rgb> registers; // in percent
    std::map<std::pair<int, int>, int> painted;
    std::string error;
};

int read_number(std::string_view text, std::size_t& position)
{
    int value = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        value = value * 10 + (text[position] - '0');
        ++position;
    }
    return value;
}

SixelPicture decode_sixel(std::string_view stream)
{
    SixelPicture picture;
    if (stream.substr(0, 2) != "\x1bP" || stream.size() < 4 || stream.substr(stream.size() - 2) != "\x1b\\") {
        picture.error = "not one DCS sequence";
        return picture;
    }
    const std::size_t introducer = stream.find('q');
    std::string_view body = stream.substr(introducer + 1, stream.size() - introducer - 3);
    std::size_t position = 0;
    int colour = 0;
    int column = 0;
    int band = 0;
    while (position < body.size()) {
        const char byte = body[position++];
        if (byte == '"') {
            const int numerator = read_number(body, position);
            ++position;
            const int denominator = read_number(body, position);
            ++position;
            picture.raster_width = read_number(body, position);
            ++position;
            picture.raster_height = read_number(body, position);
            if (numerator != 1 || denominator != 1) {
                picture.error = "aspect ratio is not 1:1";
            }
        } else if (byte == '#') {
            colour = read_number(body, position);
            if (position < body.size() && body[position] == ';') {
                ++position;
                const int model = read_number(body, position);
                std::array<int, 3> level {};
                for (int& value : level) {
                    ++position;
                    value = read_number(body, position);
                }
                if (model != 2) {
                    picture.error = "colour not in RGB percent";
                }
                picture.registers[colour] = { static_cast<std::uint8_t>(level[0]),
                    static_cast<std::uint8_t>(level[1]), static_cast<std::uint8_t>(level[2]) };
            }
        } else if (byte == '$') {
            column = 0;
        } else if (byte == '-') {
            column = 0;
            ++band;
        } else {
            int count = 1;
            char sixel = byte;
            if (byte == '!') {
                count = read_number(body, position);
                sixel = body[position++];
            }
            if (sixel < '?' || sixel > '~') {
                picture.error = "unexpected byte " + std::to_string(static_cast<int>(sixel));
                return picture;
            }
            for (int repeat = 0; repeat < count; ++repeat, ++column) {
                for (int bit = 0; bit < 6; ++bit) {
                    if (((sixel - '?') >> bit) & 1) {
                        picture.painted[{ column, band * 6 + bit }] = colour;
                    }
                }
            }
        }
    }
    return picture;
}

struct SixelCase {
    const char* name;
    int scale;
    int width;
    int height;
};

void PrintTo(const SixelCase& example, std::ostream* stream)
{
    *stream << example.name;
}

class SixelEncoder : public testing::TestWithParam<SixelCase> { };

TEST_P(SixelEncoder, PaintsEveryPixelOfTheEnlargedScreenOnceInItsColour)
{
    const SixelCase& example = GetParam();
    const auto screen = testing_screen::make();
    const std::string stream
        = encode_sixel(*screen, default_palette, example.scale, example.width, example.height);
    const SixelPicture picture = decode_sixel(stream);
    ASSERT_EQ(picture.error, "");
    EXPECT_EQ(picture.raster_width, example.width);
    EXPECT_EQ(picture.raster_height, example.height);

    int wrong = 0;
    for (int row = 0; row < example.height; ++row) {
        for (int column = 0; column < example.width; ++column) {
            const auto found = picture.painted.find({ column, row });
            const int expected = screen->at(column / example.scale, row / example.scale);
            if (found == picture.painted.end() || found->second != expected) {
                if (++wrong <= 5) {
                    ADD_FAILURE() << "pixel (" << column << ", " << row << "): expected colour " << expected
                                  << ", painted " << (found == picture.painted.end() ? -1 : found->second);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(picture.painted.size(),
        static_cast<std::size_t>(example.width) * static_cast<std::size_t>(example.height))
        << "pixels painted outside the image";
}

INSTANTIATE_TEST_SUITE_P(Sizes, SixelEncoder,
    testing::Values(SixelCase { "whole_screen", 1, 640, 480 }, SixelCase { "doubled", 2, 1280, 960 },
        SixelCase { "clipped", 1, 601, 451 }, SixelCase { "doubled_clipped", 2, 999, 700 }),
    [](const testing::TestParamInfo<SixelCase>& parameter) { return std::string(parameter.param.name); });

// The palette's channels take four levels only; a third and two thirds of
// full intensity round to the nearest whole percent, 33 and 67.
TEST(SixelEncoder, DefinesThePaletteInRoundedPercent)
{
    const std::map<int, int> percent_of_level { { 0, 0 }, { 85, 33 }, { 170, 67 }, { 255, 100 } };
    const auto percent = [&](std::uint8_t level) {
        const auto found = percent_of_level.find(level);
        return found == percent_of_level.end() ? -1 : found->second;
    };
    Framebuffer screen;
    const SixelPicture picture = decode_sixel(encode_sixel(screen, default_palette, 1, 640, 480));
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
    EXPECT_LT(stream.size(), 80U * 10 + 300) << "a black screen should take about ten bytes a band";
    EXPECT_NE(stream.find("#0!640~-"), std::string::npos);
}

} // namespace
} // namespace lsq::platform
