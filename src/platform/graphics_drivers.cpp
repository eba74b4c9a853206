#include "platform/graphics_drivers.hpp"

#include "platform/sdl_window_driver.hpp"

namespace lsq::platform {

// Each way to show the screen adds itself here in the order detection
// should try it: a window where there is a window system. The list is
// built at the first start of graphics.
std::vector<std::unique_ptr<GraphicsDriver>> default_graphics_drivers()
{
    std::vector<std::unique_ptr<GraphicsDriver>> drivers;
    if (auto window = make_window_driver()) {
        drivers.push_back(std::move(window));
    }
    return drivers;
}

} // namespace lsq::platform
