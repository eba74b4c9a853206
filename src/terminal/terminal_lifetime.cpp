// Taking the terminal and giving it back, the same in every home: the reset
// that a start sends, the settings found at the start put back at the end of
// an ordinary run, and the one end of a run that ends early (Ctrl-Break, a
// fault, a failure of the graphics), which the home finishes with the
// system's own exit; an ending signal is the home's own to finish.
#include "terminal/terminal.hpp"

#include "runtime/fault.hpp"
#include "runtime/standard_output.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace lsq::platform {
namespace {

// What the screen shows of a Ctrl-Break, and the run's status then.
constexpr std::string_view break_words = "^C";
constexpr int break_status = 255;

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
    // Once for the process, however often a terminal starts.
    static const bool installed = [] {
        set_way_out(end_on_fault);
        // For a library that calls exit itself. Without room for one more
        // exit function, an ordinary end has nothing better to do than go
        // on.
        [[maybe_unused]] const int registered = std::atexit(restore_at_exit);
        return true;
    }();
    static_cast<void>(installed);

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

// Also where a write was cut short by the break: asked for again, it is one
// the end cannot miss.
void Terminal::end_by_break()
{
    if (home_ != nullptr) {
        home_->ask_for_break();
    }
    end_run(break_words, break_status);
}

// Returning leaves the run-time to write the report and end the process,
// as it does before any terminal: one never started has nothing to give back.
void Terminal::end_on_fault(std::string_view report, int code)
{
    Terminal& console = terminal();
    if (console.home_ != nullptr) {
        console.end_run(report, code, LastWords::standard_output);
    }
}

void Terminal::end_run(std::string_view message, int status, LastWords where)
{
    if (home_ == nullptr) {
        // Words for a terminal never started: as any write to it.
        fatal_error(fault_console_write);
    }
    std::string words;
    if (home_->break_requested()) {
        // A Ctrl-Break outranks other words for the screen, as it outranks
        // any operation, and leaves once the owed replies are read (another
        // Ctrl-C cannot cut that short), its words behind the restore
        // sequence, on the screen the shell gets back; a fault's report is
        // still written.
        read_owed_replies(false);
        if (where == LastWords::on_screen) {
            sorter_.keys.clear();
            status = break_status;
            if (transcoder_) {
                transcoder_->transcode(break_words, words);
                words += "\r\n";
            }
        }
    } else {
        // Shown at once, while the owed replies are read; a Ctrl-C that
        // comes meanwhile ends the run as a break.
        if (where == LastWords::on_screen && !message.empty()) {
            write_text(message);
            end_line();
        }
        // In the program's mode still, so that the replies are not echoed.
        collect_late_replies();
    }
    if (where == LastWords::standard_output) {
        home_->give_back();
        // With nobody reading the output the report is lost, but the run
        // still ends with the code.
        [[maybe_unused]] const bool written = write_standard_output(message);
    }
    home_->end_run(words, status);
    // Never reached: the compiler does not take a virtual function's
    // noreturn for its overrides.
    std::abort();
}

} // namespace lsq::platform
