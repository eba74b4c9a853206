// The lost display's message and the run's end, through the terminal's one
// way out.
#include "graphics/window/display_lost.hpp"

#include "terminal/terminal.hpp"

#include <string_view>

namespace lsq::platform {
namespace {

constexpr std::string_view display_lost_message = "The plot window's display was lost.";

} // namespace

void end_with_display_lost(Terminal& console, bool line_open)
{
    if (line_open) {
        console.end_line();
    }
    console.end_run(display_lost_message, 1);
}

} // namespace lsq::platform
