// The drivers that detection tries, best first.
#pragma once

#include "graphics/graphics_driver.hpp"

#include <memory>
#include <vector>

namespace lsq::platform {

class Terminal;

// Each driver shows the screen on, or waits together with, the terminal given.
std::vector<std::unique_ptr<GraphicsDriver>> default_graphics_drivers(Terminal& console);

} // namespace lsq::platform
