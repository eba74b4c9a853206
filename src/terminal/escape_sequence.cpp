#include "terminal/escape_sequence.hpp"

#include <algorithm>

namespace lsq::platform {
namespace {

constexpr char bell = '\a';

// The cancel control: ends any sequence but a string at once.
constexpr char cancel = '\x18';

bool in_range(char byte, unsigned char low, unsigned char high)
{
    const auto code = static_cast<unsigned char>(byte);
    return code >= low && code <= high;
}

// Where the sequence that starts at start stops: the index of the byte that
// finished or broke it, or the end of bytes when it is cut short.
std::size_t walk(std::string_view bytes, std::size_t start, SequenceStep& stop)
{
    for (std::size_t cursor = start + 1; cursor < bytes.size(); ++cursor) {
        stop = next_step(bytes.substr(start, cursor - start), bytes[cursor]);
        if (stop != SequenceStep::more) {
            return cursor;
        }
    }
    stop = SequenceStep::more;
    return bytes.size();
}

EscapeSequence parts_of(std::string_view text)
{
    EscapeSequence sequence;
    sequence.kind = sequence_kind(text[1]);
    sequence.introducer = text[1];
    sequence.text = text;
    if (sequence.kind == SequenceKind::string) {
        const std::size_t terminator = text.back() == bell ? 1 : 2;
        sequence.body = text.substr(2, text.size() - 2 - terminator);
    } else {
        sequence.final_byte = text.back();
        sequence.body = text.size() > 2 ? text.substr(2, text.size() - 3) : std::string_view();
    }
    return sequence;
}

} // namespace

SequenceKind sequence_kind(char introducer)
{
    switch (introducer) {
    case '[':
        return SequenceKind::control;
    case 'O':
        return SequenceKind::single_shift;
    case 'P':
    case ']':
    case '_':
    case '^':
    case 'X':
        return SequenceKind::string;
    default:
        break;
    }
    return in_range(introducer, 0x20, 0x7e) ? SequenceKind::plain : SequenceKind::none;
}

SequenceStep next_step(std::string_view so_far, char byte)
{
    if (in_range(byte, 0x00, 0x1f) && byte != escape && byte != bell) {
        return SequenceStep::broken;
    }
    if (so_far.size() == 1) {
        switch (sequence_kind(byte)) {
        case SequenceKind::none:
            return SequenceStep::broken;
        case SequenceKind::plain:
            return in_range(byte, 0x30, 0x7e) ? SequenceStep::finished : SequenceStep::more;
        default:
            return SequenceStep::more;
        }
    }
    const char introducer = so_far[1];
    bool finished = false;
    switch (sequence_kind(introducer)) {
    case SequenceKind::control:
        // Only a final byte ends it: ESC, BEL and bytes above 0x7E are taken
        // in, so a sequence begun by a typed Alt and a bracket goes on over
        // them instead of leaving them as keys.
        finished = in_range(byte, 0x40, 0x7e);
        break;
    case SequenceKind::single_shift:
        // The one character after SS3, whatever it is.
        finished = true;
        break;
    case SequenceKind::string:
        finished = (byte == '\\' && so_far.back() == escape) || (introducer == ']' && byte == bell);
        break;
    case SequenceKind::plain:
        if (in_range(byte, 0x20, 0x2f)) {
            return SequenceStep::more;
        }
        return in_range(byte, 0x30, 0x7e) ? SequenceStep::finished : SequenceStep::broken;
    case SequenceKind::none:
        return SequenceStep::broken;
    }
    return finished ? SequenceStep::finished : SequenceStep::more;
}

void SequenceTracker::take(char byte)
{
    if (length_ > 0) {
        const SequenceStep step = next_step(so_far(), byte);
        if (step == SequenceStep::more) {
            so_far_[std::min<std::size_t>(length_, sizeof so_far_ - 1)] = byte;
            length_ = std::min(length_ + 1, sizeof so_far_);
            return;
        }
        length_ = 0;
        if (step == SequenceStep::finished) {
            return;
        }
    }
    // Outside a sequence, or on the byte that broke one, which may begin the
    // next.
    if (byte == escape) {
        so_far_[0] = escape;
        length_ = 1;
    }
}

void SequenceTracker::take(std::string_view bytes)
{
    std::size_t index = 0;
    while (index < bytes.size()) {
        if (length_ == 0) {
            // Text between sequences changes nothing.
            index = bytes.find(escape, index);
            if (index == std::string_view::npos) {
                return;
            }
        }
        take(bytes[index++]);
    }
}

std::string closing_of(SequenceTracker written, std::string_view rest)
{
    if (!written.inside()) {
        return {};
    }
    const std::string_view so_far = written.so_far();
    if (so_far.size() > 1 && sequence_kind(so_far[1]) == SequenceKind::string) {
        return so_far.back() == escape ? "\\" : "\x1b\\";
    }
    std::string closing;
    if (so_far.size() > 1) {
        // A control sequence is short; one that is not gets cancelled.
        for (const char byte : rest.substr(0, 64)) {
            closing.push_back(byte);
            written.take(byte);
            if (!written.inside()) {
                return closing;
            }
        }
    }
    closing.push_back(cancel);
    return closing;
}

std::optional<EscapeSequence> sequence_at(std::string_view bytes)
{
    if (bytes.empty() || bytes.front() != escape) {
        return std::nullopt;
    }
    SequenceStep stop = SequenceStep::more;
    const std::size_t end = walk(bytes, 0, stop);
    if (stop != SequenceStep::finished) {
        return std::nullopt;
    }
    return parts_of(bytes.substr(0, end + 1));
}

std::optional<EscapeSequence> next_sequence(std::string_view bytes, std::size_t& position)
{
    while (position < bytes.size()) {
        const std::size_t start = bytes.find(escape, position);
        if (start == std::string_view::npos) {
            break;
        }
        SequenceStep stop = SequenceStep::more;
        const std::size_t end = walk(bytes, start, stop);
        if (stop == SequenceStep::finished) {
            position = end + 1;
            return parts_of(bytes.substr(start, end + 1 - start));
        }
        // The byte that broke the sequence may begin the next one.
        position = end;
    }
    position = bytes.size();
    return std::nullopt;
}

} // namespace lsq::platform
