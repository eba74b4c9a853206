// The signal handlers of the POSIX home and the little they keep: the
// settings and sequences that give the terminal back, and the flags and the
// wake pipe through which a signal reaches the console's next wait.
#include "terminal/posix/signal_handling.hpp"

#include "runtime/posix/write_fully.hpp"
#include "terminal/posix/signals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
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
    volatile std::sig_atomic_t have_saved = 0;
    volatile std::sig_atomic_t have_mode = 0;
    termios saved {};
    termios mode {};
    char restore_sequence[256] {};
    std::size_t restore_length = 0;
    char continue_sequence[256] {};
    std::size_t continue_length = 0;
    // The restore sequence went out for a stop, and the continue sequence
    // is owed.
    volatile std::sig_atomic_t screen_left_for_stop = 0;
    // The continue sequence went out: what the screen showed is to be
    // drawn again.
    volatile std::sig_atomic_t screen_taken_back = 0;
    // The console is writing: an ending signal or a stop is noted here for
    // the writer to act on between bytes, not acted on in the middle of a
    // sequence.
    volatile std::sig_atomic_t writing = 0;
    volatile std::sig_atomic_t noted_signal = 0;
    // What a handler holds back while it runs, made before any is installed.
    sigset_t handler_mask {};
};

SignalState state;

void wake_the_console()
{
    if (state.wake_write >= 0) {
        const char byte = 0;
        // A full pipe already wakes the wait; nothing is lost.
        [[maybe_unused]] const ssize_t written = ::write(state.wake_write, &byte, 1);
    }
}

// Sends bytes of the terminal's state on the way out or around a stop; a
// screen that takes no more gets nothing, and there is nothing else to do.
void send_screen_state(const char* bytes, std::size_t length)
{
    [[maybe_unused]] const bool written
        = write_within(state.output_descriptor, bytes, length, way_out_milliseconds);
}

void on_break(int /*signal*/)
{
    const int saved_errno = errno;
    state.break_requested = 1;
    wake_the_console();
    errno = saved_errno;
}

// A resize wakes the wait too, so that what it shows can follow the size.
void on_resize(int /*signal*/)
{
    const int saved_errno = errno;
    state.resized = 1;
    wake_the_console();
    errno = saved_errno;
}

// Ends the process by the signal that asked for it, with the terminal put
// back first, so the shell sees the usual death by that signal.
void end_now(int signal_number)
{
    leave_screen_state();
    restore_settings();
    // Neither can fail for a signal that just arrived, and a handler has no
    // better way out: the signal stays held until it returns, and then ends
    // the process by the default action.
    [[maybe_unused]] const auto previous = ::signal(signal_number, SIG_DFL);
    [[maybe_unused]] const int raised = ::raise(signal_number);
}

// A crash cannot wait: the faulting instruction would only run again.
void on_crash(int signal_number)
{
    end_now(signal_number);
}

void on_ending(int signal_number)
{
    if (state.writing) {
        const int saved_errno = errno;
        // An ending outranks a stop noted before it.
        state.noted_signal = signal_number;
        wake_the_console();
        errno = saved_errno;
        return;
    }
    end_now(signal_number);
}

// After a stop, the shell may have changed the settings; take ours again,
// and the screen's state if the stop left it. Not from the background,
// where the terminal is the shell's: a job continued there waits for the
// continue that brings it to the foreground.
void take_mode_back()
{
    const pid_t foreground = ::tcgetpgrp(state.settings_descriptor);
    if (foreground >= 0 && foreground != ::getpgrp()) {
        return;
    }
    if (state.have_mode) {
        ::tcsetattr(state.settings_descriptor, TCSANOW, &state.mode);
    }
    // Not into a write, whose sequence it would cut (a job continued in the
    // background that stopped again writing): the next continue sends it.
    if (state.screen_left_for_stop && !state.writing) {
        state.screen_left_for_stop = 0;
        send_screen_state(state.continue_sequence, state.continue_length);
        if (state.continue_length > 0) {
            state.screen_taken_back = 1;
            wake_the_console();
        }
    }
}

void on_continue(int /*signal*/)
{
    const int saved_errno = errno;
    take_mode_back();
    errno = saved_errno;
}

void on_stop(int signal_number);

