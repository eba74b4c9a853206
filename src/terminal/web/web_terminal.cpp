// The console's terminal in a web page, where the page's terminal emulator
// stands for the controlling terminal: writes reach it through standard
// output (web_terminal.js sends them on as bytes), keys and replies come from
// it, and a wait gives the page back its event loop until a key arrives or
// the time is up. There are no settings to save and no signals: the page
// hands Ctrl-C over as a request for Ctrl-Break, which every operation and
// wait serves as the terminal does it natively.
#include "terminal/terminal.hpp"

#include "runtime/fault.hpp"
#include "runtime/write_fully.hpp"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

extern "C" {
// Blocks, through Asyncify, until input is pending or the time (-1: none) is up.
int lsq_web_wait_for_input(int timeout_milliseconds);
// Moves up to capacity pending bytes into buffer and says how many.
int lsq_web_take_input(char* buffer, int capacity);
// True once Ctrl-C has been typed in the page.
int lsq_web_break_requested();
}

namespace lsq::platform {
namespace {

// The same reset a native run sends at its start: a run again in the same
// page finds the screen as the last one left it.
constexpr std::string_view sane_screen = "\x1b[?1049l\x1b[?25h\x1b(B\x0f\x1b[0m\x1b[r\x1b[?7h"
                                         "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?1l\x1b>";

std::string restore_sequence;
bool break_asked = false;

void restore_at_exit()
{
    terminal().restore();
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline)
{
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

} // namespace

Terminal& terminal()
{
    static Terminal instance;
    return instance;
}

void Terminal::start()
{
    start_on(STDIN_FILENO, STDOUT_FILENO);
}

void Terminal::start_on(int input_descriptor, int output_descriptor, bool takes_control_sequences)
{
    input_ = input_descriptor;
    output_ = output_descriptor;
    // The page's terminal both shows and answers, as a real one does.
    input_is_terminal_ = true;
    output_is_terminal_ = true;
    accepts_control_sequences_ = takes_control_sequences;
    // The page's terminal takes UTF-8 only, whatever a locale would say.
    transcoder_.emplace("UTF-8");
    editor_ = LineEditor(true);
    restore_sequence.clear();
    break_asked = false;

    set_exit_cleanup(restore_at_exit);
    // Without room for one more exit function the cleanup of the fault path
    // still runs; an ordinary end has nothing better to do than go on.
    [[maybe_unused]] const int registered = std::atexit(restore_at_exit);

    write_control(sane_screen);
}

void Terminal::restore()
{
    if (restore_sequence.empty()) {
        return;
    }
    const std::string bytes = std::move(restore_sequence);
    restore_sequence.clear();
    // On the way out nothing can be done about a terminal that takes no more.
    [[maybe_unused]] const bool written = write_fully(output_, bytes.data(), bytes.size());
}

void Terminal::set_restore_sequence(std::string_view bytes)
{
    restore_sequence.assign(bytes);
}

// The page is never stopped, so it never continues.
void Terminal::set_continue_sequence(std::string_view /*bytes*/)
{
}

void Terminal::request_break()
{
    break_asked = true;
}

// Ctrl-Break: what was typed is dropped, the screen shows "^C" and a line
// end, and the run ends with 255.
void Terminal::check_break()
{
    if (!break_asked && lsq_web_break_requested() == 0) {
        return;
    }
    restore();
    char dropped[256];
    while (lsq_web_take_input(dropped, sizeof dropped) > 0) { }
    sorter_.keys.clear();
    // The run ends with 255 whether or not the screen still takes it.
    [[maybe_unused]] const bool written = write_fully(output_, "^C\r\n", 4);
    ::_exit(255);
}

void Terminal::write_all(std::string_view bytes)
{
    check_break();
    if (!write_fully(output_, bytes.data(), bytes.size())) {
        fatal_error(fault_console_write);
    }
}

void Terminal::write_text(std::string_view cp866)
{
    output_buffer_.clear();
    transcoder_->transcode(cp866, output_buffer_);
    write_all(output_buffer_);
}

void Terminal::end_line()
{
    write_all("\r\n");
}

void Terminal::clear_screen()
{
    write_all("\x1b[H\x1b[2J");
}

void Terminal::write_control(std::string_view bytes)
{
    write_all(bytes);
}

Terminal::Waited Terminal::wait_for_input(int timeout_milliseconds, bool serve_companion)
{
    if (serve_companion && companion_ != nullptr) {
        const int companion_timeout = companion_->poll_timeout_milliseconds();
        if (companion_timeout >= 0
            && (timeout_milliseconds < 0 || companion_timeout < timeout_milliseconds)) {
            timeout_milliseconds = companion_timeout;
        }
    }
    lsq_web_wait_for_input(timeout_milliseconds);
    check_break();
    char bytes[4096];
    const int count = lsq_web_take_input(bytes, sizeof bytes);
    if (count > 0) {
        sorter_.take(std::string_view(bytes, static_cast<std::size_t>(count)));
        return Waited::input;
    }
    return Waited::timeout;
}

void Terminal::read_line()
{
    check_break();
    if (companion_ != nullptr) {
        companion_->before_wait();
    }
    editor_.start_line();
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
        if (!output_buffer_.empty()) {
            write_all(output_buffer_);
        }
        if (ended) {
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
        wait_for_input(-1, true);
    }
    editor_.start_line();
    write_all("\r\n");
}

std::string Terminal::query(
    std::string_view request, const ReplyComplete& complete, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sorter_.replies.clear();
    sorter_.collecting_replies = true;
    write_control(request);
    while (!complete(sorter_.replies)) {
        const int left = milliseconds_until(deadline);
        if (left == 0) {
            break;
        }
        wait_for_input(left, false);
    }
    sorter_.collecting_replies = false;
    std::string replies;
    replies.swap(sorter_.replies);
    return replies;
}

} // namespace lsq::platform
