// The font's glyphs and the text drawn with them: margins that keep
// neighbouring cells apart, one cell per character, only set pixels drawn,
// and clipping at the screen's edges.
#include "graphics/font8x8.hpp"

#include "graphics/canvas.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string_view>

namespace lsq::platform {
namespace {

using test::blank;
using test::Canvas;
using test::picture_like;
using test::PixelArt;
using test::set_pixels;

// Columns 0, 6 and 7 stay clear, and so does row 7 but for the descenders of
// g, j, p, q and y, so that neighbouring cells never touch; every printable
// character but the space shows something, and no two characters look alike.
TEST(Font8x8, EveryGlyphKeepsItsMarginsAndIsDistinct)
{
    std::set<Glyph> seen;
    for (int character = first_glyph; character <= last_glyph; ++character) {
        const Glyph& glyph = font8x8_glyph(static_cast<unsigned char>(character));
        SCOPED_TRACE(testing::Message() << "character '" << static_cast<char>(character) << "'");
        const bool descends
            = std::string_view("gjpqy").find(static_cast<char>(character)) != std::string_view::npos;
        EXPECT_EQ(glyph[7] != 0, descends);
        int pixels = 0;
        for (const std::uint8_t row : glyph) {
            EXPECT_EQ(row & 0x83, 0) << "a pixel in column 0, 6 or 7";
            pixels += std::popcount(row);
        }
        EXPECT_EQ(pixels == 0, character == ' ');
        EXPECT_TRUE(seen.insert(glyph).second) << "looks like an earlier character";
    }
    for (const int character : { 0, 31, 127, 0x80, 0xA0, 0xFF }) {
        EXPECT_EQ(font8x8_glyph(static_cast<unsigned char>(character)), Glyph {}) << character;
    }
}

// The first cell's top-left corner is the given point; glyphs read from left
// to right and from top to bottom.
TEST(Font8x8, TextStartsAtItsPointAndAdvancesACellPerCharacter)
{
    Canvas canvas;
    canvas.painter.draw_text(1, 1, "2(");
    const PixelArt expected {
        ".................",
        "...###.......#...",
        "..#...#.....#....",
        "......#....#.....",
        ".....#.....#.....",
        "....#......#.....",
        "...#........#....",
        "..#####......#...",
        ".................",
    };
    EXPECT_EQ(picture_like(*canvas.screen, 0, 0, expected), expected);
    EXPECT_EQ(set_pixels(*canvas.screen), set_pixels(expected));
}

TEST(Font8x8, OnlySetPixelsAreDrawnInTheCurrentColour)
{
    Canvas canvas;
    canvas.painter.set_colour(4);
    for (int row = 0; row < 8; ++row) {
        canvas.painter.draw_line(0, row, 7, row);
    }
    canvas.painter.set_colour(14);
    canvas.painter.draw_text(0, 0, "-");
    EXPECT_EQ(canvas.screen->at(0, 0), 4);
    EXPECT_EQ(canvas.screen->at(1, 3), 14);
    EXPECT_EQ(canvas.screen->at(0, 3), 4);
    EXPECT_EQ(canvas.screen->at(6, 3), 4);
}

TEST(Font8x8, CharactersWithoutAGlyphStillTakeTheirCell)
{
    Canvas with_gap;
    with_gap.painter.draw_text(0, 0,
        "\x01\x80"
        "A");
    Canvas plain;
    plain.painter.draw_text(16, 0, "A");
    const PixelArt region = blank(32, 8);
    EXPECT_EQ(picture_like(*with_gap.screen, 0, 0, region), picture_like(*plain.screen, 0, 0, region));
    EXPECT_GT(set_pixels(*plain.screen), 0);
}

// A cell that leaves the screen on the right must not reappear on the left
// of the next row, nor one above the top at the bottom.
TEST(Font8x8, TextIsClippedAtTheScreensEdges)
{
    Canvas canvas;
    canvas.painter.draw_text(636, 0, "HH");
    canvas.painter.draw_text(-3, 476, "H");
    canvas.painter.draw_text(300, -4, "H");
    const PixelArt right { ".#..", ".#..", ".#..", ".###", ".#..", ".#..", ".#..", "...." };
    const PixelArt bottom_left { "..#.", "..#.", "..#.", "###." };
    const PixelArt top { ".#...#..", ".#...#..", ".#...#..", "........" };
    EXPECT_EQ(picture_like(*canvas.screen, 636, 0, right), right);
    EXPECT_EQ(picture_like(*canvas.screen, 0, 476, bottom_left), bottom_left);
    EXPECT_EQ(picture_like(*canvas.screen, 300, 0, top), top);
    EXPECT_EQ(set_pixels(*canvas.screen), set_pixels(right) + set_pixels(bottom_left) + set_pixels(top));
}

} // namespace
} // namespace lsq::platform
