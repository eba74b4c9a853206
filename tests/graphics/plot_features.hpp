// Whether a picture shows every part of a plot, at whatever size: the plot's
// colours as a reduction keeps them, and the parts of a picture of the
// program's plot (the axes with their ticks and numbers and the legend's
// texts in white, the points in yellow, the curve in light blue), each
// looked for where the picture's own scale puts it.
#pragma once

#include "graphics/framebuffer.hpp"
#include "graphics/rgb_image.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace lsq::test {

// Bright enough to be a part of the plot rather than the black around it.
inline bool lit(const platform::Rgb& pixel)
{
    return std::max({ pixel.red, pixel.green, pixel.blue }) >= 80;
}

// The hue of the plot's colours, however strong: white, yellow, light blue.
inline bool looks_like(std::uint8_t colour, const platform::Rgb& pixel)
{
    const int red = pixel.red;
    const int green = pixel.green;
    const int blue = pixel.blue;
    switch (colour) {
    case 15:
        return lit(pixel) && std::max({ red, green, blue }) - std::min({ red, green, blue }) <= 40;
    case 14:
        return red >= blue + 40 && green >= blue + 40;
    case 9:
        return blue >= red + 40 && blue >= green + 40;
    default:
        return false;
    }
}

// What of the plot the picture fails to show, said for a person; empty
// when it shows all of it. The picture is found by the box its lit pixels
// fill, which must keep the plot's proportions and lie inside the picture
// (a plot cut at an edge does neither); then every pixel of the plot must
// show, in its colour, within a pixel of where that box puts it.
inline std::string missing_plot_parts(const RgbImage& shown, const platform::Framebuffer& plot)
{
    using platform::Framebuffer;
    struct Box {
        int left = 1 << 20;
        int top = 1 << 20;
        int right = -1;
        int bottom = -1;
        void add(int x, int y)
        {
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
        [[nodiscard]] bool empty() const { return right < 0; }
        [[nodiscard]] std::string text() const
        {
            return "(" + std::to_string(left) + ", " + std::to_string(top) + ") to (" + std::to_string(right)
                + ", " + std::to_string(bottom) + ")";
        }
    };
    Box drawn;
    for (int y = 0; y < Framebuffer::height; ++y) {
        for (int x = 0; x < Framebuffer::width; ++x) {
            if (plot.at(x, y) != 0) {
                drawn.add(x, y);
            }
        }
    }
    Box found;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            if (lit(shown.at(x, y))) {
                found.add(x, y);
            }
        }
    }
    if (drawn.empty()) {
        return "the plot has nothing to look for";
    }
    if (found.empty()) {
        return "nothing of the plot shows in the " + std::to_string(shown.width) + " x "
            + std::to_string(shown.height) + " picture";
    }
    if (found.left == 0 || found.top == 0 || found.right == shown.width - 1
        || found.bottom == shown.height - 1) {
        return "the plot runs off the " + std::to_string(shown.width) + " x " + std::to_string(shown.height)
            + " picture: lit from " + found.text();
    }
    const double across = static_cast<double>(found.right - found.left + 1)
        / static_cast<double>(drawn.right - drawn.left + 1);
    const double down = static_cast<double>(found.bottom - found.top + 1)
        / static_cast<double>(drawn.bottom - drawn.top + 1);
    if (std::abs(across - down) > 0.03 * std::max(across, down)) {
        return "the plot is cut or stretched: lit from " + found.text() + ", " + std::to_string(across)
            + " of its size across and " + std::to_string(down) + " down";
    }

    struct Part {
        std::uint8_t colour;
        const char* name;
        int lost = 0;
        std::string first;
    };
    Part parts[]
        = { { 15, "axes, ticks, numbers and texts", 0, "" }, { 14, "points", 0, "" }, { 9, "curve", 0, "" } };
    for (int y = 0; y < Framebuffer::height; ++y) {
        for (int x = 0; x < Framebuffer::width; ++x) {
            const std::uint8_t colour = plot.at(x, y);
            Part* part = std::find_if(
                std::begin(parts), std::end(parts), [colour](const Part& p) { return p.colour == colour; });
            if (part == std::end(parts)) {
                continue;
            }
            const int column = found.left + static_cast<int>((x - drawn.left + 0.5) * across);
            const int row = found.top + static_cast<int>((y - drawn.top + 0.5) * down);
            bool seen = false;
            for (int dy = -1; dy <= 1 && !seen; ++dy) {
                for (int dx = -1; dx <= 1 && !seen; ++dx) {
                    const int at_x = column + dx;
                    const int at_y = row + dy;
                    seen = at_x >= 0 && at_y >= 0 && at_x < shown.width && at_y < shown.height
                        && looks_like(colour, shown.at(at_x, at_y));
                }
            }
            if (!seen && part->lost++ < 3) {
                part->first += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    std::string missing;
    for (const Part& part : parts) {
        if (part.lost > 0) {
            missing += std::string(missing.empty() ? "" : "; ") + part.name + ": " + std::to_string(part.lost)
                + " pixels lost, the first at" + part.first;
        }
    }
    return missing;
}

} // namespace lsq::test
