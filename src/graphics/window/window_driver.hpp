// The graphics screen in a window of the desktop, on a system whose list of
// drivers names a single window (Windows' GDI window): what that list asks
// for. The POSIX systems' windows have factories of their own, one per
// window system (xcb/xcb_window.hpp, wayland/wayland_window_driver.hpp).
#pragma once

#include "graphics/graphics_driver.hpp"

#include <memory>

namespace lsq::platform {

class Terminal;

// The window driver. While open, the window takes part in the console's
// waits for Enter.
std::unique_ptr<GraphicsDriver> make_window_driver(Terminal& console);

} // namespace lsq::platform
