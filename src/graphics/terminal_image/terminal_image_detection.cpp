// Replies are escape sequences, read by the rules the terminal sorted them
// by: CSI for the device attributes, the window sizes and the sixel canvas,
// APC for the kitty graphics answer. Everything else between them, typed
// keys among it, is skipped.
#include "graphics/terminal_image/terminal_image_detection.hpp"

#include "graphics/downscaler.hpp"
#include "graphics/framebuffer.hpp"
#include "terminal/escape_sequence.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace lsq::platform {
namespace {

// The parameters of a CSI after its private marker, split at ';'; an empty
// parameter reads as -1.
std::vector<int> parameters(std::string_view body)
{
    std::vector<int> values;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(body.find(';', start), body.size());
        const std::string_view text = body.substr(start, end - start);
        int value = -1;
        if (!text.empty()) {
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            if (result.ec != std::errc {} || result.ptr != text.data() + text.size()) {
                value = -1;
            }
        }
        values.push_back(value);
        if (end == body.size()) {
            return values;
        }
        start = end + 1;
    }
}

// A CSI whose parameters start with the private marker, such as '?'.
bool is_private_control(const EscapeSequence& sequence, char marker, char final_byte)
{
    return sequence.kind == SequenceKind::control && sequence.final_byte == final_byte
        && !sequence.body.empty() && sequence.body.front() == marker;
}

bool is_primary_attributes(const EscapeSequence& sequence)
{
    return is_private_control(sequence, '?', 'c');
}

// A kitty graphics reply "G<keys>;<message>" for the query's id with message OK.
bool is_kitty_answer_ok(const EscapeSequence& sequence)
{
    if (sequence.kind != SequenceKind::string || sequence.introducer != '_' || sequence.body.empty()
        || sequence.body.front() != 'G') {
        return false;
    }
    const std::string_view body = sequence.body.substr(1);
    const std::size_t separator = body.find(';');
    if (separator == std::string_view::npos) {
        return false;
    }
    const std::string_view keys = body.substr(0, separator);
    const std::string wanted_id = "i=" + std::to_string(kitty_query_image_id);
    bool id_matches = false;
    std::size_t start = 0;
    while (start <= keys.size()) {
        const std::size_t end = std::min(keys.find(',', start), keys.size());
        id_matches = id_matches || keys.substr(start, end - start) == wanted_id;
        start = end + 1;
    }
    return id_matches && body.substr(separator + 1) == "OK";
}

// XTVERSION's answer, DCS > | name and version ST, naming tmux.
bool is_tmux_version(const EscapeSequence& sequence)
{
    return sequence.kind == SequenceKind::string && sequence.introducer == 'P'
        && sequence.body.starts_with(">|tmux");
}

} // namespace

std::string identity_request()
{
    return "\x1b[>c"
           "\x1b[>q"
           "\x1b[c";
}

std::string capability_request()
{
    // The query transmits one RGB pixel directly (t=d) and asks only whether
    // it could be shown (a=q); nothing is stored or displayed.
    return std::string("\x1b"
                       "7")
        + "\x1b_Gi=" + std::to_string(kitty_query_image_id) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
        + "\x1b"
          "8"
        + "\x1b[J"
          "\x1b[c";
}

bool capability_replies_complete(std::string_view replies)
{
    std::size_t position = 0;
    while (const auto sequence = next_sequence(replies, position)) {
        if (is_primary_attributes(*sequence)) {
            return true;
        }
    }
    return false;
}

ImageCapabilities parse_capability_replies(std::string_view replies)
{
    ImageCapabilities capabilities;
    std::size_t position = 0;
    while (!capabilities.attributes_answered) {
        const auto found = next_sequence(replies, position);
        if (!found) {
            break;
        }
        const EscapeSequence& sequence = *found;
        if (is_kitty_answer_ok(sequence)) {
            capabilities.kitty_graphics = true;
        } else if (is_private_control(sequence, '>', 'c')) {
            // Secondary device attributes: tmux answers 84 ('T'), GNU screen
            // 83 ('S'). Both answer the queries themselves instead of the
            // terminal outside, and an image passed through them would be
            // overwritten at their next redraw.
            const std::vector<int> values = parameters(sequence.body.substr(1));
            capabilities.multiplexer
                = capabilities.multiplexer || values.front() == 84 || values.front() == 83;
        } else if (is_tmux_version(sequence)) {
            capabilities.multiplexer = true;
        } else if (is_primary_attributes(sequence)) {
            capabilities.attributes_answered = true;
            const std::vector<int> values = parameters(sequence.body.substr(1));
            capabilities.sixel = std::find(values.begin() + 1, values.end(), 4) != values.end();
        }
    }
    return capabilities;
}

