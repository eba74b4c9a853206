// Built without a window (LSQ_WINDOW off, or the web page): no X11 window
// driver of the program's own; detection goes on to the next driver.
#include "graphics/window/xcb/xcb_window.hpp"

namespace lsq::platform {

std::unique_ptr<GraphicsDriver> make_x11_window_driver(Terminal& /*console*/)
{
    return nullptr;
}

} // namespace lsq::platform
