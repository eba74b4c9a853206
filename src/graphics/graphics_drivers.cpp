// The drivers that the graphics library tries at its start: the one place
// that knows every driver, so that the library itself names none of them.
#include "graphics/graphics_drivers.hpp"

#include "graphics/terminal_image/terminal_image_driver.hpp"
#include "graphics/window/window_driver.hpp"

namespace lsq::platform {

// Each way to show the screen adds itself here in the order detection
// should try it: a window where there is a window system, then an image
// inside a terminal that can show one. The list is built at the first start
// of graphics.
std::vector<std::unique_ptr<GraphicsDriver>> default_graphics_drivers(Terminal& console)
{
    std::vector<std::unique_ptr<GraphicsDriver>> drivers;
    if (auto window = make_window_driver(console)) {
        drivers.push_back(std::move(window));
    }
    drivers.push_back(make_terminal_image_driver(console));
    return drivers;
}

} // namespace lsq::platform
