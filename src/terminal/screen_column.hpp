// The column the cursor stands in, followed through everything the terminal
// is sent: the line editor needs it to erase across the right edge, where a
// backspace does nothing.
#pragma once

#include "terminal/escape_sequence.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lsq::platform {

class ScreenColumn {
public:
    // In UTF-8 a character may take several bytes, and one column.
    explicit ScreenColumn(bool utf8 = true)
        : utf8_(utf8)
    {
    }

    void take(std::string_view bytes);
    // Counted from 0 at the start of the line and on past the right edge,
    // where the line wraps; nothing where what was sent leaves it unknown (an
    // image, whose end the terminal places, until the cursor is placed again).
    [[nodiscard]] std::optional<int> column() const { return column_; }

private:
    void take_character(char byte);
    void finish(std::string_view sequence);

    bool utf8_ = true;
    std::optional<int> column_ = 0;
    std::optional<int> saved_ = 0;
    SequenceTracker tracker_;
    // The sequence being sent, as far as its meaning for the cursor needs.
    std::string sequence_;
};

} // namespace lsq::platform
