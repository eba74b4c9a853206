// The graphics screen in memory: 640 x 480 colour numbers from 0 to 15 and the
// standard 16-colour palette they index.
#pragma once

#include <array>
#include <cstdint>

namespace lsq::platform {

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

class Framebuffer {
public:
    static constexpr int width = 640;
    static constexpr int height = 480;
    static constexpr int colours = 16;

    [[nodiscard]] std::uint8_t at(int column, int row) const { return pixels_[index(column, row)]; }
    void set(int column, int row, std::uint8_t colour) { pixels_[index(column, row)] = colour; }
    void clear() { pixels_.fill(0); }
    [[nodiscard]] const std::uint8_t* row_data(int row) const { return &pixels_[index(0, row)]; }
    // Whether a window's copy still shows what the screen holds.
    friend bool operator==(const Framebuffer&, const Framebuffer&) = default;

    static bool contains(int column, int row)
    {
        return column >= 0 && column < width && row >= 0 && row < height;
    }

private:
    static std::size_t index(int column, int row)
    {
        return static_cast<std::size_t>(row) * width + static_cast<std::size_t>(column);
    }

    std::array<std::uint8_t, static_cast<std::size_t>(width) * height> pixels_ {};
};

// The largest whole-number scale at which the screen fits an area of this
// many pixels, and at least 1: a smaller area shows the top-left part.
constexpr int whole_scale_fitting(int width, int height)
{
    const int across = width / Framebuffer::width;
    const int down = height / Framebuffer::height;
    const int scale = across < down ? across : down;
    return scale > 1 ? scale : 1;
}

// 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey,
// 8 dark grey, 9 light blue, 10 light green, 11 light cyan, 12 light red,
// 13 light magenta, 14 yellow, 15 white.
// clang-format off: four colours a row, as the palette is usually shown.
constexpr std::array<Rgb, Framebuffer::colours> default_palette { {
    { 0, 0, 0 },
    { 0, 0, 170 },
    { 0, 170, 0 },
    { 0, 170, 170 },
    { 170, 0, 0 },
    { 170, 0, 170 },
    { 170, 85, 0 },
    { 170, 170, 170 },
    { 85, 85, 85 },
    { 85, 85, 255 },
    { 85, 255, 85 },
    { 85, 255, 255 },
    { 255, 85, 85 },
    { 255, 85, 255 },
    { 255, 255, 85 },
    { 255, 255, 255 },
} };
// clang-format on

} // namespace lsq::platform
