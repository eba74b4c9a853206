// The wraps are the multiplexers' own: tmux takes a DCS whose text starts
// with "tmux;" and sends the rest, its doubled ESCs made single, to every
// terminal attached; GNU screen sends the text of any DCS as it is. Replies
// are read by the same escape grammar as the terminal's own.
#include "graphics/terminal_image/passthrough.hpp"

#include "terminal/escape_sequence.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace lsq::platform {
namespace {

// The two numbers of a cursor position report, CSI row ; column R.
std::optional<PaneOrigin> cursor_position(const EscapeSequence& sequence)
{
    if (sequence.kind != SequenceKind::control || sequence.final_byte != 'R') {
        return std::nullopt;
    }
    const std::string_view body = sequence.body;
    const std::size_t separator = body.find(';');
    if (separator == std::string_view::npos) {
        return std::nullopt;
    }
    PaneOrigin position;
    const auto number = [](std::string_view text, int& value) {
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        return result.ec == std::errc {} && result.ptr == text.data() + text.size() && value > 0
            && value <= largest_cells;
    };
    if (!number(body.substr(0, separator), position.row)
        || !number(body.substr(separator + 1), position.column)) {
        return std::nullopt;
    }
    return position;
}

std::string cursor_to(PaneOrigin position)
{
    return "\x1b[" + std::to_string(position.row) + ";" + std::to_string(position.column) + "H";
}

std::string tmux_wrapped(std::string_view text)
{
    std::string output = "\x1bPtmux;";
    output.reserve(text.size() + text.size() / 64 + 16);
    for (const char byte : text) {
        if (byte == escape) {
            output += escape;
        }
        output += byte;
    }
    output += "\x1b\\";
    return output;
}

// Pieces whose wraps stay under screen's limit. Screen ends its string at
// the first ESC backslash, and keeps the ESC before it: a string terminator
// inside the sequence is sent as a piece that ends with its ESC and one
// that starts with its backslash, which meet on the terminal outside.
std::string screen_wrapped(std::string_view text)
{
    constexpr std::size_t wrap_bytes = 4; // ESC P and ESC backslash
    constexpr std::size_t most = screen_piece_limit - 1 - wrap_bytes;
    std::string output;
    output.reserve(text.size() + (text.size() / most + 2) * wrap_bytes);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length = std::min(most, text.size() - start);
        const std::size_t terminator = text.substr(start, length).find("\x1b\\");
        if (terminator != std::string_view::npos) {
            length = terminator + 1;
        }
        output += "\x1bP";
        output.append(text, start, length);
        output += "\x1b\\";
        start += length;
    }
    return output;
}

} // namespace

Multiplexer multiplexer_in(std::string_view identity_replies)
{
    Multiplexer found = Multiplexer::none;
    std::size_t position = 0;
    while (const auto sequence = next_sequence(identity_replies, position)) {
        if (sequence->kind == SequenceKind::string && sequence->introducer == 'P'
            && sequence->body.starts_with(">|tmux")) {
            found = Multiplexer::tmux;
        } else if (sequence->kind == SequenceKind::control && sequence->final_byte == 'c'
            && sequence->body.starts_with('>')) {
            const std::string_view kind = sequence->body.substr(1, sequence->body.find(';') - 1);
            if (kind == "84") {
                found = Multiplexer::tmux;
            } else if (kind == "83" && found == Multiplexer::none) {
                found = Multiplexer::screen;
            }
        }
    }
    return found;
}

std::string wrapped(std::string_view sequence, Multiplexer multiplexer, std::optional<PaneOrigin> position)
{
    std::string text = position ? cursor_to(*position) : std::string();
    text += sequence;
    switch (multiplexer) {
    case Multiplexer::tmux:
        return tmux_wrapped(text);
    case Multiplexer::screen:
        return screen_wrapped(text);
    case Multiplexer::none:
        break;
    }
    return text;
}

std::string outer_request(Multiplexer multiplexer)
{
    // The kitty query as outside, whose reply is suppressed for no error;
    // XTSMGRAPHICS asked in full, which xterm needs to answer.
    const std::string questions = "\x1b_Gi=" + std::to_string(kitty_query_image_id)
        + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
          "\x1b[?1;1;0S\x1b[?2;1;0S"
          "\x1b[6n";
    return "\x1b[6n" + wrapped(questions, multiplexer) + wrapped("\x1b[c", multiplexer);
}

std::string attached_request(Multiplexer multiplexer)
{
    return wrapped("\x1b[c", multiplexer);
}

int attributes_answers(std::string_view replies)
{
    int count = 0;
    std::size_t position = 0;
    while (const auto sequence = next_sequence(replies, position)) {
        if (sequence->kind == SequenceKind::control && sequence->final_byte == 'c'
            && sequence->body.starts_with('?')) {
            ++count;
        }
    }
    return count;
}

OuterAnswers parse_outer_replies(std::string_view replies)
{
    OuterAnswers answers;
    answers.capabilities = parse_capability_replies(replies);
    answers.answered = answers.capabilities.attributes_answered;
    answers.geometry = parse_geometry_replies(replies);
    std::vector<PaneOrigin> positions;
    std::size_t position = 0;
    while (const auto sequence = next_sequence(replies, position)) {
        if (const auto reported = cursor_position(*sequence)) {
            positions.push_back(*reported);
        }
    }
    answers.several = attributes_answers(replies) > 1 || positions.size() > 2;
    if (positions.size() == 2) {
        const PaneOrigin pane = positions[0];
        const PaneOrigin outer = positions[1];
        if (outer.row >= pane.row && outer.column >= pane.column) {
            answers.origin = PaneOrigin { outer.row - pane.row + 1, outer.column - pane.column + 1 };
        }
    }
    return answers;
}

std::string redraw_request(Multiplexer multiplexer)
{
    return multiplexer == Multiplexer::screen ? "\x1b[7t" : "";
}

std::string passed_through(std::string_view output, Multiplexer multiplexer, PaneOrigin origin)
{
    std::string result;
    result.reserve(output.size() + output.size() / 32 + 64);
    std::size_t position = 0;
    while (position < output.size()) {
        const std::size_t start = position;
        const auto sequence = next_sequence(output, position);
        const std::size_t sequence_start
            = sequence ? static_cast<std::size_t>(sequence->text.data() - output.data()) : output.size();
        result.append(output, start, sequence_start - start);
        if (!sequence) {
            break;
        }
        if (sequence->kind == SequenceKind::string) {
            result += wrapped(sequence->text, multiplexer, origin);
        } else {
            result += sequence->text;
        }
    }
    return result;
}

} // namespace lsq::platform
