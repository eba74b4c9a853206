// The graphics screen in a window of the desktop. Which library draws the
// window is the home's choice: this is what graphics detection asks for,
// whichever driver the build has.
#pragma once

#include "graphics/graphics_driver.hpp"

#include <memory>

namespace lsq::platform {

class Terminal;

struct WindowDriverOptions {
    // Use a stand-in for a display that needs none (SDL's offscreen video
    // driver) and accept it as a window: for tests only. Otherwise only a
    // real window system counts.
    bool offscreen = false;
};

// The window driver, or nullptr when the program was built without one.
// While open, the window takes part in the console's waits for Enter.
std::unique_ptr<GraphicsDriver> make_window_driver(Terminal& console, WindowDriverOptions options = {});

} // namespace lsq::platform
