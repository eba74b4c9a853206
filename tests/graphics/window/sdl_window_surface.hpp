// What a window's surface holds, read back through SDL: the pixels the
// window driver has put there, as the window library will show them.
#pragma once

#include "graphics/rgb_image.hpp"

struct SDL_Window;

namespace lsq::test {

// Empty for no window, or when the surface cannot be read.
RgbImage read_window_surface(SDL_Window* window);

} // namespace lsq::test
