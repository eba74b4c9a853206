// A terminal that shows images, played on the master side of a program's
// pseudo-terminal: each of the program's questions that reaches the screen
// is answered as such a terminal answers it.
#pragma once

#include "support/pty_session.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lsq::testing {

struct ImageTerminal {
    bool kitty = true; // answers the kitty graphics query OK
    bool sixel = false; // lists sixel among its device attributes
    // The text area in pixels, as CSI 14 t reports it; the rows and columns
    // are the pseudo-terminal's own.
    int pixel_width = 700;
    int pixel_height = 500;
};

// Answers every question found on the screen from `from` on, in the order
// they came, until `until` is on the screen too: the screen offset right
// behind it, or nothing when it did not come in time.
std::optional<std::size_t> answer_until(PtySession& session, const ImageTerminal& terminal, std::size_t from,
    std::string_view until, std::chrono::milliseconds timeout);

} // namespace lsq::testing
