// The Wayland window's own frame, where the compositor draws none (weston,
// GNOME): a title bar above the plot with the title in the screen's font and
// a close button, what a pointer does on it, the pointer's arrow, and the window's pixels, the bar
// and the plot below it, as a buffer holds them. The bar never covers the
// plot: the window is the bar's height taller, and the plot is placed in
// what is left, exact at every scale.
#pragma once

#include "graphics/framebuffer.hpp"
#include "graphics/window/window_image.hpp"

#include <cstdint>

namespace lsq::platform {

// The bar's height and its close button's width, in surface units; drawn at
// the buffer's scale like the plot.
constexpr int title_bar_height = 24;
constexpr int close_button_width = 32;
// The title's glyphs, each font pixel this many surface units square.
constexpr int title_glyph_scale = 2;
constexpr int title_left = 8;
constexpr const char* window_title = "lsqplot";

// The size, in surface units, that a window opens at in an area this large
// at the scale: the plot at the largest whole scale (counted in buffer
// pixels) that the area holds below the bar where there is one, or reduced
// where it holds less than the screen, and the bar on top.
[[nodiscard]] OpeningSize framed_opening_size(
    int area_width, int area_height, int scale, bool with_title_bar);

enum class TitleBarPart { outside, title, close };

// Where a point of the surface (in surface units, as the pointer gives it)
// falls in a window of this width that has the bar.
[[nodiscard]] TitleBarPart title_bar_part(double x, double y, int window_width);

// Fills a whole buffer of width x height pixels of XRGB8888, at the scale
// it is drawn at: the bar in its top rows where there is one, and below it
// the screen at the largest whole scale the rest holds (or reduced where
// the rest is smaller than the screen), colour 0 around it.
void draw_window_frame(
    const Framebuffer& screen, std::uint32_t* pixels, int width, int height, int scale, bool with_title_bar);

// The pointer's arrow over the window, which a compositor shows only as
// the window sets it: its size in surface units, its tip the hot spot at
// the top-left corner.
constexpr int arrow_width = 11;
constexpr int arrow_height = 17;
// Fills arrow_width x arrow_height surface units at the scale with the
// arrow as ARGB8888: black outline, white inside, transparent around.
void draw_pointer_arrow(std::uint32_t* pixels, int scale);

// The pointer on the bar: a press on the title moves the window; a press
// on the close button and its release there close it, as the compositor's
// own close does.
class TitleBarPointer {
public:
    enum class Action { none, move, close };
    void entered() { inside_ = true; }
    void moved(double x, double y)
    {
        x_ = x;
        y_ = y;
    }
    void left()
    {
        inside_ = false;
        close_pressed_ = false;
    }
    // A press or release of the primary button in a window of this width.
    Action button(bool pressed, int window_width);

private:
    bool inside_ = false;
    double x_ = 0;
    double y_ = 0;
    bool close_pressed_ = false;
};

} // namespace lsq::platform
