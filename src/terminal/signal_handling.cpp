#include "terminal/signal_handling.hpp"

#include "runtime/write_fully.hpp"
#include "terminal/signals.hpp"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace lsq::platform {
namespace {

// Plain data, read with async-signal-safe calls only.
struct SignalState {
    volatile std::sig_atomic_t break_requested = 0;
    volatile std::sig_atomic_t resized = 0;
    int wake_read = -1;
    int wake_write = -1;
    int settings_descriptor = -1;
    int output_descriptor = -1;
    bool have_saved = false;
    bool have_mode = false;
    termios saved {};
    termios mode {};
    char restore_sequence[256] {};
    std::size_t restore_length = 0;
};

SignalState state;

void on_break(int /*signal*/)
{
    const int saved_errno = errno;
    state.break_requested = 1;
    if (state.wake_write >= 0) {
        const char byte = 0;
        // A full pipe already wakes the wait; nothing is lost.
        [[maybe_unused]] const ssize_t written = ::write(state.wake_write, &byte, 1);
    }
    errno = saved_errno;
}

// A resize wakes the wait too, so that what it shows can follow the size.
void on_resize(int /*signal*/)
{
    const int saved_errno = errno;
    state.resized = 1;
    if (state.wake_write >= 0) {
        const char byte = 0;
        // A full pipe already wakes the wait; nothing is lost.
        [[maybe_unused]] const ssize_t written = ::write(state.wake_write, &byte, 1);
    }
    errno = saved_errno;
}

// Ends the process by the signal that asked for it, with the terminal put
// back first, so the shell sees the usual death by that signal.
void on_fatal_signal(int signal_number)
{
    leave_screen_state();
    restore_settings();
    // Neither can fail for a signal that just arrived, and a handler has no
    // better way out: the signal stays held until it returns, and then ends
    // the process by the default action.
    [[maybe_unused]] const auto previous = ::signal(signal_number, SIG_DFL);
    [[maybe_unused]] const int raised = ::raise(signal_number);
}

// After a stop, the shell may have changed the settings; take ours again.
void on_continue(int /*signal*/)
{
    const int saved_errno = errno;
    if (state.have_mode) {
        ::tcsetattr(state.settings_descriptor, TCSANOW, &state.mode);
    }
    errno = saved_errno;
}

// A signal the parent ignores stays ignored (nohup, a background job); the
// others are held back while a handler runs, so it never runs twice at once.
void install(int signal_number, void (*handler)(int), int flags = 0)
{
    struct sigaction found { };
    if (::sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action { };
    action.sa_handler = handler;
    action.sa_mask = interrupting_signals();
    // No SA_RESTART unless asked: a Ctrl-C must wake a wait that blocks in poll.
    action.sa_flags = flags;
    ::sigaction(signal_number, &action, nullptr);
}

} // namespace

void open_wake_pipe()
{
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        state.wake_read = wake[0];
        state.wake_write = wake[1];
    }
}

int wake_descriptor()
{
    return state.wake_read;
}

void drain_wake_pipe()
{
    char drained[64];
    while (::read(state.wake_read, drained, sizeof drained) > 0) { }
}

void set_handler_output(int output_descriptor)
{
    state.output_descriptor = output_descriptor;
}

void keep_found_settings(int descriptor, const termios& found)
{
    state.settings_descriptor = descriptor;
    state.saved = found;
    state.have_saved = true;
}

void keep_program_mode(const termios& mode)
{
    state.mode = mode;
    state.have_mode = true;
}

bool keep_restore_sequence(std::string_view bytes)
{
    if (bytes.size() > sizeof state.restore_sequence) {
        return false;
    }
    const SignalsHeld held;
    std::memcpy(state.restore_sequence, bytes.data(), bytes.size());
    state.restore_length = bytes.size();
    return true;
}

void leave_screen_state()
{
    if (state.restore_length > 0) {
        // Nothing is left to do about a screen that takes no more.
        [[maybe_unused]] const bool written
            = write_fully(state.output_descriptor, state.restore_sequence, state.restore_length);
        state.restore_length = 0;
    }
}

void restore_settings()
{
    if (state.have_saved) {
        ::tcsetattr(state.settings_descriptor, TCSANOW, &state.saved);
        state.have_saved = false;
        state.have_mode = false;
    }
}

bool break_requested()
{
    return state.break_requested != 0;
}

void ask_for_break()
{
    state.break_requested = 1;
}

bool take_resize()
{
    if (state.resized == 0) {
        return false;
    }
    // A resize between the test and the reset goes unreported, and need not
    // be reported: the caller asks for the size after this, and gets the
    // newest.
    state.resized = 0;
    return true;
}

void install_signal_handlers()
{
    // A write to a reader that has gone fails with EPIPE instead, which the
    // console reports as a fault. Ignoring a valid signal cannot fail.
    [[maybe_unused]] const auto previous = ::signal(SIGPIPE, SIG_IGN);
    install(SIGINT, on_break);
    install(SIGTERM, on_fatal_signal);
    install(SIGHUP, on_fatal_signal);
    install(SIGQUIT, on_fatal_signal);
    install(SIGCONT, on_continue);
    // Only the wake pipe has to wake the wait; other calls carry on.
    install(SIGWINCH, on_resize, SA_RESTART);
    // A crash, in the window library say, still gives the terminal back.
    install(SIGABRT, on_fatal_signal);
#if !defined(LSQ_SANITIZE)
    // (The sanitizers report these themselves.)
    for (const int crash : { SIGSEGV, SIGBUS, SIGFPE, SIGILL }) {
        install(crash, on_fatal_signal);
    }
#endif
}

} // namespace lsq::platform
