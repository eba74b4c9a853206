// The drivers that the graphics library tries at its start: the one place
// that knows every driver, so that the library itself names none of them.
#include "graphics/graphics_drivers.hpp"

#include "graphics/terminal_image/terminal_image_driver.hpp"
#include "graphics/window/window_driver.hpp"
#include "graphics/window/xcb/xcb_window.hpp"

#include <cstdlib>

namespace lsq::platform {

// Each way to show the screen adds itself here in the order detection
// should try it: a window where there is a window system, then an image
// inside a terminal that can show one. The list is built at the first start
// of graphics. On X the window is XCB's; SDL's is there for Wayland, and for
// X where libxcb cannot be loaded.
std::vector<std::unique_ptr<GraphicsDriver>> default_graphics_drivers(Terminal& console)
{
    std::vector<std::unique_ptr<GraphicsDriver>> drivers;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    auto x11_window = make_x11_window_driver(console);
    const bool sdl_wanted = x11_window == nullptr || (wayland != nullptr && *wayland != '\0');
    if (x11_window) {
        drivers.push_back(std::move(x11_window));
    }
    if (auto window = sdl_wanted ? make_window_driver(console) : nullptr) {
        drivers.push_back(std::move(window));
    }
    drivers.push_back(make_terminal_image_driver(console));
    return drivers;
}

} // namespace lsq::platform
