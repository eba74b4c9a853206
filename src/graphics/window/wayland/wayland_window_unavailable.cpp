// The stand-in for a build without the Wayland window (-DLSQ_WINDOW=OFF, the
// web page): the fallback alone, nullptr where there is none either.
#include "graphics/window/wayland/wayland_window_driver.hpp"

namespace lsq::platform {

std::unique_ptr<GraphicsDriver> make_wayland_window_driver(
    Terminal& /*console*/, std::unique_ptr<GraphicsDriver> fallback)
{
    return fallback;
}

} // namespace lsq::platform