void install_stop_handler()
{
    struct sigaction action { };
    action.sa_handler = on_stop;
    action.sa_mask = state.handler_mask;
    action.sa_flags = 0;
    ::sigaction(SIGTSTP, &action, nullptr);
}

// A stop sent with kill (the key is off): the shell gets the terminal as it
// was found for the time of the stop, and the program takes it back after.
void stop_now()
{
    if (state.restore_length > 0) {
        send_screen_state(state.restore_sequence, state.restore_length);
        state.screen_left_for_stop = 1;
    }
    if (state.have_saved) {
        ::tcsetattr(state.settings_descriptor, TCSANOW, &state.saved);
    }
    // The stop itself is the default action, taken here and now; a process
    // group without a parent in the session is not stopped, and goes on.
    [[maybe_unused]] const auto previous_action = ::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigset_t previous;
    ::sigprocmask(SIG_UNBLOCK, &stop, &previous);
    [[maybe_unused]] const int raised = ::raise(SIGTSTP);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    install_stop_handler();
    take_mode_back();
}

void on_stop(int /*signal*/)
{
    const int saved_errno = errno;
    if (state.writing) {
        if (state.noted_signal == 0) {
            state.noted_signal = SIGTSTP;
        }
        wake_the_console();
    } else {
        stop_now();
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
    action.sa_mask = state.handler_mask;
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
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state.have_saved = 1;
}

void keep_program_mode(const termios& mode)
{
    state.mode = mode;
    // The handlers see the whole mode or none of it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state.have_mode = 1;
}

void forget_program_mode()
{
    state.have_mode = 0;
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

bool keep_continue_sequence(std::string_view bytes)
{
    if (bytes.size() > sizeof state.continue_sequence) {
        return false;
    }
    const SignalsHeld held;
    std::memcpy(state.continue_sequence, bytes.data(), bytes.size());
    state.continue_length = bytes.size();
    return true;
}

void leave_screen_state()
{
    if (state.restore_length > 0) {
        send_screen_state(state.restore_sequence, state.restore_length);
        state.restore_length = 0;
    }
}

void restore_settings()
{
    if (state.have_saved) {
        ::tcsetattr(state.settings_descriptor, TCSANOW, &state.saved);
        state.have_saved = 0;
        state.have_mode = 0;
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

bool take_screen_taken_back()
{
    if (state.screen_taken_back == 0) {
        return false;
    }
    state.screen_taken_back = 0;
    return true;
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

void note_signals_while_writing()
{
    state.writing = 1;
}

int stop_noting_signals()
{
    state.writing = 0;
    // From here on a handler acts itself; what it noted before stays.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const int noted = state.noted_signal;
    state.noted_signal = 0;
    return noted;
}

int noted_ending()
{
    const int noted = state.noted_signal;
    return noted == SIGTSTP ? 0 : noted;
}

void end_by_signal(int signal_number)
{
    const sigset_t held = interrupting_signals();
    ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
    end_now(signal_number);
    sigset_t raised;
    sigemptyset(&raised);
    sigaddset(&raised, signal_number);
    // The raised signal is delivered here, by its default action.
    ::pthread_sigmask(SIG_UNBLOCK, &raised, nullptr);
    ::_exit(128 + signal_number);
}

void stop_for_signal()
{
    const SignalsHeld held;
    stop_now();
}

void install_signal_handlers()
{
    // A write to a reader that has gone fails with EPIPE instead, which the
    // console reports as a fault. Ignoring a valid signal cannot fail.
    [[maybe_unused]] const auto previous = ::signal(SIGPIPE, SIG_IGN);
    state.handler_mask = interrupting_signals();
    install(SIGINT, on_break);
    // Every signal that would end the process gives the terminal back first,
    // and a crash, in the window library say, too.
    for (const int ending : ending_signals()) {
        install(ending, on_ending);
    }
    for (const int crash : crash_signals()) {
        install(crash, on_crash);
    }
    install(SIGCONT, on_continue);
    // Only the wake pipe has to wake the wait; other calls carry on.
    install(SIGWINCH, on_resize, SA_RESTART);
    struct sigaction found { };
    if (::sigaction(SIGTSTP, nullptr, &found) != 0 || found.sa_handler != SIG_IGN) {
        install_stop_handler();
    }
}

} // namespace lsq::platform
