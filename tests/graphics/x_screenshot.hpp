// What the X server shows, through ImageMagick's import.
#pragma once

#include "graphics/rgb_image.hpp"
#include "support/captured_image.hpp"

#include <string>

namespace lsq::test {

// A window's contents, or the whole screen's for "root", on the display;
// empty when the capture fails.
inline RgbImage x_screenshot(const std::string& display, const std::string& window)
{
    return testing::captured_image(
        "DISPLAY=" + display + " import -window " + window + " -depth 8 ppm:- 2>/dev/null");
}

} // namespace lsq::test
