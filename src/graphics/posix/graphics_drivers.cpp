// The drivers that the graphics library tries at its start on the POSIX
// systems and in the web page, as graphics/windows/ has Windows' own: the
// one place that knows every driver of these systems, so that the library
// itself names none of them.
#include "graphics/graphics_drivers.hpp"

#include "graphics/terminal_image/terminal_image_driver.hpp"
#include "graphics/window/window_driver.hpp"
#include "graphics/window/xcb/xcb_window.hpp"

#include <cstdlib>

namespace lsq::platform {
namespace {

bool environment_names(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

} // namespace

// Each way to show the screen adds itself here in the order detection
// should try it: a window where there is a window system, then an image
// inside a terminal that can show one. A driver that the build left out
// gives nullptr and is not listed. The list is built at the first start of
// graphics. On X the window is XCB's; SDL's is there for Wayland, for X
// where libxcb cannot be loaded, and wherever the user's SDL_VIDEODRIVER
// asks for SDL's window systems in an order of the user's own.
std::vector<std::unique_ptr<GraphicsDriver>> default_graphics_drivers(Terminal& console)
{
    std::vector<std::unique_ptr<GraphicsDriver>> drivers;
    const auto add = [&drivers](std::unique_ptr<GraphicsDriver> driver) {
        if (driver) {
            drivers.push_back(std::move(driver));
        }
    };
    auto x11_window = environment_names("SDL_VIDEODRIVER") ? nullptr : make_x11_window_driver(console);
    const bool sdl_wanted = x11_window == nullptr || environment_names("WAYLAND_DISPLAY");
    add(std::move(x11_window));
    if (sdl_wanted) {
        add(make_window_driver(console));
    }
    add(make_terminal_image_driver(console));
    return drivers;
}

} // namespace lsq::platform
