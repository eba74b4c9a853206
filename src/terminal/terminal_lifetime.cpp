// Taking the terminal and giving it back, the same in every home: the reset
// that a start sends, the way out by Ctrl-Break, and the settings found at
// the start put back on every way out (at exit, on a fault and, through the
// home, by the system's own ways of ending a run).
#include "terminal/terminal.hpp"

#include "runtime/fault.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>

namespace lsq::platform {
namespace {

// Puts a screen that an earlier program left in a bad state back into plain
// text: normal screen, visible cursor, ASCII character set, plain attributes,
// no scrolling margins, wrapping on, no mouse reports, numeric keypad. A run
// again in the same web page finds the screen as the last one left it.
constexpr std::string_view sane_screen = "\x1b[?1049l\x1b[?25h\x1b(B\x0f\x1b[0m\x1b[r\x1b[?7h"
                                         "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?1l\x1b>";

void restore_at_exit()
{
    terminal().restore();
}

} // namespace

Terminal& terminal()
{
    static Terminal instance;
    return instance;
}

void Terminal::start()
{
    start(make_terminal_home());
}

void Terminal::start(std::unique_ptr<TerminalHome> home)
{
    home_ = std::move(home);
    const TerminalHome::Found found = home_->open();
    input_is_terminal_ = found.input_is_terminal;
    output_is_terminal_ = found.output_is_terminal;
    accepts_control_sequences_ = output_is_terminal_ && found.takes_control_sequences;

    transcoder_.emplace(found.codeset);
    const bool utf8 = transcoder_->writes_utf8();
    editor_ = LineEditor(utf8, transcoder_->has_c1_bytes());

    home_->take_over(utf8);
    set_exit_cleanup(restore_at_exit);
    // Without room for one more exit function, the fault path's cleanup
    // still gives the terminal back; an ordinary end has nothing better to
    // do than go on.
    [[maybe_unused]] const int registered = std::atexit(restore_at_exit);

    write_control(sane_screen);
}

void Terminal::restore()
{
    if (home_ == nullptr) {
        return;
    }
    // In the program's mode still, so that the replies are not echoed.
    collect_late_replies();
    home_->give_back();
}

// A cut sequence would leave the terminal inside it: too long is a fault of
// the program, not something to send in part.
void Terminal::set_restore_sequence(std::string_view bytes)
{
    if (!home_->keep_restore_sequence(bytes)) {
        std::abort();
    }
}

void Terminal::set_continue_sequence(std::string_view bytes)
{
    if (!home_->keep_continue_sequence(bytes)) {
        std::abort();
    }
}

void Terminal::request_break()
{
    home_->ask_for_break();
}

bool Terminal::take_resize()
{
    return home_->take_resize();
}

bool Terminal::take_screen_taken_back()
{
    return home_->take_screen_taken_back();
}

std::optional<WindowSize> Terminal::window_size() const
{
    return home_->window_size();
}

void Terminal::check_break()
{
    if (home_ != nullptr && home_->break_requested()) {
        end_by_break();
    }
}

void Terminal::end_by_break()
{
    read_owed_replies(false);
    sorter_.keys.clear();
    home_->end_run("^C\r\n", 255);
    // Never reached: the compiler does not take a virtual function's
    // noreturn for its overrides.
    std::abort();
}

} // namespace lsq::platform
