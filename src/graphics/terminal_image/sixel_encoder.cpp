// A sixel is one character 63 + b, where bit k of b (0..5) sets the pixel k
// rows below the top of the band in the current colour. "#n;2;r;g;b" defines
// register n in percent, "#n" selects it, "!count<sixel>" repeats a sixel,
// "$" returns to the start of the band, "-" moves to the next band. Every
// pixel is painted, black included, so the terminal's own background never
// shows through (P2 = 1 leaves unpainted pixels alone).
#include "graphics/terminal_image/sixel_encoder.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lsq::platform {
namespace {

constexpr int band_height = 6;
constexpr int largest_cube_levels = 16;

// The colour register of each pixel of one band, column by column.
using Band = std::vector<std::uint16_t>;

std::size_t band_index(int column, int row)
{
    return static_cast<std::size_t>(column) * static_cast<std::size_t>(band_height)
        + static_cast<std::size_t>(row);
}

int percent(std::uint8_t level)
{
    return (level * 100 + 127) / 255;
}

void append_number(std::string& output, int number)
{
    output += std::to_string(number);
}

void append_run(std::string& output, char sixel, int count)
{
    if (count > 3) {
        output += '!';
        append_number(output, count);
        output += sixel;
    } else {
        output.append(static_cast<std::size_t>(count), sixel);
    }
}

void append_header(std::string& output, int width, int height)
{
    output += "\x1bP0;1;0q\"1;1;";
    append_number(output, width);
    output += ';';
    append_number(output, height);
}

void append_register(std::string& output, int number, const Rgb& rgb)
{
    output += '#';
    append_number(output, number);
    output += ";2;";
    append_number(output, percent(rgb.red));
    output += ';';
    append_number(output, percent(rgb.green));
    output += ';';
    append_number(output, percent(rgb.blue));
}

// The bands of an image of `registers` colour registers; fill_band(top,
// rows, band) gives the registers of the rows from top. Each band is read
// once: the sixel bits of every register that occurs in it, column by
// column, then one line per register in ascending order.
template <typename FillBand>
void append_bands(std::string& output, int width, int height, int registers, FillBand fill_band)
{
    const auto columns = static_cast<std::size_t>(width);
    Band band(columns * band_height);
    std::vector<int> line_of(static_cast<std::size_t>(registers), -1); // per register, in this band
    std::vector<int> present;
    std::vector<std::uint8_t> bits; // per line of this band, per column
    for (int top = 0; top < height; top += band_height) {
        const int rows = std::min(band_height, height - top);
        fill_band(top, rows, band);
        for (const int colour : present) {
            line_of[static_cast<std::size_t>(colour)] = -1;
        }
        present.clear();
        bits.clear();
        for (int column = 0; column < width; ++column) {
            for (int row = 0; row < rows; ++row) {
                const std::uint16_t colour = band[band_index(column, row)];
                int& line = line_of[colour];
                if (line < 0) {
                    line = static_cast<int>(present.size());
                    present.push_back(colour);
                    bits.resize(bits.size() + columns);
                }
                bits[static_cast<std::size_t>(line) * columns + static_cast<std::size_t>(column)]
                    |= static_cast<std::uint8_t>(1U << row);
            }
        }
        std::vector<int> order = present;
        std::sort(order.begin(), order.end());
        bool first_colour = true;
        for (const int colour : order) {
            output += first_colour ? "#" : "$#";
            first_colour = false;
            append_number(output, colour);
            const std::uint8_t* line
                = &bits[static_cast<std::size_t>(line_of[static_cast<std::size_t>(colour)]) * columns];
            char run_sixel = '?';
            int run_length = 0;
            for (std::size_t column = 0; column < columns; ++column) {
                const char sixel = static_cast<char>('?' + line[column]);
                if (sixel != run_sixel && run_length > 0) {
                    append_run(output, run_sixel, run_length);
                    run_length = 0;
                }
                run_sixel = sixel;
                ++run_length;
            }
            if (run_sixel != '?') { // Empty sixels at the end of a line need not be sent.
                append_run(output, run_sixel, run_length);
            }
        }
        if (top + band_height < height) {
            output += '-';
        }
    }
}

int squared_distance(const Rgb& one, const Rgb& other)
{
    const auto square = [](int difference) { return difference * difference; };
    return square(one.red - other.red) + square(one.green - other.green) + square(one.blue - other.blue);
}

// The registers of a reduced image: the 16 colours first, then the cube.
class RegisterChoice {
public:
    RegisterChoice(const std::array<Rgb, Framebuffer::colours>& palette, int colour_registers)
        : palette_(palette)
        , levels_(colour_cube_levels(colour_registers))
    {
    }

    [[nodiscard]] int count() const { return Framebuffer::colours + levels_ * levels_ * levels_; }

    // A colour of the 16 keeps its own register; any other goes into the
    // cube, or without one to the nearest of the 16.
    [[nodiscard]] std::uint16_t of(const Rgb& rgb) const
    {
        int nearest = 0;
        int nearest_distance = squared_distance(rgb, palette_[0]);
        for (int colour = 1; colour < Framebuffer::colours && nearest_distance > 0; ++colour) {
            const int distance = squared_distance(rgb, palette_[static_cast<std::size_t>(colour)]);
            if (distance < nearest_distance) {
                nearest = colour;
                nearest_distance = distance;
            }
        }
        if (nearest_distance == 0 || levels_ == 0) {
            return static_cast<std::uint16_t>(nearest);
        }
        const int index = (level(rgb.red) * levels_ + level(rgb.green)) * levels_ + level(rgb.blue);
        return static_cast<std::uint16_t>(Framebuffer::colours + index);
    }

