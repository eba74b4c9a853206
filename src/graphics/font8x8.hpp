// The graphics screen's one font: 8 x 8 pixel cells for the printable ASCII
// characters 32 to 126. A glyph keeps to the cell's first seven rows (only
// the descenders of g, j, p, q and y use the eighth) and, but for the widest
// signs, to columns 1 to 5, so that characters side by side stay apart.
#pragma once

#include <array>
#include <cstdint>

namespace lsq::platform {

// One row a byte, top row first; the leftmost column is the highest bit.
using Glyph = std::array<std::uint8_t, 8>;

constexpr int glyph_size = 8;
constexpr unsigned char first_glyph = 32;
constexpr unsigned char last_glyph = 126;

// The glyph of a character; characters outside 32 to 126 have an empty one.
const Glyph& font8x8_glyph(unsigned char character);

} // namespace lsq::platform
