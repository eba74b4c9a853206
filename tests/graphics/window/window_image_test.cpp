// How the screen fills a window, without any window: the placement and the
// expansion into blocks of pixels laid out as the window library lays them.
#include "graphics/window/window_image.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace lsq::platform {
namespace {

std::uint32_t read_pixel(const std::vector<std::uint8_t>& block, const PixelLayout& layout, int x, int y)
{
    std::uint32_t value = 0;
    std::memcpy(&value, &block[static_cast<std::size_t>(y * layout.pitch + x * layout.bytes_per_pixel)],
        static_cast<std::size_t>(layout.bytes_per_pixel));
    return value;
}

TEST(WindowImage, PlacesTheLargestWholeScaleCentred)
{
    struct Case {
        int width;
        int height;
        ImagePlacement expected;
    };
    const Case cases[] = {
        { 640, 480, { 1, 0, 0 } }, { 1280, 960, { 2, 0, 0 } },
        { 1279, 2000, { 1, 319, 760 } }, // the width decides
        { 1920, 1080, { 2, 320, 60 } }, // the height decides
        { 1920, 1440, { 3, 0, 0 } },
        { 3841, 2160, { 4, 640, 120 } }, // an odd margin puts its extra pixel right
        { 800, 600, { 1, 80, 60 } },
        { 300, 200, { 1, -170, -140 } }, // too small: the middle shows, scale stays 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(place_image(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

// A window that cannot hold all of the screen's pixels shows all of it
// reduced: the largest 4:3 image it holds, centred.
TEST(WindowImage, PlacesTheWholeScreenReducedInASmallerWindow)
{
    EXPECT_FALSE(shows_reduced(640, 480));
    EXPECT_FALSE(shows_reduced(3000, 2000));
    EXPECT_TRUE(shows_reduced(639, 2000));
    EXPECT_TRUE(shows_reduced(2000, 479));
    struct Case {
        int width;
        int height;
        ReducedPlacement expected;
    };
    const Case cases[] = {
        { 640, 400, { 533, 400, 53, 0 } }, // a small screen: the height decides
        { 639, 480, { 639, 479, 0, 0 } }, // one pixel short
        { 1000, 300, { 400, 300, 300, 0 } }, { 320, 1000, { 320, 240, 0, 380 } }, // the width decides
        { 301, 200, { 266, 200, 17, 0 } }, // an odd margin puts its extra pixel right
        { 1, 1, { 1, 1, 0, 0 } }, // never less than a pixel
    };
    for (const Case& c : cases) {
        EXPECT_EQ(place_reduced(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

// The size a window opens at, for the usable part of the desktop: the screen
// at the largest whole scale up to the bound, or reduced to what a desktop
// smaller than the screen holds.
TEST(WindowImage, OpensAtTheSizeTheDesktopHolds)
{
    struct Case {
        int width;
        int height;
        OpeningSize expected;
    };
    const Case cases[] = {
        { 640, 480, { 640, 480 } },
        { 1280, 1024, { 1280, 960 } },
        { 3840, 2160, { 2560, 1920 } },
        { 20000, 20000, { 2560, 1920 } }, // at the bound
        { 640, 400, { 533, 400 } },
        { 1024, 450, { 600, 450 } },
        { 500, 375, { 500, 375 } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(opening_size(c.width, c.height, largest_opening_scale), c.expected)
            << c.width << "x" << c.height;
    }
}

// Every pixel of the reduced image where its placement puts it, through the
// window's mapping of colours; colour 0 around it; nothing past a row's pixels.
TEST(WindowImage, CopiesTheReducedScreenPixelForPixel)
{
    ReducedImage image;
    image.width = 7;
    image.height = 5;
    for (int row = 0; row < image.height; ++row) {
        for (int column = 0; column < image.width; ++column) {
            image.pixels.push_back({ static_cast<std::uint8_t>(10 + column),
                static_cast<std::uint8_t>(20 + row), static_cast<std::uint8_t>(200) });
        }
    }
    // Unlike any byte of the colours, so that a value from the wrong
    // pixel, or an unmapped one, cannot pass.
    const PixelValue value = [](const Rgb& rgb) {
        return 0x01000000U + (std::uint32_t { rgb.red } << 16U) + (std::uint32_t { rgb.green } << 8U)
            + rgb.blue + 0x00050505U;
    };
    const std::uint32_t value_mask[] = { 0, 0xFFU, 0xFFFFU, 0xFFFFFFU, 0xFFFFFFFFU };
    constexpr std::uint8_t padding = 0x5A;
    for (int bytes_per_pixel = 1; bytes_per_pixel <= 4; ++bytes_per_pixel) {
        SCOPED_TRACE(std::to_string(bytes_per_pixel) + " bytes a pixel");
        const PixelLayout layout { 11, 8, 11 * bytes_per_pixel + 5, bytes_per_pixel };
        const ReducedPlacement placement { image.width, image.height, 2, 1 };
        std::vector<std::uint8_t> block(static_cast<std::size_t>(layout.pitch * layout.height), padding);
        reduced_into(image, value, block.data(), layout, placement);
        const std::uint32_t mask = value_mask[bytes_per_pixel];
        for (int y = 0; y < layout.height; ++y) {
            for (int x = 0; x < layout.width; ++x) {
                const int column = x - placement.left;
                const int row = y - placement.top;
                const bool inside = column >= 0 && row >= 0 && column < image.width && row < image.height;
                const Rgb expected = inside ? image.at(column, row) : default_palette[0];
                ASSERT_EQ(read_pixel(block, layout, x, y), value(expected) & mask)
                    << "pixel (" << x << ", " << y << ")";
            }
            for (int byte = layout.width * bytes_per_pixel; byte < layout.pitch; ++byte) {
                ASSERT_EQ(block[static_cast<std::size_t>(y * layout.pitch + byte)], padding) << "row " << y;
            }
        }
    }
}

// Pixel values unlike any colour number, so that a value taken from the wrong
// place in the palette cannot pass.
PixelPalette distinct_palette()
{
    PixelPalette palette {};
    for (std::size_t colour = 0; colour < palette.size(); ++colour) {
        palette[colour] = 0xA0B0C000U + static_cast<std::uint32_t>(colour) * 0x00010101U;
    }
    return palette;
}

TEST(WindowImage, ExpandsEveryPixelThroughThePaletteAtEachScale)
{
    Framebuffer screen;
    screen.set(0, 0, 9);
    screen.set(1, 0, 15);
    screen.set(639, 479, 14);
    screen.set(320, 240, 15);
    screen.set(0, 479, 9);
    for (int column = 100; column < 140; ++column) {
        screen.set(column, 7, static_cast<std::uint8_t>(column % 16));
    }

    struct Case {
        int width;
        int height;
        int bytes_per_pixel;
    };
    const Case cases[] = {
        { 640, 480, 4 },
        { 1290, 970, 4 },
        { 1925, 1443, 4 },
        { 700, 500, 2 },
        { 645, 481, 3 },
        { 600, 400, 4 },
    };
    const PixelPalette palette = distinct_palette();
    const std::uint32_t value_mask[] = { 0, 0xFFU, 0xFFFFU, 0xFFFFFFU, 0xFFFFFFFFU };
    constexpr std::uint8_t padding = 0x5A;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at "
            + std::to_string(c.bytes_per_pixel) + " bytes a pixel");
        // Rows carry padding past their pixels, which must stay untouched.
        const PixelLayout layout { c.width, c.height, c.width * c.bytes_per_pixel + 12, c.bytes_per_pixel };
        std::vector<std::uint8_t> block(static_cast<std::size_t>(layout.pitch * layout.height), padding);
        const ImagePlacement placement = place_image(c.width, c.height);
        scale_into(screen, palette, block.data(), layout, placement);

        const std::uint32_t mask = value_mask[c.bytes_per_pixel];
        int wrong = 0;
        for (int y = 0; y < c.height && wrong < 5; ++y) {
            for (int x = 0; x < c.width && wrong < 5; ++x) {
                const int dx = x - placement.left;
                const int dy = y - placement.top;
                const bool inside
                    = dx >= 0 && dy >= 0 && dx < 640 * placement.scale && dy < 480 * placement.scale;
                const std::uint8_t colour
                    = inside ? screen.at(dx / placement.scale, dy / placement.scale) : 0;
                const std::uint32_t expected = palette[colour] & mask;
                const std::uint32_t actual = read_pixel(block, layout, x, y);
                if (actual != expected) {
                    ++wrong;
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << actual
                                  << " instead of " << expected;
                }
            }
        }
        for (int y = 0; y < c.height; ++y) {
            for (int byte = c.width * c.bytes_per_pixel; byte < layout.pitch; ++byte) {
                ASSERT_EQ(block[static_cast<std::size_t>(y * layout.pitch + byte)], padding) << "row " << y;
            }
        }
    }
}

TEST(WindowImage, KeepsScreenPixelsSharpSquares)
{
    Framebuffer screen;
    screen.set(0, 0, 9);
    screen.set(1, 0, 14);
    screen.set(0, 1, 15);
    const PixelPalette palette = distinct_palette();
    // 1930 x 1450: scale 3 with margins of 5 columns and 5 rows.
    const PixelLayout layout { 1930, 1450, 1930 * 4, 4 };
    std::vector<std::uint8_t> block(static_cast<std::size_t>(layout.pitch * layout.height));
    scale_into(screen, palette, block.data(), layout, place_image(layout.width, layout.height));
    // Rows of the image's top-left corner, one character a window pixel:
    // B colour 9, Y colour 14, W colour 15, . colour 0.
    const char* expected[] = {
        "..........",
        "..........",
        "..........",
        "..........",
        "..........",
        ".....BBBYY",
        ".....BBBYY",
        ".....BBBYY",
        ".....WWW..",
    };
    for (int y = 0; y < 9; ++y) {
        std::string row;
        for (int x = 0; x < 10; ++x) {
            const std::uint32_t value = read_pixel(block, layout, x, y);
            row.push_back(value == palette[9] ? 'B'
                    : value == palette[14]    ? 'Y'
                    : value == palette[15]    ? 'W'
                    : value == palette[0]     ? '.'
                                              : '?');
        }
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }
}

} // namespace
} // namespace lsq::platform