    [[nodiscard]] Rgb colour(int number) const
    {
        if (number < Framebuffer::colours) {
            return palette_[static_cast<std::size_t>(number)];
        }
        const int index = number - Framebuffer::colours;
        return { channel(index / (levels_ * levels_)), channel(index / levels_ % levels_),
            channel(index % levels_) };
    }

private:
    [[nodiscard]] int level(std::uint8_t value) const { return (value * (levels_ - 1) + 127) / 255; }
    [[nodiscard]] std::uint8_t channel(int step) const
    {
        return static_cast<std::uint8_t>((step * 255 + (levels_ - 1) / 2) / (levels_ - 1));
    }

    const std::array<Rgb, Framebuffer::colours>& palette_;
    int levels_;
};

} // namespace

int colour_cube_levels(int colour_registers)
{
    int levels = 0;
    while (levels < largest_cube_levels
        && Framebuffer::colours + (levels + 1) * (levels + 1) * (levels + 1) <= colour_registers) {
        ++levels;
    }
    return levels >= 3 ? levels : 0;
}

std::string encode_sixel(const Framebuffer& screen, const std::array<Rgb, Framebuffer::colours>& palette,
    int scale, int width, int height)
{
    std::string output;
    append_header(output, width, height);
    for (int colour = 0; colour < Framebuffer::colours; ++colour) {
        append_register(output, colour, palette[static_cast<std::size_t>(colour)]);
    }
    append_bands(output, width, height, Framebuffer::colours, [&](int top, int rows, Band& band) {
        for (int row = 0; row < rows; ++row) {
            const std::uint8_t* source = screen.row_data((top + row) / scale);
            for (int column = 0; column < width; ++column) {
                band[band_index(column, row)] = source[column / scale];
            }
        }
    });
    output += "\x1b\\";
    return output;
}

std::string encode_sixel(
    const ReducedImage& image, const std::array<Rgb, Framebuffer::colours>& palette, int colour_registers)
{
    const RegisterChoice choice(palette, colour_registers);
    std::vector<std::uint16_t> registers;
    registers.reserve(image.pixels.size());
    std::vector<bool> used(static_cast<std::size_t>(choice.count()));
    for (const Rgb& pixel : image.pixels) {
        registers.push_back(choice.of(pixel));
        used[registers.back()] = true;
    }

    std::string output;
    append_header(output, image.width, image.height);
    for (int number = 0; number < choice.count(); ++number) {
        if (used[static_cast<std::size_t>(number)]) {
            append_register(output, number, choice.colour(number));
        }
    }
    append_bands(output, image.width, image.height, choice.count(), [&](int top, int rows, Band& band) {
        for (int row = 0; row < rows; ++row) {
            const std::size_t start
                = static_cast<std::size_t>(top + row) * static_cast<std::size_t>(image.width);
            for (int column = 0; column < image.width; ++column) {
                band[band_index(column, row)] = registers[start + static_cast<std::size_t>(column)];
            }
        }
    });
    output += "\x1b\\";
    return output;
}

namespace {

class SixelImageEncoder final : public ImageEncoder {
public:
    [[nodiscard]] std::string_view name() const override { return "sixel"; }
    [[nodiscard]] bool offered(const ImageCapabilities& capabilities) const override
    {
        return capabilities.sixel;
    }
    [[nodiscard]] std::string geometry_request() const override
    {
        return lsq::platform::geometry_request(true);
    }
    [[nodiscard]] ImageLayout layout(const TerminalGeometry& geometry, int scale_limit) const override
    {
        return image_layout(geometry, true, scale_limit);
    }
    // The text of a plot, a few bytes a column for each band and colour,
    // and the reduced image's pixels where it is reduced.
    [[nodiscard]] std::size_t working_bytes(const ImageLayout& layout) const override
    {
        const std::size_t pixels
            = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height);
        return layout.reduced() ? pixels * 16 : pixels / 2;
    }
    bool prepare(const TerminalGeometry& geometry) override
    {
        if (geometry.colour_registers > 0 && geometry.colour_registers < Framebuffer::colours) {
            return false;
        }
        colour_registers_ = geometry.colour_registers;
        return true;
    }

    [[nodiscard]] std::string enlarged(const Framebuffer& screen, const ImageLayout& layout) const override
    {
        return encode_sixel(screen, default_palette, layout.scale, layout.width, layout.height);
    }
    [[nodiscard]] std::string reduced(const ReducedImage& image) const override
    {
        return encode_sixel(image, default_palette, colour_registers_);
    }
    // A sixel image stays painted until the screen is cleared.
    [[nodiscard]] std::string replacing(const std::string& image, int /*text_row*/) const override
    {
        return "\x1b[H\x1b[2J" + image;
    }
    [[nodiscard]] std::string removal() const override { return {}; }

private:
    int colour_registers_ = 0;
};

} // namespace

std::unique_ptr<ImageEncoder> make_sixel_image_encoder()
{
    return std::make_unique<SixelImageEncoder>();
}

} // namespace lsq::platform
