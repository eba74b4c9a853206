// The window driver of a build without one (configured with
// -DLSQ_WINDOW=OFF, and the web page's): there is no window, and detection
// goes on to the next driver. cmake/Sources.cmake takes this file in place
// of a window driver's.
#include "graphics/window/window_driver.hpp"

namespace lsq::platform {

std::unique_ptr<GraphicsDriver> make_window_driver(Terminal& /*console*/, WindowDriverOptions /*options*/)
{
    return nullptr;
}

} // namespace lsq::platform
