// An image that a screen capture tool writes to its standard output.
#pragma once

#include "graphics/rgb_image.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace lsq::testing {

// What the shell command writes as a binary PPM of 8-bit samples; empty
// when it writes anything else or fails.
inline test::RgbImage captured_image(const std::string& command)
{
    test::RgbImage image;
    FILE* capture = popen(command.c_str(), "r");
    if (capture == nullptr) {
        return image;
    }
    int maximum = 0;
    if (std::fscanf(capture, "P6 %d %d %d", &image.width, &image.height, &maximum) == 3 && maximum == 255
        && std::fgetc(capture) != EOF) {
        const auto count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
        std::vector<unsigned char> bytes(count * 3);
        if (std::fread(bytes.data(), 1, bytes.size(), capture) == bytes.size()) {
            image.pixels.resize(count);
            for (std::size_t pixel = 0; pixel < count; ++pixel) {
                image.pixels[pixel] = { bytes[3 * pixel], bytes[3 * pixel + 1], bytes[3 * pixel + 2] };
            }
        }
    }
    // The capture's exit status adds nothing: a failed one has given no image.
    static_cast<void>(pclose(capture));
    if (image.pixels.empty()) {
        image.width = image.height = 0;
    }
    return image;
}

} // namespace lsq::testing
