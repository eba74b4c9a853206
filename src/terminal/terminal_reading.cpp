// The reading of lines, the same over a real terminal and a web page's:
// only the waits differ, and each home of the terminal brings its own.
#include "terminal/terminal.hpp"

#include "runtime/fault.hpp"

#include <string_view>

namespace lsq::platform {

void Terminal::read_line()
{
    check_break();
    if (companion_ != nullptr) {
        companion_->before_wait();
    }
    // The rows a long line wraps over are known where the cursor can be
    // moved up to them.
    const std::optional<WindowSize> size = accepts_control_sequences_ ? window_size() : std::nullopt;
    editor_.start_line(size ? size->columns : 0);
    // The echo only makes sense where the keys come from the same terminal.
    const bool echo = input_is_terminal_ && output_is_terminal_;
    for (;;) {
        check_break();
        output_buffer_.clear();
        std::string& keys = sorter_.keys;
        std::size_t used = 0;
        bool ended = false;
        while (used < keys.size() && !ended) {
            ended = editor_.apply(keys[used++], output_buffer_);
        }
        keys.erase(0, used);
        if (echo && !output_buffer_.empty()) {
            write_shown(output_buffer_);
        }
        if (ended || input_ended_) {
            break;
        }
        if (companion_ != nullptr) {
            const WaitCompanion::Event event = companion_->pump();
            if (event == WaitCompanion::Event::interrupt) {
                request_break();
                continue;
            }
            if (event != WaitCompanion::Event::none) {
                break;
            }
        }
        // A companion that asked the terminal something (its new size, say)
        // may have read keys meanwhile: they are served before any wait.
        if (sorter_.keys.empty()) {
            wait_for_keys();
        }
    }
    editor_.start_line();
    write_shown("\r\n");
}

// Keys are read one byte at a time, as long as they keep coming and up to a
// bound, so that a wait takes no more than its line: there is no putting
// bytes back into a terminal's queue. Replies are sorted out on the way.
void Terminal::wait_for_keys()
{
    constexpr std::size_t most_keys_at_once = 4096;
    if (wait_for_input(-1, true, 1) != Waited::input) {
        return;
    }
    for (std::size_t read = 1; read < most_keys_at_once; ++read) {
        if (!sorter_.keys.empty()) {
            const char last = sorter_.keys.back();
            if (last == '\r' || last == '\n' || last == '\x04') {
                return;
            }
        }
        if (wait_for_input(0, false, 1) != Waited::input) {
            return;
        }
    }
}

Terminal::Waited Terminal::wait_for_input(
    int timeout_milliseconds, bool serve_companion, std::size_t most_bytes)
{
    if (home_ == nullptr) {
        fatal_error(fault_console_read);
    }
    TerminalHome::Wait wait;
    wait.timeout_milliseconds = timeout_milliseconds;
    wait.read_input = !input_ended_;
    wait.most_bytes = most_bytes;
    // An ending signal waits for the replies owed, as the normal end does.
    wait.hold_endings = replies_owed();
    if (serve_companion && companion_ != nullptr) {
        wait.companion = companion_;
        const int companion_timeout = companion_->poll_timeout_milliseconds();
        if (companion_timeout >= 0
            && (timeout_milliseconds < 0 || companion_timeout < timeout_milliseconds)) {
            wait.timeout_milliseconds = companion_timeout;
        }
    }
    input_buffer_.clear();
    const Waited waited = home_->wait(wait, input_buffer_);
    if (home_->held_ending() != 0) {
        end_by_held_signal();
    }
    check_break();
    switch (waited) {
    case Waited::input:
        sort_input(input_buffer_);
        break;
    case Waited::ended:
        // A terminal that reads nothing has gone away; other input has ended.
        if (input_is_terminal_) {
            fatal_error(fault_console_read);
        }
        input_ended_ = true;
        break;
    case Waited::failed:
        fatal_error(fault_console_read);
    case Waited::companion:
    case Waited::timeout:
        break;
    }
    return waited;
}

} // namespace lsq::platform
