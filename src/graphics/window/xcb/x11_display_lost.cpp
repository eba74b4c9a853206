// The lost display's message and the run's end.
#include "graphics/window/xcb/x11_display_lost.hpp"

#include "runtime/fault.hpp"
#include "terminal/terminal.hpp"

#include <cstdlib>
#include <string_view>

namespace lsq::platform {
namespace {

constexpr std::string_view display_lost_message = "The plot window's display was lost.";

} // namespace

void end_with_x11_display_lost(Terminal& console, bool line_open)
{
    if (line_open) {
        console.end_line();
    }
    console.write_text(display_lost_message);
    console.end_line();
    // _Exit runs no destructors or atexit handlers, so the console is restored and the exit
    // cleanup called explicitly first. The message comes before both, on a line of its own.
    console.restore();
    run_exit_cleanup();
    std::_Exit(1);
}

} // namespace lsq::platform
