// Without SDL's headers the program has no window driver; detection goes on
// to the next one.
#include "graphics/window/window_driver.hpp"

#ifndef LSQ_HAVE_SDL2

namespace lsq::platform {

std::unique_ptr<GraphicsDriver> make_window_driver(Terminal& /*console*/, WindowDriverOptions /*options*/)
{
    return nullptr;
}

} // namespace lsq::platform

#endif
