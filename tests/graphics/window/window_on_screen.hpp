// What an X server's screen shows of a window: the part of the screen that
// the window's inside covers, so that whatever lies off the screen counts
// as unseen, as it is for the person in front of it.
#pragma once

#include "graphics/rgb_image.hpp"
#include "graphics/x_screenshot.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace lsq::test {

// The window's visible part on the display, or an empty image where it
// cannot be told (the window gone, or wholly off the screen).
inline RgbImage visible_part(const std::string& display, unsigned long window)
{
    std::string geometry;
    const std::string command
        = "DISPLAY=" + display + " xwininfo -id " + std::to_string(window) + " 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r"); pipe != nullptr) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            geometry += buffer;
        }
        pclose(pipe);
    }
    const auto field = [&geometry](const std::string& name, int& value) {
        const std::size_t at = geometry.find(name);
        return at != std::string::npos && std::sscanf(geometry.c_str() + at + name.size(), "%d", &value) == 1;
    };
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    if (!field("Absolute upper-left X:", left) || !field("Absolute upper-left Y:", top)
        || !field("Width:", width) || !field("Height:", height)) {
        return {};
    }
    const RgbImage screen = x_screenshot(display, "root");
    const int from_x = std::max(left, 0);
    const int from_y = std::max(top, 0);
    const int to_x = std::min(left + width, screen.width);
    const int to_y = std::min(top + height, screen.height);
    RgbImage part;
    if (screen.empty() || to_x <= from_x || to_y <= from_y) {
        return part;
    }
    part.width = to_x - from_x;
    part.height = to_y - from_y;
    for (int y = from_y; y < to_y; ++y) {
        for (int x = from_x; x < to_x; ++x) {
            part.pixels.push_back(screen.at(x, y));
        }
    }
    return part;
}

} // namespace lsq::test
