// On Windows the plot has a window of its own, drawn with GDI: the console
// shows no images, so there is no driver to fall back on, and where no
// window can be made graphics do not start.
#include "graphics/graphics_drivers.hpp"

#include "graphics/window/window_driver.hpp"

namespace lsq::platform {

std::vector<std::unique_ptr<GraphicsDriver>> default_graphics_drivers(Terminal& console)
{
    std::vector<std::unique_ptr<GraphicsDriver>> drivers;
    drivers.push_back(make_window_driver(console));
    return drivers;
}

} // namespace lsq::platform
