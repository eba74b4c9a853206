// The terminal runs in the program's own mode (terminal_mode.hpp) from its
// start, and the settings found then are put back on every way out: at exit,
// on a fault, on Ctrl-Break and by the signal handlers.
#include "terminal/terminal.hpp"

#include "runtime/fault.hpp"
#include "runtime/write_fully.hpp"
#include "terminal/deadline.hpp"
#include "terminal/escape_sequence.hpp"
#include "terminal/locale_codeset.hpp"
#include "terminal/signal_handling.hpp"
#include "terminal/signals.hpp"
#include "terminal/terminal_mode.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace lsq::platform {
namespace {

// Puts a screen that an earlier program left in a bad state back into plain
// text: normal screen, visible cursor, ASCII character set, plain attributes,
// no scrolling margins, wrapping on, no mouse reports, numeric keypad.
constexpr std::string_view sane_screen = "\x1b[?1049l\x1b[?25h\x1b(B\x0f\x1b[0m\x1b[r\x1b[?7h"
                                         "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?1l\x1b>";

// A standard stream closed at start would take the next descriptor opened,
// the wake pipe's say, so that the program read its own pipe as its input or
// wrote its report into it. Each closed one is taken by /dev/null opened the
// wrong way round: using it fails as using the closed stream would.
void hold_closed_standard_streams()
{
    for (const int number : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
        if (::fcntl(number, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // Every lower number is open by now, so this one is taken. Without
        // /dev/null there is nothing to hold it with.
        [[maybe_unused]] const int held = ::open("/dev/null", number == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    }
}

// TERM names the kind of terminal; "dumb", or none at all, is one that takes
// no control sequences, such as an editor's shell buffer.
bool term_takes_control_sequences()
{
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

// A description of the terminal of the program's own, non-blocking, so that
// no write waits for ever on a terminal that has stopped reading, and the
// other programs on the terminal keep theirs as they are. The descriptor as
// it is when the terminal cannot be opened again by its name.
int non_blocking_output(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) {
        return descriptor;
    }
    char name[256];
    if (::ttyname_r(descriptor, name, sizeof name) != 0) {
        return descriptor;
    }
    const int own = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    return own >= 0 ? own : descriptor;
}

// Writes of this size never block on a pipe that poll says has room.
constexpr std::size_t write_piece = 4096;

// The cancel control: ends any sequence but a string at once.
constexpr char cancel = '\x18';

// What ends the sequence the written bytes stopped inside, so that the
// terminal takes what is sent next as it is: a string's terminator, or the
// rest of any other sequence from what was still to write, or a cancel
// where that does not hold its end soon.
std::string closing_of(SequenceTracker written, std::string_view rest)
{
    if (!written.inside()) {
        return {};
    }
    const std::string_view so_far = written.so_far();
    if (so_far.size() > 1 && sequence_kind(so_far[1]) == SequenceKind::string) {
        return so_far.back() == escape ? "\\" : "\x1b\\";
    }
    std::string closing;
    if (so_far.size() > 1) {
        // A control sequence is short; one that is not gets cancelled.
        for (const char byte : rest.substr(0, 64)) {
            closing.push_back(byte);
            written.take(byte);
            if (!written.inside()) {
                return closing;
            }
        }
    }
    closing.push_back(cancel);
    return closing;
}

// Primary device attributes, which every terminal answers, after whatever
// it was asked before.
constexpr std::string_view attributes_request = "\x1b[c";

// How long the end of the run waits for replies owed: with the 750 ms the
// plot's question waited already, a terminal has more than a second to
// answer, enough for a slow link; one that answers nothing at all costs
// this much at the end.
constexpr auto late_reply_time = std::chrono::milliseconds(500);

void restore_at_exit()
{
    terminal().restore();
}

} // namespace

void Terminal::start()
{
    hold_closed_standard_streams();
    const bool takes_control_sequences = term_takes_control_sequences();
    const int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor >= 0) {
        start_on(descriptor, descriptor, takes_control_sequences);
    } else {
        // No controlling terminal: the standard streams are all there is.
        start_on(STDIN_FILENO, STDOUT_FILENO, takes_control_sequences);
    }
}

void Terminal::start_on(int input_descriptor, int output_descriptor, bool takes_control_sequences)
{
    input_ = input_descriptor;
    output_ = output_descriptor;
    input_is_terminal_ = ::isatty(input_) == 1;
    output_is_terminal_ = ::isatty(output_) == 1;
    accepts_control_sequences_ = output_is_terminal_ && takes_control_sequences;
    if (output_is_terminal_) {
        output_ = non_blocking_output(output_);
    }

    transcoder_.emplace(locale_codeset());
    const bool utf8 = transcoder_->writes_utf8();
    editor_ = LineEditor(utf8);

    open_wake_pipe();
    set_handler_output(output_);
    termios found {};
    const bool have_settings = input_is_terminal_ && ::tcgetattr(input_, &found) == 0;
    if (have_settings) {
        keep_found_settings(input_, found);
    }
    // The handlers first, so that a signal from here on finds the settings
    // to give back. No signal is held while the mode is set: in a background
    // job the change stops the process until it is continued, and a kill
    // then must still end it.
    install_signal_handlers();
    // The settings found once the wait for the foreground is over are the
    // ones to give back: the shell's of the time the program takes over.
    if (have_settings && wait_for_foreground()) {
        check_break();
        if (::tcgetattr(input_, &found) == 0) {
            const SignalsHeld held;
            keep_found_settings(input_, found);
        }
    }
    if (have_settings) {
        const termios mode = program_mode(found, utf8);
        // Kept before it is set: a continue that interrupts the change takes
        // the mode itself, and the change is then made again.
        keep_program_mode(mode);
        // TCSANOW: what the user typed ahead stays in the queue.
        while (::tcsetattr(input_, TCSANOW, &mode) != 0) {
            if (errno != EINTR) {
                forget_program_mode();
                break;
            }
        }
    }
    set_exit_cleanup(restore_at_exit);
    // Without room for one more exit function, the fault path's cleanup
    // still gives the terminal back; an ordinary end has nothing better to
    // do than go on.
    [[maybe_unused]] const int registered = std::atexit(restore_at_exit);

    write_control(sane_screen);
}

void Terminal::restore()
{
    // In the program's mode still, so that the replies are not echoed.
    collect_late_replies();
    const SignalsHeld held;
    leave_screen_state();
    restore_settings();
}

void Terminal::set_restore_sequence(std::string_view bytes)
{
    // A cut sequence would leave the terminal inside it: too long is a fault
    // of the program, not something to send in part.
    if (!keep_restore_sequence(bytes)) {
        std::abort();
    }
}

// A slow terminal sends the replies to a query that ran out of time after
// all, and given back now it would put them into the shell's input. They
// come in the order of the requests, so the answer to the last primary
// device attributes request marks their end; one is sent when no such
// request is unanswered. They are read one byte at a time, so that what is
// typed behind them stays for the shell. Keys typed in the middle of them
// are lost with them; with no answer in time, what is still queued cannot be
// told from keys typed ahead for the shell, and stays.
void Terminal::collect_late_replies()
{
    if (!replies_owed_) {
        return;
    }
    replies_owed_ = false;
    if (sorter_.attributes_answers >= attributes_requested_) {
        write_control(attributes_request);
        ++attributes_requested_;
    }
    const auto deadline = std::chrono::steady_clock::now() + late_reply_time;
    while (sorter_.attributes_answers < attributes_requested_) {
        const int left = milliseconds_until(deadline);
        if (left == 0) {
            return;
        }
        pollfd descriptors[2] { { input_, POLLIN, 0 }, { wake_descriptor(), POLLIN, 0 } };
        const int ready = ::poll(descriptors, wake_descriptor() >= 0 ? 2 : 1, left);
        if ((descriptors[1].revents & POLLIN) != 0) {
            drain_wake_pipe();
        }
        check_break();
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready <= 0 || descriptors[0].revents == 0) {
            continue;
        }
        char byte = 0;
        const ssize_t result = ::read(input_, &byte, 1);
        if (result == 1) {
            sorter_.take(std::string_view(&byte, 1));
        } else if (result == 0 || (errno != EINTR && errno != EAGAIN)) {
            // The run is over: a terminal that has gone changes nothing now.
            return;
        }
    }
}

void Terminal::set_continue_sequence(std::string_view bytes)
{
    if (!keep_continue_sequence(bytes)) {
        std::abort();
    }
}

void Terminal::request_break()
{
    ask_for_break();
}

bool Terminal::take_resize()
{
    return platform::take_resize();
}

bool Terminal::take_screen_taken_back()
{
    return platform::take_screen_taken_back();
}

// Ctrl-Break: what was typed is dropped, the screen shows "^C" and a line
// end, and the run ends with 255.
void Terminal::check_break()
{
    if (!break_requested()) {
        return;
    }
    const SignalsHeld held;
    leave_screen_state();
    // The keys typed in the background are the shell's.
    if (input_is_terminal_ && !terminal_in_background()) {
        ::tcflush(input_, TCIFLUSH);
    }
    sorter_.keys.clear();
    // The run ends with 255 whether or not the screen still takes it.
    [[maybe_unused]] const bool written = write_within(output_, "^C\r\n", 4, way_out_milliseconds);
    restore_settings();
    ::_exit(255);
}

// A terminal that stops reading keeps the write waiting, but never a signal
// that ends the run: the write waits in poll, woken by the signal, and then
// ends the sequence it is inside and gives the terminal back. A stop waits
// for the end of the write.
void Terminal::write_all(std::string_view bytes)
{
    check_break();
    note_signals_while_writing();
    while (!bytes.empty()) {
        if (break_requested() || noted_ending() != 0) {
            leave_write(bytes);
        }
        const ssize_t written = ::write(output_, bytes.data(), std::min(bytes.size(), write_piece));
        if (written > 0) {
            written_.take(bytes.substr(0, static_cast<std::size_t>(written)));
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            // The terminal has stopped reading: wait for room, or for a
            // signal's wake-up, which the next turn acts on.
            pollfd descriptors[2] { { output_, POLLOUT, 0 }, { wake_descriptor(), POLLIN, 0 } };
            [[maybe_unused]] const int ready = ::poll(descriptors, wake_descriptor() >= 0 ? 2 : 1, -1);
            if ((descriptors[1].revents & POLLIN) != 0) {
                drain_wake_pipe();
            }
        } else if (written == 0 || errno != EINTR) {
            if (noted_ending() != 0) {
                leave_write(bytes);
            }
            stop_noting_signals();
            fatal_error(fault_console_write);
        }
    }
    const int noted = stop_noting_signals();
    if (noted == SIGTSTP) {
        stop_for_signal();
    } else if (noted != 0) {
        end_by_signal(noted);
    }
}

void Terminal::leave_write(std::string_view rest)
{
    const int noted = stop_noting_signals();
    const std::string closing = closing_of(written_, rest);
    // A terminal that takes none of it within the time is left as it is.
    [[maybe_unused]] const bool closed
        = write_within(output_, closing.data(), closing.size(), way_out_milliseconds);
    written_ = {};
    check_break();
    end_by_signal(noted);
}

void Terminal::clear_screen()
{
    if (accepts_control_sequences_) {
        write_all("\x1b[H\x1b[2J");
    } else {
        check_break();
    }
}

void Terminal::write_control(std::string_view bytes)
{
    if (!accepts_control_sequences_) {
        return;
    }
    write_all(bytes);
}

Terminal::Waited Terminal::wait_for_input(int timeout_milliseconds, bool serve_companion)
{
    pollfd descriptors[3] {};
    nfds_t count = 0;
    const nfds_t wake_slot = count;
    descriptors[count++] = { wake_descriptor(), POLLIN, 0 };
    nfds_t input_slot = 3;
    if (!input_ended_) {
        input_slot = count;
        descriptors[count++] = { input_, POLLIN, 0 };
    }
    nfds_t companion_slot = 3;
    if (serve_companion && companion_ != nullptr) {
        if (companion_->poll_descriptor() >= 0) {
            companion_slot = count;
            descriptors[count++] = { companion_->poll_descriptor(), POLLIN, 0 };
        }
        const int companion_timeout = companion_->poll_timeout_milliseconds();
        if (companion_timeout >= 0
            && (timeout_milliseconds < 0 || companion_timeout < timeout_milliseconds)) {
            timeout_milliseconds = companion_timeout;
        }
    }
    const int ready = ::poll(descriptors, count, timeout_milliseconds);
    if (ready < 0) {
        if (errno != EINTR) {
            fatal_error(fault_console_read);
        }
        check_break();
        return Waited::timeout;
    }
    if ((descriptors[wake_slot].revents & POLLIN) != 0) {
        drain_wake_pipe();
        check_break();
    }
    if (input_slot < count && descriptors[input_slot].revents != 0) {
        char bytes[4096];
        const ssize_t result = ::read(input_, bytes, sizeof bytes);
        if (result > 0) {
            sorter_.take(std::string_view(bytes, static_cast<std::size_t>(result)));
            return Waited::input;
        }
        if (result == 0 && !input_is_terminal_) {
            input_ended_ = true;
            return Waited::ended;
        }
        if (result < 0 && (errno == EINTR || errno == EAGAIN)) {
            check_break();
            return Waited::timeout;
        }
        // A terminal that reads nothing or fails has gone away.
        fatal_error(fault_console_read);
    }
    if (companion_slot < count && descriptors[companion_slot].revents != 0) {
        return Waited::companion;
    }
    return ready == 0 ? Waited::timeout : Waited::input;
}

} // namespace lsq::platform
