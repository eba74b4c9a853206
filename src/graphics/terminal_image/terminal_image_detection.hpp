// Finding out whether the terminal can show images, by asking it: the kitty
// graphics protocol and sixel graphics both announce themselves in replies to
// queries, and the answer to a primary device attributes request, which every
// terminal of interest sends last, tells that no further reply will come.
#pragma once

#include "graphics/framebuffer.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lsq::platform {

// The id the kitty graphics query uses, so its reply can be told apart.
constexpr int kitty_query_image_id = 7311;

struct ImageCapabilities {
    bool attributes_answered = false; // the primary device attributes arrived
    bool kitty_graphics = false; // the kitty query was answered OK before them
    bool sixel = false; // the device attributes list 4
    bool multiplexer = false; // tmux or GNU screen answered for the terminal
    // (by their secondary device attributes, or tmux by its name)
};

// The first query, only questions a multiplexer answers for itself:
// secondary device attributes, the terminal's name and version (XTVERSION),
// then primary device attributes. tmux answers the first with 84 and names
// itself in the second, GNU screen answers the first with 83; both take any
// string sequence, such as the kitty graphics query, for the title of the
// user's pane or for their status line, so they are known before one is sent.
std::string identity_request();

// The second query, for a terminal that is no multiplexer: save the cursor,
// the kitty graphics query, restore the cursor, erase what a terminal that
// does not know the query may have printed, then primary device attributes.
std::string capability_request();

// True once the replies hold a complete primary device attributes answer.
bool capability_replies_complete(std::string_view replies);

// Reads what the replies say; bytes that are no reply (typed keys, other
// answers, a sequence cut short) are skipped.
ImageCapabilities parse_capability_replies(std::string_view replies);

// What a terminal tells about its size and sixel canvas; zero where unknown.
struct TerminalGeometry {
    int pixel_width = 0; // the text area in pixels (CSI 14 t)
    int pixel_height = 0;
    int rows = 0; // the text area in cells (CSI 18 t)
    int columns = 0;
    int sixel_width = 0; // the sixel canvas (XTSMGRAPHICS)
    int sixel_height = 0;
    int colour_registers = 0;
};

// No terminal is larger: a size beyond these, like one of zero or less, is
// unknown. A reply or a window size of 65535 would otherwise size the image.
constexpr int largest_pixels = 16384;
constexpr int largest_cells = 4096;

// The geometry with every size that cannot be a terminal's made unknown.
TerminalGeometry plausible(TerminalGeometry geometry);

// The second query, sent only once the kind of image is known: the text area
// in pixels and cells, for sixel the colour registers and canvas, then primary
// device attributes again.
std::string geometry_request(bool sixel);

TerminalGeometry parse_geometry_replies(std::string_view replies);

// The largest whole-number scale sent: 2560 x 1920 fits a 4K screen, and a
// larger image would cost time and memory to show nothing more.
constexpr int largest_scale = 4;
// The smallest reduced image, a quarter of the screen each way: the axes,
// the curve and the five points still stand apart there, though the digits
// no longer read. An area smaller than that (under 160 x 120 pixels above
// the cursor's row) shows the top-left part of an image of this size, and a
// terminal of one text row none at all; the run goes on as anywhere else,
// so that Enter still brings the report back and the run ends with 0, and a
// terminal made larger meanwhile gets the plot at its new size. Failing the
// start instead would end the run with the graphics error, which a terminal
// that shows images should not.
constexpr int smallest_reduced_width = 160;
constexpr int smallest_reduced_height = 120;

// Where the image goes: at the top-left, as large as fits above the last text
// row (which keeps the cursor, so nothing ever scrolls the image away). Where
// the screen fits at 1 or more it is enlarged a whole number of times, pixel
// for pixel; where it does not, the whole screen is reduced to the largest
// size that fits, with its aspect kept.
struct ImageLayout {
    int scale = 1; // the enlargement; 1 when reduced
    int width = 0; // the image in terminal pixels, clipped to the area
    int height = 0;
    int cursor_row = 0; // 1-based text row below the image
    int image_width = Framebuffer::width; // the whole image, before clipping
    int image_height = Framebuffer::height;

    [[nodiscard]] bool reduced() const { return image_width < Framebuffer::width; }
    friend bool operator==(const ImageLayout&, const ImageLayout&) = default;
};

// The geometry as the replies and the window size ioctl gave it; without a
// pixel size the area is taken to be 640 x 480. An enlarged image is
// enlarged scale_limit times at most.
ImageLayout image_layout(const TerminalGeometry& geometry, bool sixel, int scale_limit = largest_scale);

} // namespace lsq::platform
