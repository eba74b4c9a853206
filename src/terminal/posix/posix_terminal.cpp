// The terminal's POSIX home. The terminal runs in the program's own mode
// (terminal_mode.hpp) from its start, and the settings found then are put
// back on every way out: at exit, on a fault, on Ctrl-Break and by the signal
// handlers (signal_handling.hpp). Writes go through a non-blocking
// description of the terminal, so that a signal that ends the run ends it
// even while the terminal has stopped reading.
#include "terminal/posix/posix_terminal.hpp"

#include "runtime/fault.hpp"
#include "runtime/posix/write_fully.hpp"
#include "terminal/escape_sequence.hpp"
#include "terminal/posix/locale_codeset.hpp"
#include "terminal/posix/signal_handling.hpp"
#include "terminal/posix/signals.hpp"
#include "terminal/posix/terminal_mode.hpp"
#include "terminal/posix/wait_sources.hpp"
#include "terminal/terminal.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace lsq::platform {
namespace {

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

class PosixTerminal final : public TerminalHome {
public:
    // The controlling terminal, or the standard streams without one.
    PosixTerminal() = default;
    PosixTerminal(int input_descriptor, int output_descriptor, bool takes_control_sequences)
        : input_(input_descriptor)
        , output_(output_descriptor)
        , takes_control_sequences_(takes_control_sequences)
        , given_(true)
    {
    }

    Found open() override;
    void take_over(bool utf8) override;
    bool write(std::string_view bytes, SequenceTracker& written) override;
    Waited wait(const Wait& wait, std::string& input) override;
    [[nodiscard]] std::optional<WindowSize> window_size() const override;

    [[nodiscard]] bool break_requested() const override { return platform::break_requested(); }
    void ask_for_break() override { platform::ask_for_break(); }
    bool take_resize() override { return platform::take_resize(); }
    bool take_screen_taken_back() override { return platform::take_screen_taken_back(); }

    bool keep_restore_sequence(std::string_view bytes) override
    {
        return platform::keep_restore_sequence(bytes);
    }
    bool keep_continue_sequence(std::string_view bytes) override
    {
        return platform::keep_continue_sequence(bytes);
    }
    void give_back() override;
    [[noreturn]] void end_run(std::string_view last_words, int status) override;

private:
    // Ends the sequence that the write stopped inside (rest is what was
    // still to write), then the run by the signal noted; false, for the
    // caller to end it, when Ctrl-Break cut the write.
    bool leave_write(std::string_view rest, SequenceTracker& written);

    int input_ = -1;
    int output_ = -1;
    bool takes_control_sequences_ = false;
    // The descriptors were given, not opened here.
    bool given_ = false;
    bool input_is_terminal_ = false;
};

TerminalHome::Found PosixTerminal::open()
{
    if (!given_) {
        hold_closed_standard_streams();
        takes_control_sequences_ = term_takes_control_sequences();
        const int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor >= 0) {
            input_ = descriptor;
            output_ = descriptor;
        } else {
            // No controlling terminal: the standard streams are all there is.
            input_ = STDIN_FILENO;
            output_ = STDOUT_FILENO;
        }
    }
    Found found;
    input_is_terminal_ = ::isatty(input_) == 1;
    found.input_is_terminal = input_is_terminal_;
    found.output_is_terminal = ::isatty(output_) == 1;
    found.takes_control_sequences = takes_control_sequences_;
    if (found.output_is_terminal) {
        output_ = non_blocking_output(output_);
    }
    found.codeset = locale_codeset();
    return found;
}

