// A sixel is one character 63 + b, where bit k of b (0..5) sets the pixel k
// rows below the top of the band in the current colour. "#n;2;r;g;b" defines
// register n in percent, "#n" selects it, "!count<sixel>" repeats a sixel,
// "$" returns to the start of the band, "-" moves to the next band. Every
// pixel is painted, black included, so the terminal's own background never
// shows through (P2 = 1 leaves unpainted pixels alone).
#include "graphics/terminal_image/sixel_encoder.hpp"

#include <algorithm>
#include <bitset>
#include <vector>

namespace lsq::platform {
namespace {

constexpr int band_height = 6;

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

} // namespace

std::string encode_sixel(const Framebuffer& screen, const std::array<Rgb, Framebuffer::colours>& palette,
    int scale, int width, int height)
{
    std::string output = "\x1bP0;1;0q\"1;1;";
    append_number(output, width);
    output += ';';
    append_number(output, height);
    for (int colour = 0; colour < Framebuffer::colours; ++colour) {
        const Rgb& rgb = palette[static_cast<std::size_t>(colour)];
        output += '#';
        append_number(output, colour);
        output += ";2;";
        append_number(output, percent(rgb.red));
        output += ';';
        append_number(output, percent(rgb.green));
        output += ';';
        append_number(output, percent(rgb.blue));
    }

    // The colour of each pixel of one band, column by column.
    std::vector<std::uint8_t> band(static_cast<std::size_t>(width) * band_height);
    const auto band_index = [](int column, int row) {
        return static_cast<std::size_t>(column) * static_cast<std::size_t>(band_height)
            + static_cast<std::size_t>(row);
    };
    for (int top = 0; top < height; top += band_height) {
        const int rows = std::min(band_height, height - top);
        std::bitset<Framebuffer::colours> present;
        for (int row = 0; row < rows; ++row) {
            const std::uint8_t* source = screen.row_data((top + row) / scale);
            for (int column = 0; column < width; ++column) {
                const std::uint8_t colour = source[column / scale];
                band[band_index(column, row)] = colour;
                present.set(colour);
            }
        }
        bool first_colour = true;
        for (int colour = 0; colour < Framebuffer::colours; ++colour) {
            if (!present.test(static_cast<std::size_t>(colour))) {
                continue;
            }
            output += first_colour ? "#" : "$#";
            first_colour = false;
            append_number(output, colour);
            char run_sixel = '?';
            int run_length = 0;
            for (int column = 0; column < width; ++column) {
                int bits = 0;
                for (int row = 0; row < rows; ++row) {
                    if (band[band_index(column, row)] == colour) {
                        bits |= 1 << row;
                    }
                }
                const char sixel = static_cast<char>('?' + bits);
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
    output += "\x1b\\";
    return output;
}

} // namespace lsq::platform
