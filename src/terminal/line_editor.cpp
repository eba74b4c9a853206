// The editing keys of a line discipline on the line typed at a wait, each
// with the echo that shows it on the screen; an endless line keeps only its
// tail.
#include "terminal/line_editor.hpp"

#include <cstddef>

namespace lsq::platform {
namespace {

// The line is discarded; only its tail is needed for editing, so an endless
// line takes bounded memory.
constexpr std::size_t longest_kept_line = 1 << 16;

bool utf8_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

void LineEditor::erase_character(std::string& echo)
{
    if (line_.empty()) {
        return;
    }
    while (utf8_ && line_.size() > 1 && utf8_continuation(line_.back())) {
        line_.pop_back();
    }
    line_.pop_back();
    echo.append("\b \b");
}

bool LineEditor::apply(char key, std::string& echo)
{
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
    if (static_cast<unsigned char>(key) < 0x20) {
        return false;
    }
    if (line_.size() >= longest_kept_line) {
        line_.erase(0, longest_kept_line / 2);
    }
    line_.push_back(key);
    echo.push_back(key);
    return false;
}

} // namespace lsq::platform