TerminalGeometry plausible(TerminalGeometry geometry)
{
    const auto known = [](int& first, int& second, int largest) {
        if (first <= 0 || second <= 0 || first > largest || second > largest) {
            first = 0;
            second = 0;
        }
    };
    known(geometry.pixel_width, geometry.pixel_height, largest_pixels);
    known(geometry.rows, geometry.columns, largest_cells);
    known(geometry.sixel_width, geometry.sixel_height, largest_pixels);
    geometry.colour_registers = std::max(geometry.colour_registers, 0);
    return geometry;
}

std::string geometry_request(bool sixel)
{
    std::string request = "\x1b[14t\x1b[18t";
    if (sixel) {
        // The value is ignored when reading, but xterm answers only a request
        // that has all three parameters.
        request += "\x1b[?1;1;0S\x1b[?2;1;0S";
    }
    request += "\x1b[c";
    return request;
}

TerminalGeometry parse_geometry_replies(std::string_view replies)
{
    TerminalGeometry geometry;
    std::size_t position = 0;
    while (const auto found = next_sequence(replies, position)) {
        const EscapeSequence& sequence = *found;
        if (sequence.kind != SequenceKind::control || sequence.body.empty()) {
            continue;
        }
        if (sequence.final_byte == 't') {
            const std::vector<int> values = parameters(sequence.body);
            if (values.size() == 3 && values[1] > 0 && values[2] > 0) {
                if (values[0] == 4) {
                    geometry.pixel_height = values[1];
                    geometry.pixel_width = values[2];
                } else if (values[0] == 8) {
                    geometry.rows = values[1];
                    geometry.columns = values[2];
                }
            }
        } else if (sequence.final_byte == 'S' && sequence.body.front() == '?') {
            // XTSMGRAPHICS: item, status (0 is success), values.
            const std::vector<int> values = parameters(sequence.body.substr(1));
            if (values.size() >= 3 && values[1] == 0) {
                if (values[0] == 1 && values[2] > 0) {
                    geometry.colour_registers = values[2];
                } else if (values[0] == 2 && values.size() >= 4 && values[2] > 0 && values[3] > 0) {
                    geometry.sixel_width = values[2];
                    geometry.sixel_height = values[3];
                }
            }
        }
    }
    return plausible(geometry);
}

ImageLayout image_layout(const TerminalGeometry& given, bool sixel, int scale_limit)
{
    const TerminalGeometry geometry = plausible(given);
    const bool pixels_known = geometry.pixel_width > 0;
    int area_width = pixels_known ? geometry.pixel_width : Framebuffer::width;
    int area_height = pixels_known ? geometry.pixel_height : Framebuffer::height;
    const int cell_height = pixels_known && geometry.rows > 0 ? area_height / geometry.rows : 0;
    if (cell_height > 0) {
        area_height = (geometry.rows - 1) * cell_height;
    }
    if (sixel && geometry.sixel_width > 0) {
        area_width = std::min(area_width, geometry.sixel_width);
        area_height = std::min(area_height, geometry.sixel_height);
    }
    if (sixel) {
        // A sixel band is six pixels high; an image that reaches the bottom of
        // the area ends on a whole band so that no terminal paints below it.
        area_height -= area_height % 6;
    }

    ImageLayout layout;
    if (area_width >= Framebuffer::width && area_height >= Framebuffer::height) {
        layout.scale = std::clamp(whole_scale_fitting(area_width, area_height), 1, scale_limit);
        layout.image_width = Framebuffer::width * layout.scale;
        layout.image_height = Framebuffer::height * layout.scale;
    } else {
        const ReducedSize reduced = reduced_size_fitting(area_width, area_height);
        layout.image_width = reduced.width;
        layout.image_height = reduced.height;
        if (layout.image_width < smallest_reduced_width || layout.image_height < smallest_reduced_height) {
            layout.image_width = smallest_reduced_width;
            layout.image_height = smallest_reduced_height;
        }
    }
    layout.width = std::min(layout.image_width, std::max(area_width, 0));
    layout.height = std::min(layout.image_height, std::max(area_height, 0));
    if (cell_height > 0) {
        layout.cursor_row = (layout.height + cell_height - 1) / cell_height + 1;
    } else {
        // Without the cell size the cursor waits on the last row; terminals
        // clamp the row number to the screen.
        layout.cursor_row = geometry.rows > 0 ? geometry.rows : 999;
    }
    return layout;
}

} // namespace lsq::platform
