// The colours as pixel values, and the screen's runs of one colour, or the
// reduced screen's, as the rectangles that draw them.
#include "graphics/window/xcb/x11_frame.hpp"

#include <algorithm>
#include <bit>
#include <unordered_map>

namespace lsq::platform {
namespace {

// Moves an 8-bit channel value to the place its mask gives it, keeping the top bits: 200 with mask
// 0xF800 is cut to 5 bits, 25, and shifted by 11 to 0xC800.
std::uint32_t channel(std::uint8_t value, std::uint32_t mask)
{
    // An empty mask has 32 trailing zeros, and shifting a 32-bit value that far is undefined.
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    // Deeper than 8 bits (a 30-bit visual), the value's bits repeat below.
    std::uint32_t wide = value;
    int have = 8;
    // For a 10-bit channel, 255 becomes 0xFFFF with 16 bits at hand, and dropping 6 gives 1023:
    // full brightness stays full.
    while (have < bits) {
        wide = (wide << 8U) | value;
        have += 8;
    }
    return ((wide >> static_cast<unsigned>(have - bits)) << static_cast<unsigned>(shift)) & mask;
}

// Clipped to the window, which a resize may have made smaller than the
// screen; false when nothing of it is inside.
bool clip(int left, int top, int right, int bottom, int width, int height, xcb_rectangle_t& out)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width);
    bottom = std::min(bottom, height);
    // Tested before the sizes are narrowed: a negative difference would wrap to a huge unsigned
    // width or height.
    if (left >= right || top >= bottom) {
        return false;
    }
    out = { static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
        static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top) };
    return true;
}

// Appends what is left of the rectangle after clipping, if anything, so callers can pass margins
// that are empty or runs that lie outside the window.
void add(std::vector<xcb_rectangle_t>& list, int left, int top, int right, int bottom, int width, int height)
{
    xcb_rectangle_t rectangle {};
    if (clip(left, top, right, bottom, width, height, rectangle)) {
        list.push_back(rectangle);
    }
}

} // namespace

std::uint32_t pixel_value(const Rgb& rgb, const ChannelMasks& masks)
{
    return channel(rgb.red, masks.red) | channel(rgb.green, masks.green) | channel(rgb.blue, masks.blue);
}

// The index is the colour number, the same one that frame_rectangles files its lists under.
PixelPalette pixel_palette(const ChannelMasks& masks)
{
    PixelPalette palette {};
    for (std::size_t colour = 0; colour < palette.size(); ++colour) {
        palette[colour] = pixel_value(default_palette[colour], masks);
    }
    return palette;
}

void frame_rectangles(const Framebuffer& screen, int width, int height, const ImagePlacement& placement,
    ColourRectangles& rectangles)
{
    // Clearing keeps each vector's storage, so a caller that passes the same lists again saves
    // most allocations.
    for (auto& list : rectangles) {
        list.clear();
    }
    const int scale = placement.scale;
    const int image_left = placement.left;
    const int image_top = placement.top;
    const int image_right = image_left + Framebuffer::width * scale;
    const int image_bottom = image_top + Framebuffer::height * scale;
    // The margins: above and below the image across the window, and beside it.
    std::vector<xcb_rectangle_t>& margins = rectangles[0];
    // The top and bottom margins take the corners and the side ones only the image's height, so
    // none overlap. In a 1500 x 1000 window at scale 2 they are rows 0 to 20 and 980 to 1000, then
    // columns 0 to 110 and 1390 to 1500.
    add(margins, 0, 0, width, image_top, width, height);
    add(margins, 0, image_bottom, width, height, width, height);
    add(margins, 0, image_top, image_left, image_bottom, width, height);
    add(margins, image_right, image_top, width, image_bottom, width, height);
    for (int row = 0; row < Framebuffer::height; ++row) {
        const std::uint8_t* pixels = screen.row_data(row);
        const int top = image_top + row * scale;
        // Rows wholly outside the window are skipped before their runs are searched for; a row
        // partly inside goes on, and clipping trims it.
        if (top + scale <= 0 || top >= height) {
            continue;
        }
        int column = 0;
        while (column < Framebuffer::width) {
            const std::uint8_t colour = pixels[column];
            int end = column + 1;
            while (end < Framebuffer::width && pixels[end] == colour) {
                ++end;
            }
            // Columns 10 to 14 at scale 2 with left 110 become window pixels 130 to 138. The
            // remainder keeps the list index within the array.
            add(rectangles[colour % Framebuffer::colours], image_left + column * scale, top,
                image_left + end * scale, top + scale, width, height);
            column = end;
        }
    }
}

void reduced_rectangles(const ReducedImage& image, const ChannelMasks& masks, int width, int height,
    const ReducedPlacement& placement, ReducedRectangles& rectangles)
{
    rectangles.clear();
    // Maps a pixel value to its list's index, not its address, since adding a list may move the
    // others.
    std::unordered_map<std::uint32_t, std::size_t> lists;
    const auto list_of = [&](std::uint32_t value) -> std::vector<xcb_rectangle_t>& {
        // The size before the push is the index the new list will have; for a value already
        // present the stored index is kept.
        const auto [found, added] = lists.try_emplace(value, rectangles.size());
        if (added) {
            rectangles.push_back({ value, {} });
        }
        return rectangles[found->second].rectangles;
    };
    const int image_left = placement.left;
    const int image_top = placement.top;
    const int image_right = image_left + image.width;
    const int image_bottom = image_top + image.height;
    // This reference holds only until another list is added, so all four margins are added before
    // the rows. Image runs of the same value later join this list.
    std::vector<xcb_rectangle_t>& margins = list_of(pixel_value(default_palette[0], masks));
    add(margins, 0, 0, width, image_top, width, height);
    add(margins, 0, image_bottom, width, height, width, height);
    add(margins, 0, image_top, image_left, image_bottom, width, height);
    add(margins, image_right, image_top, width, image_bottom, width, height);
    // Most neighbours share their colour: each is turned into its value once.
    std::vector<std::uint32_t> values(static_cast<std::size_t>(std::max(image.width, 0)));
    for (int row = 0; row < image.height; ++row) {
        const int top = image_top + row;
        if (top < 0 || top >= height) {
            continue;
        }
        for (int column = 0; column < image.width; ++column) {
            const Rgb& rgb = image.at(column, row);
            // Only the left neighbour is compared, so the columns must be filled in order; the
            // row's values are overwritten for the next row.
            if (column > 0 && rgb == image.at(column - 1, row)) {
                values[static_cast<std::size_t>(column)] = values[static_cast<std::size_t>(column) - 1];
            } else {
                values[static_cast<std::size_t>(column)] = pixel_value(rgb, masks);
            }
        }
        int column = 0;
        while (column < image.width) {
            const std::uint32_t value = values[static_cast<std::size_t>(column)];
            int end = column + 1;
            // Runs compare pixel values, not colours: with 5 bits of red, 200 and 207 both become
            // 25 and so can share a rectangle.
            while (end < image.width && values[static_cast<std::size_t>(end)] == value) {
                ++end;
            }
            add(list_of(value), image_left + column, top, image_left + end, top + 1, width, height);
            column = end;
        }
    }
}

} // namespace lsq::platform
