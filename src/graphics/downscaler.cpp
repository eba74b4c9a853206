// Exact area averaging in integers: along each axis a screen pixel is
// `reduced` units long and an image pixel `screen` units, so every overlap is
// a whole number of units and the weights of one image pixel add up to
// 640 x 480 whatever the sizes. A screen pixel belongs to the image pixel
// that holds its centre; that one pixel keeps its colour strong, so a line
// stays one pixel wide and without gaps (a step of at most one screen pixel
// is a step of at most one image pixel).
#include "graphics/downscaler.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace lsq::platform {
namespace {

// How the image pixels of one axis cover the screen pixels of that axis.
struct Footprints {
    std::vector<int> first; // per image pixel: its first screen pixel
    std::vector<int> weight_start; // per image pixel, one more at the end: into weights
    std::vector<int> weights; // the overlaps, screen pixel by screen pixel
    std::vector<int> owner; // per screen pixel: the image pixel holding its centre
};

Footprints footprints(int screen, int reduced)
{
    Footprints result;
    result.first.reserve(static_cast<std::size_t>(reduced));
    result.weight_start.reserve(static_cast<std::size_t>(reduced) + 1);
    for (int pixel = 0; pixel < reduced; ++pixel) {
        const int begin = pixel * screen;
        const int end = begin + screen;
        const int first = begin / reduced;
        const int last = (end - 1) / reduced;
        result.first.push_back(first);
        result.weight_start.push_back(static_cast<int>(result.weights.size()));
        for (int covered = first; covered <= last; ++covered) {
            result.weights.push_back(
                std::min(end, (covered + 1) * reduced) - std::max(begin, covered * reduced));
        }
    }
    result.weight_start.push_back(static_cast<int>(result.weights.size()));
    result.owner.reserve(static_cast<std::size_t>(screen));
    for (int covered = 0; covered < screen; ++covered) {
        result.owner.push_back((2 * covered + 1) * reduced / (2 * screen));
    }
    return result;
}

std::size_t at(int index)
{
    return static_cast<std::size_t>(index);
}

} // namespace

ReducedImage reduce_screen(
    const Framebuffer& screen, const std::array<Rgb, Framebuffer::colours>& palette, int width, int height)
{
    ReducedImage image;
    width = std::clamp(width, 1, Framebuffer::width);
    height = std::clamp(height, 1, Framebuffer::height);
    image.width = width;
    image.height = height;
    image.pixels.reserve(at(width) * at(height));
    const Footprints across = footprints(Framebuffer::width, width);
    const Footprints down = footprints(Framebuffer::height, height);
    constexpr int total = Framebuffer::width * Framebuffer::height;
    constexpr int kept = total / minimum_share_parts * minimum_share;

    // How many screen pixels above and left of each corner are not colour 0:
    // an image pixel over none of them is the background, found at once.
    constexpr std::size_t corners_across = Framebuffer::width + 1;
    std::vector<int> drawn(corners_across * (Framebuffer::height + 1));
    for (int screen_row = 0; screen_row < Framebuffer::height; ++screen_row) {
        const std::uint8_t* source = screen.row_data(screen_row);
        int in_row = 0;
        for (int screen_column = 0; screen_column < Framebuffer::width; ++screen_column) {
            in_row += (source[at(screen_column)] & 15U) != 0 ? 1 : 0;
            drawn[(at(screen_row) + 1) * corners_across + at(screen_column) + 1]
                = drawn[at(screen_row) * corners_across + at(screen_column) + 1] + in_row;
        }
    }
    const auto drawn_in = [&](int left, int top, int right, int bottom) { // right and bottom excluded
        return drawn[at(bottom) * corners_across + at(right)] - drawn[at(top) * corners_across + at(right)]
            - drawn[at(bottom) * corners_across + at(left)] + drawn[at(top) * corners_across + at(left)];
    };

    for (int row = 0; row < height; ++row) {
        const int top = down.first[at(row)];
        const int bottom = top + down.weight_start[at(row) + 1] - down.weight_start[at(row)];
        for (int column = 0; column < width; ++column) {
            const int left = across.first[at(column)];
            const int right = left + across.weight_start[at(column) + 1] - across.weight_start[at(column)];
            if (drawn_in(left, top, right, bottom) == 0) {
                image.pixels.push_back(palette[0]);
                continue;
            }
            std::array<int, Framebuffer::colours> coverage {};
            unsigned present = 0; // the colours of the screen pixels covered
            unsigned owned = 0; // the colours of the screen pixels whose centres are here
            for (int weight_row = down.weight_start[at(row)]; weight_row < down.weight_start[at(row) + 1];
                 ++weight_row) {
                const int screen_row = down.first[at(row)] + weight_row - down.weight_start[at(row)];
                const std::uint8_t* source = screen.row_data(screen_row);
                const int row_weight = down.weights[at(weight_row)];
                const bool row_owned = down.owner[at(screen_row)] == row;
                const int first_column = across.first[at(column)];
                const int start = across.weight_start[at(column)];
                for (int weight_column = start; weight_column < across.weight_start[at(column) + 1];
                     ++weight_column) {
                    const int screen_column = first_column + weight_column - start;
                    const unsigned colour = source[at(screen_column)] & 15U;
                    coverage[colour] += row_weight * across.weights[at(weight_column)];
                    present |= 1U << colour;
                    if (row_owned && across.owner[at(screen_column)] == column) {
                        owned |= 1U << colour;
                    }
                }
            }
            if ((present & (present - 1)) == 0) {
                image.pixels.push_back(palette[at(std::countr_zero(present))]);
                continue;
            }
            // The strongest colour held here, raised to the kept share at the
            // background's expense.
            int strongest = 0;
            for (unsigned held = owned & ~1U; held != 0; held &= held - 1) {
                const int colour = std::countr_zero(held);
                if (strongest == 0 || coverage[at(colour)] > coverage[at(strongest)]) {
                    strongest = colour;
                }
            }
            if (strongest != 0 && coverage[at(strongest)] < kept) {
                const int raised = std::min(kept - coverage[at(strongest)], coverage[0]);
                coverage[at(strongest)] += raised;
                coverage[0] -= raised;
            }
            int red = total / 2;
            int green = total / 2;
            int blue = total / 2;
            for (unsigned covered = present; covered != 0; covered &= covered - 1) {
                const std::size_t colour = at(std::countr_zero(covered));
                red += coverage[colour] * palette[colour].red;
                green += coverage[colour] * palette[colour].green;
                blue += coverage[colour] * palette[colour].blue;
            }
            image.pixels.push_back({ static_cast<std::uint8_t>(red / total),
                static_cast<std::uint8_t>(green / total), static_cast<std::uint8_t>(blue / total) });
        }
    }
    return image;
}

ReducedImage top_left(const ReducedImage& image, int width, int height)
{
    ReducedImage part;
    part.width = std::clamp(width, 0, image.width);
    part.height = std::clamp(height, 0, image.height);
    part.pixels.reserve(at(part.width) * at(part.height));
    for (int row = 0; row < part.height; ++row) {
        const auto start = image.pixels.begin() + static_cast<std::ptrdiff_t>(at(row) * at(image.width));
        part.pixels.insert(part.pixels.end(), start, start + part.width);
    }
    return part;
}

} // namespace lsq::platform
