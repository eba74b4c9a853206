// The line typed at a wait, edited as a line discipline would: Backspace
// takes back a character, Ctrl-U the whole line, CR or LF ends it, Ctrl-D on
// an empty line ends the input. The console echoes what the editor says.
#pragma once

#include <string>
#include <string_view>

namespace lsq::platform {

class LineEditor {
public:
    // In UTF-8 a character may take several bytes, and Backspace takes back
    // all of them.
    explicit LineEditor(bool utf8 = true)
        : utf8_(utf8)
    {
    }

    // Applies one typed key, appends what the screen shows for it to echo
    // and says whether it ends the line.
    bool apply(char key, std::string& echo);
    // Begins a new line. A line feed right after the carriage return that
    // ended the last one still belongs to that line's end.
    void start_line() { line_.clear(); }
    [[nodiscard]] std::string_view line() const { return line_; }

private:
    void erase_character(std::string& echo);

    std::string line_;
    bool utf8_ = true;
    bool line_feed_ends_nothing_ = false;
};

} // namespace lsq::platform
