// The cursor's column through what the program sends: characters move it on,
// a carriage return and a backspace back; of the escape sequences only those
// the program places the cursor with count (the cursor's position, saved and
// restored, the alternate screen), and an image leaves it where the terminal
// puts it, unknown until it is placed again.
#include "terminal/screen_column.hpp"

#include <cstddef>

namespace lsq::platform {
namespace {

// Longer than any sequence that places the cursor; of a longer one (an
// image) its start is enough.
constexpr std::size_t longest_kept_sequence = 32;

// The numbered parameter (0 first) of a CSI sequence, or fallback where it
// is left out.
int parameter(std::string_view sequence, std::size_t number, int fallback)
{
    std::string_view rest = sequence.substr(2, sequence.size() - 3);
    for (std::size_t skipped = 0; skipped < number; ++skipped) {
        const std::size_t separator = rest.find(';');
        if (separator == std::string_view::npos) {
            return fallback;
        }
        rest.remove_prefix(separator + 1);
    }
    int value = 0;
    bool digits = false;
    for (const char byte : rest) {
        if (byte < '0' || byte > '9' || value > 9999) {
            break;
        }
        value = value * 10 + (byte - '0');
        digits = true;
    }
    return digits && value > 0 ? value : fallback;
}

} // namespace

void ScreenColumn::take(std::string_view bytes)
{
    for (const char byte : bytes) {
        if (!tracker_.inside()) {
            if (byte == escape) {
                tracker_.take(byte);
                sequence_.assign(1, byte);
            } else {
                take_character(byte);
            }
            continue;
        }
        const SequenceStep step = next_step(tracker_.so_far(), byte);
        tracker_.take(byte);
        if (step == SequenceStep::broken) {
            // The byte stands alone, or begins the next sequence.
            sequence_.clear();
            if (byte == escape) {
                sequence_.assign(1, byte);
            } else {
                take_character(byte);
            }
            continue;
        }
        if (sequence_.size() < longest_kept_sequence) {
            sequence_.push_back(byte);
        }
        if (step == SequenceStep::finished) {
            finish(sequence_);
            sequence_.clear();
        }
    }
}

void ScreenColumn::take_character(char byte)
{
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '\r') {
        column_ = 0;
    } else if (byte == '\b') {
        if (column_ && *column_ > 0) {
            --*column_;
        }
    } else if (code < 0x20 || code == 0x7F || (utf8_ && (code & 0xC0) == 0x80)) {
        // Line feeds keep the column; the other controls and the rest of a
        // character of several bytes take none.
    } else if (column_) {
        ++*column_;
    }
}

void ScreenColumn::finish(std::string_view sequence)
{
    if (sequence.size() < 2) {
        return;
    }
    const char introducer = sequence[1];
    if (sequence.size() == 2) {
        if (introducer == '7') {
            saved_ = column_;
        } else if (introducer == '8') {
            column_ = saved_;
        }
        return;
    }
    if (introducer == 'P' || introducer == '_') {
        // A sixel or kitty image: the terminal moves the cursor over it.
        column_.reset();
        return;
    }
    if (introducer != '[' || sequence.size() >= longest_kept_sequence) {
        return;
    }
    switch (sequence.back()) {
    case 'H':
    case 'f':
        column_ = parameter(sequence, 1, 1) - 1;
        break;
    case 'G':
        column_ = parameter(sequence, 0, 1) - 1;
        break;
    case 's':
        saved_ = column_;
        break;
    case 'u':
        column_ = saved_;
        break;
    case 'h':
    case 'l':
        // The alternate screen of xterm's mode 1049 saves the cursor as it
        // is entered and restores it as it is left.
        if (sequence == "\x1b[?1049h") {
            saved_ = column_;
        } else if (sequence == "\x1b[?1049l") {
            column_ = saved_;
        }
        break;
    default:
        break;
    }
}

} // namespace lsq::platform
