// The line typed at a wait, edited as a line discipline would: Backspace
// takes back a character, Ctrl-U the whole line, CR or LF ends it, Ctrl-D on
// an empty line ends the input. The console echoes what the editor says.
#pragma once

#include "terminal/screen_column.hpp"

#include <string>
#include <string_view>

namespace lsq::platform {

class LineEditor {
public:
    // In UTF-8 a character may take several bytes, and Backspace takes back
    // all of them. In a codeset of single bytes, c1_bytes says that 0x80 to
    // 0x9F are the C1 controls there, which are dropped as the C0 ones are.
    explicit LineEditor(bool utf8 = true, bool c1_bytes = false)
        : utf8_(utf8)
        , c1_bytes_(!utf8 && c1_bytes)
        , column_(utf8)
    {
    }

    // Applies one typed key, appends what the screen shows for it to echo
    // and says whether it ends the line.
    bool apply(char key, std::string& echo);
    // Begins a new line. A line feed right after the carriage return that
    // ended the last one still belongs to that line's end. With the width of
    // a screen that takes control sequences, and the cursor's column known,
    // the echo takes back a character across the right edge too; without
    // (0), Backspace only ever goes back in its row.
    void start_line(int screen_width = 0);
    [[nodiscard]] std::string_view line() const { return line_; }

    // Follows what the terminal is sent, the echo included, for the column
    // a line starts in.
    void follow_written(std::string_view bytes) { column_.take(bytes); }

private:
    void add(char key, std::string& echo);
    void erase_character(std::string& echo);

    std::string line_;
    bool utf8_ = true;
    bool c1_bytes_ = false;
    bool line_feed_ends_nothing_ = false;
    // The lead byte of a C1 control in UTF-8, held until the byte after it.
    bool c1_lead_pending_ = false;
    ScreenColumn column_;
    // The screen's width while a line is edited across its rows, and the
    // cursor's column in the line, past the right edge as the rows go on;
    // width 0 where the rows are not known.
    int width_ = 0;
    int cursor_ = 0;
    // The last character written filled its row, and the cursor still
    // stands in that row's last column.
    bool at_row_end_ = false;
};

} // namespace lsq::platform
