// The editing keys of a line discipline on the line typed at a wait, each
// with the echo that shows it on the screen; an endless line keeps only its
// tail. Where the screen's width and the cursor's column are known, a line
// that wraps at the right edge is taken back across it, where a backspace
// does nothing: the cursor is moved to the end of the row above. A terminal
// that has just written the last column of a row still stands in it, until
// the next character takes it to the next row, and a backspace there would
// go back from the last column but one; it is moved there too.
#include "terminal/line_editor.hpp"

#include <cstddef>

namespace lsq::platform {
namespace {

// The line is discarded; only its tail is needed for editing, so an endless
// line takes bounded memory.
constexpr std::size_t longest_kept_line = 1 << 16;

// C1 controls are C2 80 to C2 9F in UTF-8.
constexpr char c1_lead = '\xc2';

bool utf8_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

void LineEditor::start_line(int screen_width)
{
    line_.clear();
    c1_lead_pending_ = false;
    const std::optional<int> column = column_.column();
    width_ = screen_width > 0 && column ? screen_width : 0;
    cursor_ = width_ > 0 ? *column : 0;
    at_row_end_ = width_ > 0 && cursor_ > 0 && cursor_ % width_ == 0;
}

void LineEditor::add(char key, std::string& echo)
{
    if (line_.size() >= longest_kept_line) {
        line_.erase(0, longest_kept_line / 2);
    }
    line_.push_back(key);
    echo.push_back(key);
    if (width_ == 0 || (utf8_ && utf8_continuation(key))) {
        return;
    }
    ++cursor_;
    at_row_end_ = cursor_ % width_ == 0;
}

void LineEditor::erase_character(std::string& echo)
{
    if (line_.empty()) {
        return;
    }
    while (utf8_ && line_.size() > 1 && utf8_continuation(line_.back())) {
        line_.pop_back();
    }
    line_.pop_back();
    if (width_ == 0 || cursor_ % width_ != 0) {
        echo.append("\b \b");
    } else {
        // The character in the last column of the row (the one above, unless
        // the cursor still stands at the end of its row) is erased, and the
        // cursor stays there.
        echo.append(at_row_end_ ? "" : "\x1b[A");
        echo.append("\x1b[" + std::to_string(width_) + "G\x1b[K");
    }
    at_row_end_ = false;
    if (width_ > 0) {
        --cursor_;
    }
}

bool LineEditor::apply(char key, std::string& echo)
{
    // In UTF-8 the C1 controls (U+0080 to U+009F, CSI among them) come as
    // C2 and a second byte: the C2 waits for that byte, so that a control is
    // dropped whole, as the C0 ones are, and never reaches the screen.
    if (c1_lead_pending_) {
        c1_lead_pending_ = false;
        const auto second = static_cast<unsigned char>(key);
        if (second >= 0x80 && second <= 0x9F) {
            return false;
        }
        add(c1_lead, echo);
    }
    if (utf8_ && key == c1_lead) {
        c1_lead_pending_ = true;
        return false;
    }
    if (key != '\n') {
        line_feed_ends_nothing_ = false;
    }
    switch (key) {
    case '\r':
        line_feed_ends_nothing_ = true;
        return true;
    case '\n':
        // CR LF from a file with DOS line ends is one line end, not two.
        if (line_feed_ends_nothing_) {
            line_feed_ends_nothing_ = false;
            return false;
        }
        return true;
    case '\x04':
        // Ctrl-D on an empty line is the end of input, which ends a wait.
        return line_.empty();
    case '\x7f':
    case '\b':
        erase_character(echo);
        return false;
    case '\x15':
        while (!line_.empty()) {
            erase_character(echo);
        }
        return false;
    default:
        break;
    }
    // Other control keys (Tab among them) have no place in the line.
    const auto code = static_cast<unsigned char>(key);
    if (code < 0x20 || (c1_bytes_ && code >= 0x80 && code <= 0x9F)) {
        return false;
    }
    add(key, echo);
    return false;
}

} // namespace lsq::platform
