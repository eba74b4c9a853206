// The plot's window on an X server through XCB, for the list of drivers.
#pragma once

#include "graphics/graphics_driver.hpp"

#include <memory>

namespace lsq::platform {

class Terminal;

// The X11 window driver where DISPLAY names a server and libxcb loads;
// nullptr otherwise, and where the program was built without it.
std::unique_ptr<GraphicsDriver> make_x11_window_driver(Terminal& console);

} // namespace lsq::platform
