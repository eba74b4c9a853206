// A test screen that puts every colour next to every other, long runs of one
// colour beside single pixels, and marks on the last row and column, so an
// encoder's runs, bands and edges all show in a comparison.
#pragma once

#include "graphics/framebuffer.hpp"

#include <memory>

namespace lsq::platform::testing_screen {

inline std::unique_ptr<Framebuffer> make()
{
    auto screen = std::make_unique<Framebuffer>();
    for (int row = 0; row < Framebuffer::height; ++row) {
        for (int column = 0; column < Framebuffer::width; ++column) {
            int colour = 0;
            if (row % 50 == 7 || column == 100) {
                colour = 15; // long runs
            } else if (row > 300 && row < 340 && column > 200 && column < 260) {
                colour = (column * 7 + row * 13 + (column * row) % 5) % 16; // noise
            } else if (row == column / 2) {
                colour = 9; // a slope across the bands
            }
            screen->set(column, row, static_cast<std::uint8_t>(colour));
        }
    }
    screen->set(639, 0, 14);
    screen->set(0, 479, 12);
    screen->set(639, 479, 10);
    return screen;
}

} // namespace lsq::platform::testing_screen
