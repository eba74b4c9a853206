// The screen scaled into a block of window pixels, for each pixel size the
// window library may choose: each screen row goes through the palette once and
// is copied to the other rows of its band, and one margin row to the others.
// A reduced screen is copied pixel for pixel, each through the window's own
// mapping of colours, as it has more colours than the palette's 16.
#include "graphics/window/window_image.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace lsq::platform {
namespace {

// The address need not be aligned for the pixel size, so two and four byte values go through
// memcpy rather than a cast pointer.
template <int Bytes> void store(std::uint8_t* at, std::uint32_t value)
{
    if constexpr (Bytes == 4) {
        std::memcpy(at, &value, 4);
    } else if constexpr (Bytes == 2) {
        // Narrowed first, so that the low 16 bits are the ones stored: on a big-endian machine the
        // first two bytes of the 32-bit value would be its high half.
        const auto narrow = static_cast<std::uint16_t>(value);
        std::memcpy(at, &narrow, 2);
    } else if constexpr (Bytes == 1) {
        *at = static_cast<std::uint8_t>(value);
    } else {
        // Three-byte pixels keep their value's bytes in the machine's order.
        const int first_shift = std::endian::native == std::endian::little ? 0 : 16;
        // For 0x112233 the shifts 0, 8, 16 store 33 22 11 on a little-endian machine, and 16, 8, 0
        // store 11 22 33 on a big-endian one.
        const int step = std::endian::native == std::endian::little ? 8 : -8;
        for (int byte = 0; byte < 3; ++byte) {
            at[byte] = static_cast<std::uint8_t>(value >> (first_shift + step * byte));
        }
    }
}

// Fills the columns from begin up to, not including, end; an empty span writes nothing, so callers
// need not test for a margin of no width.
template <int Bytes> void fill_span(std::uint8_t* row, int begin, int end, std::uint32_t value)
{
    for (int column = begin; column < end; ++column) {
        store<Bytes>(row + static_cast<std::ptrdiff_t>(column) * Bytes, value);
    }
}

template <int Bytes>
void expand_row(const std::uint8_t* source, const PixelPalette& palette, std::uint8_t* row, int width,
    const ImagePlacement& placement)
{
    // Both ends are clamped to the row, so an image partly or wholly outside it leaves three spans
    // that still cover columns 0 to width exactly once.
    const int begin = std::clamp(placement.left, 0, width);
    const int end = std::clamp(placement.left + Framebuffer::width * placement.scale, 0, width);
    fill_span<Bytes>(row, 0, begin, palette[0]);
    if (begin < end) {
        // A negative left cuts into the image: with left -5 and scale 2 the offset is 5, so
        // drawing starts in screen column 2 at phase 1, and that column gets only one window
        // pixel.
        const int offset = begin - placement.left;
        int column = offset / placement.scale;
        int phase = offset % placement.scale;
        // The mask keeps the index inside the palette's 16 entries whatever the byte holds.
        std::uint32_t value = palette[source[column] & 15U];
        for (int x = begin; x < end; ++x) {
            store<Bytes>(row + static_cast<std::ptrdiff_t>(x) * Bytes, value);
            if (++phase == placement.scale) {
                phase = 0;
                // After the last square column reaches the screen's width; the test keeps the
                // source from being read past its row.
                if (++column < Framebuffer::width) {
                    value = palette[source[column] & 15U];
                }
            }
        }
    }
    fill_span<Bytes>(row, end, width, palette[0]);
}

template <int Bytes>
void place_reduced_rows(const ReducedImage& image, const PixelValue& value, std::uint8_t* pixels,
    const PixelLayout& layout, const ReducedPlacement& placement)
{
    const std::uint32_t background = value(default_palette[0]);
    // The clamped edges also bound the reads: x - placement.left stays between 0 and image.width -
    // 1 in the loop below.
    const int left = std::clamp(placement.left, 0, layout.width);
    const int right = std::clamp(placement.left + image.width, 0, layout.width);
    for (int y = 0; y < layout.height; ++y) {
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * layout.pitch;
        const int source_row = y - placement.top;
        // Rows above or below the image, or an image wholly off to one side, are background from
        // edge to edge, and the image is not read for them.
        if (source_row < 0 || source_row >= image.height || left >= right) {
            fill_span<Bytes>(row, 0, layout.width, background);
            continue;
        }
        fill_span<Bytes>(row, 0, left, background);
        for (int x = left; x < right; ++x) {
            store<Bytes>(row + static_cast<std::ptrdiff_t>(x) * Bytes,
                value(image.at(x - placement.left, source_row)));
        }
        fill_span<Bytes>(row, right, layout.width, background);
    }
}

template <int Bytes>
void scale_rows(const Framebuffer& screen, const PixelPalette& palette, std::uint8_t* pixels,
    const PixelLayout& layout, const ImagePlacement& placement)
{
    // Only the pixels are copied, not the whole pitch: any bytes between the end of a row and the
    // start of the next are left as they were.
    const auto row_bytes = static_cast<std::size_t>(layout.width) * Bytes;
    const auto row_at = [&](int y) { return pixels + static_cast<std::ptrdiff_t>(y) * layout.pitch; };
    const int begin = std::clamp(placement.top, 0, layout.height);
    const int end = std::clamp(placement.top + Framebuffer::height * placement.scale, 0, layout.height);

    // Margin rows are all colour 0: draw one, copy it to the others.
    const std::uint8_t* margin = nullptr;
    for (int y = 0; y < layout.height; ++y) {
        if (y >= begin && y < end) {
            continue;
        }
        if (margin == nullptr) {
            fill_span<Bytes>(row_at(y), 0, layout.width, palette[0]);
            margin = row_at(y);
        } else {
            std::memcpy(row_at(y), margin, row_bytes);
        }
    }

    // Each screen row is expanded once; the other rows of its band copy it.
    for (int y = begin; y < end; ++y) {
        const int offset = y - placement.top;
        // The first visible row is expanded even in the middle of a band, as no image row above it
        // exists to copy. With top -5 and scale 2, row 0 has offset 5 and shows screen row 2; row
        // 1, offset 6, begins screen row 3.
        if (y == begin || offset % placement.scale == 0) {
            expand_row<Bytes>(
                screen.row_data(offset / placement.scale), palette, row_at(y), layout.width, placement);
        } else {
            // The source is the block's own previous row, so the rows must be drawn from top to
            // bottom.
            std::memcpy(row_at(y), row_at(y - 1), row_bytes);
        }
    }
}

} // namespace

