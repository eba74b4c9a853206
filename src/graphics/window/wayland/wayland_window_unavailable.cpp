// The stand-in for a build without the Wayland window (-DLSQ_WINDOW=OFF, the
// web page): no window, and detection goes on to the next driver.
#include "graphics/window/wayland/wayland_window_driver.hpp"

namespace lsq::platform {

std::unique_ptr<GraphicsDriver> make_wayland_window_driver(Terminal& /*console*/)
{
    return nullptr;
}

} // namespace lsq::platform