void PosixTerminal::take_over(bool utf8)
{
    // Without the pipe a signal that came just before a wait would be missed
    // by it, and the wait would go on past Ctrl-C: no wait can be made. The
    // terminal is still as it was found.
    if (!open_wake_pipe()) {
        fatal_error(fault_console_read);
    }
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
    // ones to give back: the shell's of the time the program takes over. A
    // Ctrl-Break that ended the wait ends the run at the next operation.
    if (have_settings && wait_for_foreground()) {
        if (platform::break_requested()) {
            return;
        }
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
}

void PosixTerminal::give_back()
{
    const SignalsHeld held;
    leave_screen_state();
    restore_settings();
}

void PosixTerminal::end_run(std::string_view last_words, int status)
{
    const SignalsHeld held;
    leave_screen_state();
    // The keys typed in the background are the shell's.
    if (input_is_terminal_ && !terminal_in_background()) {
        // What was typed goes where it can; the run ends either way.
        [[maybe_unused]] const int flushed = ::tcflush(input_, TCIFLUSH);
    }
    // The run ends whether or not the screen still takes them.
    [[maybe_unused]] const bool written
        = write_within(output_, last_words.data(), last_words.size(), way_out_milliseconds);
    restore_settings();
    ::_exit(status);
}

// A terminal that stops reading keeps the write waiting, but never a signal
// that ends the run: the write waits in poll, woken by the signal, and then
// ends the sequence it is inside and gives the terminal back. A stop waits
// for the end of the write.
bool PosixTerminal::write(std::string_view bytes, SequenceTracker& tracker)
{
    note_signals_while_writing();
    while (!bytes.empty()) {
        if (break_requested() || noted_ending() != 0) {
            return leave_write(bytes, tracker);
        }
        const ssize_t written = ::write(output_, bytes.data(), std::min(bytes.size(), write_piece));
        if (written > 0) {
            tracker.take(bytes.substr(0, static_cast<std::size_t>(written)));
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            // The terminal has stopped reading: wait for room, or for a
            // signal's wake-up, which the next turn acts on.
            pollfd descriptors[2] { { output_, POLLOUT, 0 }, { wake_descriptor(), POLLIN, 0 } };
            if (::poll(descriptors, 2, -1) < 0 && errno != EINTR) {
                // A wait that cannot be made would turn the loop into a spin
                // on the write: the write has failed.
                stop_noting_signals();
                fatal_error(fault_console_write);
            }
            if ((descriptors[1].revents & POLLIN) != 0) {
                drain_wake_pipe();
            }
        } else if (written == 0 || errno != EINTR) {
            if (noted_ending() != 0) {
                return leave_write(bytes, tracker);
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
    return true;
}

bool PosixTerminal::leave_write(std::string_view rest, SequenceTracker& tracker)
{
    const int noted = stop_noting_signals();
    const std::string closing = closing_of(tracker, rest);
    // A terminal that takes none of it within the time is left as it is.
    [[maybe_unused]] const bool closed
        = write_within(output_, closing.data(), closing.size(), way_out_milliseconds);
    tracker = {};
    if (break_requested()) {
        return false;
    }
    end_by_signal(noted);
}

TerminalHome::Waited PosixTerminal::wait(const Wait& wait, std::string& input)
{
    WaitSources sources;
    if (wait.companion != nullptr) {
        wait.companion->watch(sources);
    }
    pollfd descriptors[2 + WaitSources::most] {};
    nfds_t count = 0;
    const nfds_t wake_slot = count;
    descriptors[count++] = { wake_descriptor(), POLLIN, 0 };
    nfds_t input_slot = 2 + WaitSources::most;
    if (wait.read_input) {
        input_slot = count;
        descriptors[count++] = { input_, POLLIN, 0 };
    }
    const nfds_t companion_slots = count;
    for (std::size_t source = 0; source < sources.size(); ++source) {
        descriptors[count++] = { sources[source], POLLIN, 0 };
    }
    const int ready = ::poll(descriptors, count, wait.timeout_milliseconds);
    if (ready < 0) {
        return errno == EINTR ? Waited::timeout : Waited::failed;
    }
    if ((descriptors[wake_slot].revents & POLLIN) != 0) {
        drain_wake_pipe();
    }
    if (input_slot < count && descriptors[input_slot].revents != 0) {
        char bytes[4096];
        const ssize_t result = ::read(input_, bytes, std::min(sizeof bytes, wait.most_bytes));
        if (result > 0) {
            input.append(bytes, static_cast<std::size_t>(result));
            return Waited::input;
        }
        if (result == 0) {
            return Waited::ended;
        }
        return errno == EINTR || errno == EAGAIN ? Waited::timeout : Waited::failed;
    }
    for (nfds_t slot = companion_slots; slot < count; ++slot) {
        if (descriptors[slot].revents != 0) {
            return Waited::companion;
        }
    }
    return Waited::timeout;
}

std::optional<WindowSize> PosixTerminal::window_size() const
{
    winsize size {};
    if (::ioctl(output_, TIOCGWINSZ, &size) != 0) {
        return std::nullopt;
    }
    return WindowSize { size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel };
}

} // namespace

std::unique_ptr<TerminalHome> make_terminal_home()
{
    return std::make_unique<PosixTerminal>();
}

std::unique_ptr<TerminalHome> posix_terminal_on(
    int input_descriptor, int output_descriptor, bool takes_control_sequences)
{
    return std::make_unique<PosixTerminal>(input_descriptor, output_descriptor, takes_control_sequences);
}

} // namespace lsq::platform