ImagePlacement place_image(int width, int height)
{
    // A 1500 x 1000 window holds the screen twice, 1280 x 960, which leaves left 110 and top 20.
    const int scale = whole_scale_fitting(width, height);
    // An odd margin leaves its extra pixel on the right or at the bottom.
    return { scale, (width - Framebuffer::width * scale) / 2, (height - Framebuffer::height * scale) / 2 };
}

ReducedPlacement place_reduced(int width, int height)
{
    // Sizes are raised to at least 1 before the reduction is worked out and again after it, so a
    // window of no width or height still gets an image of one pixel or more. The margins are taken
    // from the window's size as given.
    const ReducedSize size = reduced_size_fitting(std::max(width, 1), std::max(height, 1));
    const int reduced_width = std::max(size.width, 1);
    const int reduced_height = std::max(size.height, 1);
    // An odd margin leaves its extra pixel on the right or at the bottom.
    return { reduced_width, reduced_height, (width - reduced_width) / 2, (height - reduced_height) / 2 };
}

OpeningSize opening_size(int usable_width, int usable_height, int largest_scale)
{
    // The same test that decides how a window is shown, so a reduced opening size comes from the
    // same calculation as the later placement.
    if (shows_reduced(usable_width, usable_height)) {
        const ReducedPlacement reduced = place_reduced(usable_width, usable_height);
        return { reduced.width, reduced.height };
    }
    // An area of 5120 x 2880 holds scale 6; with a largest scale of 4 the window opens at 2560 x
    // 1920.
    const int scale = std::min(whole_scale_fitting(usable_width, usable_height), largest_scale);
    return { Framebuffer::width * scale, Framebuffer::height * scale };
}

void scale_into(const Framebuffer& screen, const PixelPalette& palette, std::uint8_t* pixels,
    const PixelLayout& layout, const ImagePlacement& placement)
{
    // A scale below 1 would make the row and column calculations divide by zero. The block is left
    // untouched then, as it is for an empty layout.
    if (layout.width <= 0 || layout.height <= 0 || placement.scale < 1) {
        return;
    }
    // The pixel size is chosen once here, so the loops over pixels are compiled for a fixed size;
    // a size outside 1 to 4 draws nothing.
    switch (layout.bytes_per_pixel) {
    case 1:
        scale_rows<1>(screen, palette, pixels, layout, placement);
        break;
    case 2:
        scale_rows<2>(screen, palette, pixels, layout, placement);
        break;
    case 3:
        scale_rows<3>(screen, palette, pixels, layout, placement);
        break;
    case 4:
        scale_rows<4>(screen, palette, pixels, layout, placement);
        break;
    default:
        break;
    }
}

void reduced_into(const ReducedImage& image, const PixelValue& value, std::uint8_t* pixels,
    const PixelLayout& layout, const ReducedPlacement& placement)
{
    // The placement has no scale to check, as each image pixel takes one window pixel.
    if (layout.width <= 0 || layout.height <= 0) {
        return;
    }
    switch (layout.bytes_per_pixel) {
    case 1:
        place_reduced_rows<1>(image, value, pixels, layout, placement);
        break;
    case 2:
        place_reduced_rows<2>(image, value, pixels, layout, placement);
        break;
    case 3:
        place_reduced_rows<3>(image, value, pixels, layout, placement);
        break;
    case 4:
        place_reduced_rows<4>(image, value, pixels, layout, placement);
        break;
    default:
        break;
    }
}

} // namespace lsq::platform
