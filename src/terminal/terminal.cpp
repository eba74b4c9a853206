// The terminal runs in the program's own mode (terminal_mode.hpp) from its
// start, and the settings found then are put back on every way out: at exit,
// on a fault, on Ctrl-Break and by the signal handlers.
#include "terminal/terminal.hpp"

#include "runtime/fault.hpp"
#include "runtime/write_fully.hpp"
#include "terminal/locale_codeset.hpp"
#include "terminal/signal_handling.hpp"
#include "terminal/signals.hpp"
#include "terminal/terminal_mode.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace lsq::platform {
namespace {

// Puts a screen that an earlier program left in a bad state back into plain
// text: normal screen, visible cursor, ASCII character set, plain attributes,
// no scrolling margins, wrapping on, no mouse reports, numeric keypad.
constexpr std::string_view sane_screen = "\x1b[?1049l\x1b[?25h\x1b(B\x0f\x1b[0m\x1b[r\x1b[?7h"
                                         "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?1l\x1b>";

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
    const int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor >= 0) {
        start_on(descriptor, descriptor);
    } else {
        // No controlling terminal: the standard streams are all there is.
        start_on(STDIN_FILENO, STDOUT_FILENO);
    }
}

void Terminal::start_on(int input_descriptor, int output_descriptor)
{
    input_ = input_descriptor;
    output_ = output_descriptor;
    input_is_terminal_ = ::isatty(input_) == 1;
    output_is_terminal_ = ::isatty(output_) == 1;

    transcoder_.emplace(locale_codeset());
    const bool utf8 = transcoder_->writes_utf8();
    editor_ = LineEditor(utf8);

    open_wake_pipe();
    set_handler_output(output_);
    {
        // A signal between the change of mode and its handler would end the
        // run with the terminal left in our mode: signals wait until the
        // handlers are in place.
        const SignalsHeld held;
        termios found {};
        if (input_is_terminal_ && ::tcgetattr(input_, &found) == 0) {
            keep_found_settings(input_, found);
            const termios mode = program_mode(found, utf8);
            // TCSANOW: what the user typed ahead stays in the queue.
            if (::tcsetattr(input_, TCSANOW, &mode) == 0) {
                keep_program_mode(mode);
            }
        }
        install_signal_handlers();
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

void Terminal::request_break()
{
    ask_for_break();
}

bool Terminal::take_resize()
{
    return platform::take_resize();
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
    if (input_is_terminal_) {
        ::tcflush(input_, TCIFLUSH);
    }
    sorter_.keys.clear();
    // The run ends with 255 whether or not the screen still takes it.
    [[maybe_unused]] const bool written = write_fully(output_, "^C\r\n", 4);
    restore_settings();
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
    if (output_is_terminal_) {
        write_all("\x1b[H\x1b[2J");
    } else {
        check_break();
    }
}

void Terminal::write_control(std::string_view bytes)
{
    if (!output_is_terminal_) {
        return;
    }
    const SignalsHeld held;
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

void Terminal::read_line()
{
    check_break();
    if (companion_ != nullptr) {
        companion_->before_wait();
    }
    editor_.start_line();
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
            write_all(output_buffer_);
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
            wait_for_input(-1, true);
        }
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
        if (left == 0 || wait_for_input(left, false) == Waited::ended) {
            break;
        }
    }
    sorter_.collecting_replies = false;
    std::string replies;
    replies.swap(sorter_.replies);
    return replies;
}

} // namespace lsq::platform
