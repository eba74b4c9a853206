// Drawing on the framebuffer: the current colour and line style, lines,
// single pixels and text in the 8 x 8 font. Everything is clipped at the
// screen's edges; the framebuffer itself only stores.
#pragma once

#include "graphics/framebuffer.hpp"

#include <cstdint>
#include <string_view>

namespace lsq::platform {

// Line styles: solid, three fixed dash patterns and one the caller gives.
enum LineStyle : int {
    line_solid = 0,
    line_dotted = 1,
    line_centre = 2,
    line_dashed = 3,
    line_user = 4,
};

// Line thicknesses: one pixel or three.
constexpr int line_thin = 1;
constexpr int line_thick = 3;

class Painter {
public:
    explicit Painter(Framebuffer& screen)
        : screen_(screen)
    {
    }

    // Back to the start-up state: colour 15, solid lines one pixel wide.
    void reset();

    // Colour numbers keep their low four bits, as the screen has 16 colours.
    void set_colour(int colour);
    [[nodiscard]] std::uint8_t colour() const { return colour_; }
    // An unknown style draws solid; a thickness other than 3 draws thin.
    // The pattern counts only for the user style: bit 15 is the first pixel.
    void set_line_style(int style, unsigned pattern, int thickness);

    // Both end points belong to the line, and a line covers the same pixels
    // whichever end it is drawn from.
    void draw_line(int x1, int y1, int x2, int y2);
    // Sets one pixel in the given colour, leaving the current colour alone.
    void put_pixel(int x, int y, int colour);
    // The top-left corner of the first character cell at (x, y), each next
    // character eight pixels to the right; only the glyphs' set pixels are
    // drawn, in the current colour.
    void draw_text(int x, int y, std::string_view text);

private:
    void draw_thin_line(int x1, int y1, int x2, int y2);
    // The pixel at distance `along` from the line's start, if the pattern
    // sets it there.
    void plot_line_pixel(int x, int y, int along);
    void plot(int x, int y, std::uint8_t colour);

    Framebuffer& screen_;
    std::uint8_t colour_ = 15;
    std::uint16_t pattern_ = 0xFFFF;
    int thickness_ = line_thin;
};

} // namespace lsq::platform
