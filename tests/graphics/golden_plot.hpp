// The plot's golden screen, tests/data/plot.pixels: a line "column row
// colour" for every pixel that is not colour 0, comment lines after '#'.
#pragma once

#include "graphics/framebuffer.hpp"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace lsq::test {

inline platform::Framebuffer golden_plot()
{
    platform::Framebuffer screen;
    std::ifstream golden(LSQ_TEST_DATA "/plot.pixels");
    std::string line;
    while (std::getline(golden, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        int column = 0;
        int row = 0;
        int colour = 0;
        if (fields >> column >> row >> colour && platform::Framebuffer::contains(column, row)) {
            screen.set(column, row, static_cast<std::uint8_t>(colour));
        }
    }
    return screen;
}

} // namespace lsq::test
