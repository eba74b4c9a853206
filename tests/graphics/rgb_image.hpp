// Images as a display or an encoder gives them back, one RGB value a pixel,
// and how one differs from the framebuffer it should show enlarged: the
// window's surface, a screenshot of the X server, a decoded transmission.
#pragma once

#include "graphics/framebuffer.hpp"
#include "graphics/window/window_image.hpp"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace lsq::test {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<platform::Rgb> pixels; // row by row

    [[nodiscard]] bool empty() const { return pixels.empty(); }
    [[nodiscard]] platform::Rgb at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
            + static_cast<std::size_t>(x)];
    }
};

// Colours as a display may round them: no channel further off than the
// tolerance (sixel colours come in whole percent, for one).
inline bool near(const platform::Rgb& left, const platform::Rgb& right, int tolerance)
{
    const auto close = [tolerance](int one, int other) { return std::abs(one - other) <= tolerance; };
    return close(left.red, right.red) && close(left.green, right.green) && close(left.blue, right.blue);
}

struct ImageDifferences {
    int count = 0;
    std::string first; // the first few, described
};

// Around the enlarged screen: the image's own margins, which must be colour
// 0, or something else's (a terminal's text), which is not looked at.
enum class Margins { black, ignored };

// Every pixel of the image against the screen pixel it should show: the
// screen enlarged placement.scale times, its top-left corner at the image's
// (placement.left, placement.top).
inline ImageDifferences differences(const RgbImage& image, const platform::Framebuffer& screen,
    const platform::ImagePlacement& placement, Margins margins = Margins::black, int tolerance = 0)
{
    using platform::Framebuffer;
    ImageDifferences found;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int dx = x - placement.left;
            const int dy = y - placement.top;
            const bool inside = dx >= 0 && dy >= 0 && dx < Framebuffer::width * placement.scale
                && dy < Framebuffer::height * placement.scale;
            if (!inside && margins == Margins::ignored) {
                continue;
            }
            const int colour = inside ? screen.at(dx / placement.scale, dy / placement.scale) : 0;
            const platform::Rgb actual = image.at(x, y);
            if (near(actual, platform::default_palette[static_cast<std::size_t>(colour)], tolerance)) {
                continue;
            }
            if (++found.count <= 5) {
                std::ostringstream text;
                text << "image pixel (" << x << ", " << y << ") is " << int { actual.red } << ","
                     << int { actual.green } << "," << int { actual.blue } << " instead of colour " << colour;
                if (inside) {
                    text << " of screen pixel (" << dx / placement.scale << ", " << dy / placement.scale
                         << ")";
                }
                text << "; ";
                found.first += text.str();
            }
        }
    }
    return found;
}

// Every pixel of expected against the image's pixel it should show, its
// top-left corner at the image's (left, top); what is around it is not
// looked at, and what falls outside the image differs.
inline ImageDifferences differences(
    const RgbImage& image, const RgbImage& expected, int left, int top, int tolerance)
{
    ImageDifferences found;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const platform::Rgb wanted = expected.at(x, y);
            const bool inside
                = left + x >= 0 && top + y >= 0 && left + x < image.width && top + y < image.height;
            if (inside && near(image.at(left + x, top + y), wanted, tolerance)) {
                continue;
            }
            if (++found.count <= 5) {
                std::ostringstream text;
                text << "pixel (" << x << ", " << y << ") is ";
                if (inside) {
                    const platform::Rgb actual = image.at(left + x, top + y);
                    text << int { actual.red } << "," << int { actual.green } << "," << int { actual.blue };
                } else {
                    text << "outside";
                }
                text << " instead of " << int { wanted.red } << "," << int { wanted.green } << ","
                     << int { wanted.blue } << "; ";
                found.first += text.str();
            }
        }
    }
    return found;
}

} // namespace lsq::test
