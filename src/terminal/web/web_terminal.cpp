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

} // namespace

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

// The page sizes its terminal once, for the plot at its own size.
bool Terminal::take_resize()
{
    return false;
}

// Nor is it stopped.
bool Terminal::take_screen_taken_back()
{
    return false;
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

} // namespace lsq::platform
