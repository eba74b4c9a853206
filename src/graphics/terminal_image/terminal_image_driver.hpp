// Shows the graphics screen as an image in the terminal itself, for runs
// without a window system (over SSH, say): with the kitty graphics protocol
// when the terminal answers its query, with sixel graphics when its device
// attributes list them. The image takes the alternate screen, so the report
// is back as it was when graphics close.
#pragma once

#include "graphics/graphics_driver.hpp"
#include "terminal/terminal.hpp"

#include <memory>

namespace lsq::platform {

// The driver asks, draws on and waits with the terminal given.
std::unique_ptr<GraphicsDriver> make_terminal_image_driver(Terminal& console);

} // namespace lsq::platform
