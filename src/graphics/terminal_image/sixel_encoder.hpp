// The graphics screen as a sixel image: the colours as colour registers, then
// bands six pixels high, each band one run-length encoded line of sixels per
// colour that occurs in it.
#pragma once

#include "graphics/downscaler.hpp"
#include "graphics/framebuffer.hpp"
#include "graphics/terminal_image/image_encoder.hpp"

#include <array>
#include <memory>
#include <string>

namespace lsq::platform {

// The top-left width x height pixels of the screen enlarged scale times (each
// screen pixel a scale x scale square), as one DCS sequence.
std::string encode_sixel(const Framebuffer& screen, const std::array<Rgb, Framebuffer::colours>& palette,
    int scale, int width, int height);

// A reduced screen as one DCS sequence. Where the terminal has the colour
// registers, its colours go into the finest cube of levels that they hold
// beside the 16 colours (which keep registers of their own, so what was not
// reduced stays exact); with fewer, each pixel takes the nearest of the 16.
std::string encode_sixel(
    const ReducedImage& image, const std::array<Rgb, Framebuffer::colours>& palette, int colour_registers);

// The levels per channel of that cube, at most 16; below 3 there is none.
int colour_cube_levels(int colour_registers);

// The format for the terminal image driver: offered where the primary
// device attributes list sixel graphics, refused by a terminal with fewer
// colour registers than the screen has colours.
std::unique_ptr<ImageEncoder> make_sixel_image_encoder();

} // namespace lsq::platform
