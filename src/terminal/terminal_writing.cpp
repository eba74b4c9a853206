// What the console writes, the same in every home: text transcoded from code
// page 866 and kept for a redraw while asked, control sequences only where
// the terminal takes them, and every write followed through the escape
// grammar, so that a way out in the middle of one can end its sequence.
#include "terminal/terminal.hpp"

#include "runtime/fault.hpp"

#include <cstddef>
#include <string_view>

namespace lsq::platform {

void Terminal::write_text(std::string_view cp866)
{
    output_buffer_.clear();
    transcoder_->transcode(cp866, output_buffer_);
    write_shown(output_buffer_);
}

void Terminal::end_line()
{
    write_shown("\r\n");
}

void Terminal::keep_text(bool keep)
{
    keeping_text_ = keep;
    kept_text_.clear();
}

void Terminal::write_shown(std::string_view bytes)
{
    // Enough for the lines below a plot and a long echo; what a key held
    // down types beyond that is not shown again.
    constexpr std::size_t most_kept = 16384;
    if (keeping_text_) {
        keeping_text_ = kept_text_.size() + bytes.size() <= most_kept;
        if (keeping_text_) {
            kept_text_.append(bytes);
        }
    }
    write_all(bytes);
}

void Terminal::write_all(std::string_view bytes)
{
    if (home_ == nullptr) {
        fatal_error(fault_console_write);
    }
    check_break();
    if (!home_->write(bytes, written_)) {
        end_by_break();
    }
}

void Terminal::clear_screen()
{
    if (accepts_control_sequences_) {
        write_all("\x1b[H\x1b[2J");
    } else {
        check_break();
        if (home_ != nullptr) {
            // A system with no means of its own (redirected output, a dumb
            // terminal) leaves the screen as it is, as such a terminal must.
            static_cast<void>(home_->clear_screen());
        }
    }
}

void Terminal::write_control(std::string_view bytes)
{
    if (!accepts_control_sequences_) {
        return;
    }
    write_all(bytes);
}

} // namespace lsq::platform
