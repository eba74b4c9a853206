// The plot through a terminal multiplexer: tmux answers the queries itself
// and draws its panes from its own grid, but where its user allows it, it
// passes a wrapped sequence on to the terminal outside, whose answers come
// back as the pane's input. The terminal outside is asked what it can show
// and where its cursor is, which against the pane's own cursor places the
// pane on its screen; every image sequence is then wrapped, with the
// cursor's absolute position in each piece.
#pragma once

#include "graphics/terminal_image/terminal_image_detection.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lsq::platform {

enum class Multiplexer { none, tmux, screen };

// The multiplexer the replies to identity_request() name: tmux by its
// secondary device attributes (84) or its XTVERSION, GNU screen by its
// secondary device attributes (83).
Multiplexer multiplexer_in(std::string_view identity_replies);

// GNU screen passes on a DCS of fewer bytes than this, and cuts a longer one.
constexpr std::size_t screen_piece_limit = 768;

// The cell of the outer screen where the pane's first cell is, 1-based.
struct PaneOrigin {
    int row = 1;
    int column = 1;
    friend bool operator==(const PaneOrigin&, const PaneOrigin&) = default;
};

// The sequence as the multiplexer passes it to the terminal outside: tmux's
// DCS "tmux;" with every ESC inside doubled, GNU screen's plain DCS in
// pieces that stay under its limit. With a position, the cursor goes there
// first, in every piece: the terminal outside has its own cursor, which is
// not the pane's, and the multiplexer may move it between two pieces.
std::string wrapped(
    std::string_view sequence, Multiplexer multiplexer, std::optional<PaneOrigin> position = std::nullopt);

// The question to the terminal outside: the pane's cursor position, which
// the multiplexer answers, then wrapped the kitty graphics query, the sixel
// colour registers and canvas, the outer cursor's position, and last, in a
// wrap of its own, primary device attributes, whose answer ends the replies.
// Nothing in it is a plain string sequence, which would become the pane's
// title.
std::string outer_request(Multiplexer multiplexer);

// The question that tells how many terminals are attached: primary device
// attributes, wrapped, which each of them answers.
std::string attached_request(Multiplexer multiplexer);

// The answers to primary device attributes among the replies.
int attributes_answers(std::string_view replies);

// What the terminal outside answered.
struct OuterAnswers {
    // Its primary device attributes came: the multiplexer passes sequences on.
    bool answered = false;
    // More than one terminal answered (two clients attached): the image
    // would show on both, at a place known for neither.
    bool several = false;
    // Kitty graphics and sixel, as outside a multiplexer.
    ImageCapabilities capabilities;
    // The sixel canvas and colour registers; the sizes are the pane's.
    TerminalGeometry geometry;
    // Where the pane is, once both cursor positions came.
    std::optional<PaneOrigin> origin;
};

// Reads the replies to outer_request(): the first cursor position report is
// the pane's, which the multiplexer answers at once, the next the outer
// terminal's.
OuterAnswers parse_outer_replies(std::string_view replies);

// What makes the multiplexer draw the pane anew from its grid once the
// image's alternate screen is left, so that a sixel image's cells are taken
// back: tmux does that by itself, GNU screen (whose alternate screen is off
// unless its user turns it on) at xterm's request to refresh the window.
std::string redraw_request(Multiplexer multiplexer);

// The driver's output for the terminal outside: every string sequence in it
// (the sixel's DCS, kitty's APC) wrapped with the cursor at the pane's
// origin, everything else left for the multiplexer, in the same order.
std::string passed_through(std::string_view output, Multiplexer multiplexer, PaneOrigin origin);

} // namespace lsq::platform
