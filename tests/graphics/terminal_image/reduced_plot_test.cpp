// The program's plot reduced for small terminals, read back from the image
// streams as the terminal would paint them: nothing of it may be lost (the
// axes and their arrows, the ticks, the numbers, the five points, the
// curve), each part keeps its colour, and the black stays black.
#include "graphics/downscaler.hpp"
#include "graphics/terminal_image/kitty_encoder.hpp"
#include "graphics/terminal_image/sixel_encoder.hpp"

#include "graphics/golden_plot.hpp"
#include "graphics/plot_features.hpp"
#include "graphics/rgb_image.hpp"
#include "graphics/terminal_image/image_streams.hpp"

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

// An 80 x 24 xterm of 6 x 13 cells, kitty's default 640 x 400 window, and
// the smallest image.
struct Size {
    int width;
    int height;
};
// All three are 4:3 like the 640 x 480 screen, so one ratio of widths serves for rows and columns
// alike in the test below.
constexpr Size reductions[] { { 392, 294 }, { 504, 378 }, { 160, 120 } };

struct StreamCase {
    const char* name;
    bool kitty;
    // Read for sixel alone: the kitty branch of shown returns before it is used, hence the 0 in
    // the kitty case.
    int colour_registers;
};

// Encodes the reduced image as the case's stream and decodes it again, so that a fault in the
// reduction, the encoder or the colours chosen shows up in the same pixels. A decoding error is
// recorded with EXPECT because ASSERT cannot be used in a function that returns a value; the
// caller's size checks then stop the test if the picture is unusable.
test::RgbImage shown(const StreamCase& example, const ReducedImage& image)
{
    if (example.kitty) {
        const test::KittyTransmission transmission
            = test::read_transmission(encode_kitty(image, 1, Zlib::load()));
        EXPECT_EQ(transmission.error, "");
        return test::kitty_pixels(transmission, image.width, image.height);
    }
    const test::SixelPicture picture
        = test::decode_sixel(encode_sixel(image, default_palette, example.colour_registers));
    EXPECT_EQ(picture.error, "");
    return test::sixel_colours(picture);
}

// The reduced pixel that contains the centre of a screen pixel, in integers: the centre lies at
// (2p + 1) / 2, scaled by reduced_size / screen_size and rounded down. Pixel 100 of 640 reduced to
// 392 gives 201 * 392 / 1280 = 61. A pixel within the screen always lands within the image, the
// last one, 639, on 391.
int holder(int screen_pixel, int screen_size, int reduced_size)
{
    return (2 * screen_pixel + 1) * reduced_size / (2 * screen_size);
}

using test::lit;
using test::looks_like;

class ReducedPlot : public ::testing::TestWithParam<StreamCase> { };

TEST_P(ReducedPlot, ShowsEveryPartOfThePlotInItsColour)
{
    const Framebuffer golden = test::golden_plot();
    for (const Size& size : reductions) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const test::RgbImage image
            = shown(GetParam(), reduce_screen(golden, default_palette, size.width, size.height));
        // These must hold before any pixel is read: image.at and the flat row-by-row index below
        // rely on them. A failure ends the whole test, later sizes included.
        ASSERT_EQ(image.width, size.width);
        ASSERT_EQ(image.height, size.height);
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(size.width * size.height));

        // Screen pixels apart from every other colour by two image pixels.
        const int apart = (2 * Framebuffer::width + size.width - 1) / size.width;
        // True when no other colour but black lies within the square of apart pixels around the
        // position, so that reduction has nothing to blend it with except the background. For 392
        // columns apart is 1280 / 392 rounded up, 4; for 160 it is 8.
        const auto alone = [&](int column, int row) {
            const std::uint8_t colour = golden.at(column, row);
            for (int y = std::max(0, row - apart); y <= std::min(Framebuffer::height - 1, row + apart); ++y) {
                for (int x = std::max(0, column - apart);
                     x <= std::min(Framebuffer::width - 1, column + apart); ++x) {
                    if (golden.at(x, y) != 0 && golden.at(x, y) != colour) {
                        return false;
                    }
                }
            }
            return true;
        };
        // Marks the image pixels that the plot may light, for the search for stray ones at the
        // end.
        std::vector<bool> near_plot(image.pixels.size());
        int lost = 0;
        int discoloured = 0;
        int checked_colours = 0;
        for (int row = 0; row < Framebuffer::height; ++row) {
            for (int column = 0; column < Framebuffer::width; ++column) {
                const std::uint8_t colour = golden.at(column, row);
                if (colour == 0) {
                    continue;
                }
                // Two screen pixels of margin on each side allow for blending: column 100 at 392
                // wide marks 60 to 62. Clamping comes before the mapping, as column 641 would map
                // to 392, one past the row's end.
                for (int x = holder(std::max(column - 2, 0), Framebuffer::width, size.width); x
                     <= holder(std::min(column + 2, Framebuffer::width - 1), Framebuffer::width, size.width);
                     ++x) {
                    for (int y = holder(std::max(row - 2, 0), Framebuffer::height, size.height);
                         y <= holder(
                             std::min(row + 2, Framebuffer::height - 1), Framebuffer::height, size.height);
                         ++y) {
                        near_plot[static_cast<std::size_t>(y * size.width + x)] = true;
                    }
                }
                const Rgb pixel = image.at(holder(column, Framebuffer::width, size.width),
                    holder(row, Framebuffer::height, size.height));
                // The count goes up for each lost pixel, but only the first five are reported one
                // by one.
                if (!lit(pixel) && ++lost <= 5) {
                    ADD_FAILURE() << "screen pixel (" << column << ", " << row << ") is lost";
                }
                if (alone(column, row)) {
                    ++checked_colours;
                    if (!looks_like(colour, pixel) && ++discoloured <= 5) {
                        ADD_FAILURE() << "screen pixel (" << column << ", " << row << ") of colour "
                                      << int { colour } << " shows as " << int { pixel.red } << ","
                                      << int { pixel.green } << "," << int { pixel.blue };
                    }
                }
            }
        }
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(discoloured, 0);
        // Without this the colour check could pass by finding hardly any isolated pixels to look
        // at.
        EXPECT_GT(checked_colours, 500) << "too few pixels to tell the colours by";
        int stray = 0;
        // Stricter than lit: away from the plot anything but exact black counts.
        for (std::size_t pixel = 0; pixel < image.pixels.size(); ++pixel) {
            stray += !near_plot[pixel] && image.pixels[pixel] != Rgb {} ? 1 : 0;
        }
        EXPECT_EQ(stray, 0) << "pixels lit away from the plot";
    }
}

// The sixel cases differ only in the registers granted, down to 16, where the encoder has the
// fewest colours to keep the parts apart.
INSTANTIATE_TEST_SUITE_P(Streams, ReducedPlot,
    ::testing::Values(StreamCase { "kitty", true, 0 }, StreamCase { "sixel_1024_registers", false, 1024 },
        StreamCase { "sixel_256_registers", false, 256 }, StreamCase { "sixel_16_registers", false, 16 }),
    case_name);

} // namespace
} // namespace lsq::platform
