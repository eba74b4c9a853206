// The drivers that the graphics library tries at its start on the POSIX
// systems and in the web page, as graphics/windows/ has Windows' own: the
// one place that knows every driver of these systems, so that the library
// itself names none of them.
#include "graphics/graphics_drivers.hpp"

#include "graphics/terminal_image/terminal_image_driver.hpp"
#include "graphics/window/wayland/wayland_window_driver.hpp"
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
// graphics.
std::vector<std::unique_ptr<GraphicsDriver>> default_graphics_drivers(Terminal& console)
{
    std::vector<std::unique_ptr<GraphicsDriver>> drivers;
    const auto add = [&drivers](std::unique_ptr<GraphicsDriver> driver) {
        if (driver) {
            drivers.push_back(std::move(driver));
        }
    };
    // X's window where DISPLAY names a server and libxcb loads, then the
    // Wayland window where WAYLAND_DISPLAY names a compositor; where neither
    // opens, the image inside the terminal.
    add(make_x11_window_driver(console));
    if (environment_names("WAYLAND_DISPLAY")) {
        add(make_wayland_window_driver(console));
    }
    add(make_terminal_image_driver(console));
    return drivers;
}

} // namespace lsq::platform
