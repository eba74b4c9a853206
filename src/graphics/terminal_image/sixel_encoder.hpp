// The graphics screen as a sixel image: the palette as colour registers, then
// bands six pixels high, each band one run-length encoded line of sixels per
// colour that occurs in it.
#pragma once

#include "graphics/framebuffer.hpp"

#include <array>
#include <string>

namespace lsq::platform {

// The top-left width x height pixels of the screen enlarged scale times (each
// screen pixel a scale x scale square), as one DCS sequence.
std::string encode_sixel(const Framebuffer& screen, const std::array<Rgb, Framebuffer::colours>& palette,
                         int scale, int width, int height);

} // namespace lsq::platform
