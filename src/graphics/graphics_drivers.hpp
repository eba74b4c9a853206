// The drivers that detection tries, best first.
#pragma once

#include "graphics/graphics_driver.hpp"

#include <memory>
#include <vector>

namespace lsq::platform {

std::vector<std::unique_ptr<GraphicsDriver>> default_graphics_drivers();

} // namespace lsq::platform
