// Without XCB's headers the program has no X11 window driver of its own;
// detection goes on to the next one.
#include "graphics/window/xcb/xcb_window.hpp"

#ifndef LSQ_HAVE_XCB

namespace lsq::platform {

std::unique_ptr<GraphicsDriver> make_x11_window_driver(Terminal& /*console*/)
{
    return nullptr;
}

} // namespace lsq::platform

#endif
