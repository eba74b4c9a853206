#include "platform/graphics_drivers.hpp"

namespace lsq::platform {

// Each way to show the screen adds itself here in the order detection
// should try it. The list is built at the first start of graphics.
std::vector<std::unique_ptr<GraphicsDriver>> default_graphics_drivers()
{
    std::vector<std::unique_ptr<GraphicsDriver>> drivers;
    return drivers;
}

} // namespace lsq::platform
