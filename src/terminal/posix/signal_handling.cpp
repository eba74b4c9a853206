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
#include <poll.h>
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
    // Which stop was noted: SIGTSTP, SIGTTIN or SIGTTOU.
    volatile std::sig_atomic_t noted_stop = SIGTSTP;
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

// Another process group has the terminal: the shell, or a job of its own.
bool in_background()
{
    const pid_t foreground = ::tcgetpgrp(state.settings_descriptor);
    return foreground >= 0 && foreground != ::getpgrp();
}

// The terminal holds the program's mode: the program's own change, to be
// undone even from the background.
bool holds_program_mode()
{
    termios now {};
    if (!state.have_mode || ::tcgetattr(state.settings_descriptor, &now) != 0) {
        return false;
    }
    return now.c_iflag == state.mode.c_iflag && now.c_oflag == state.mode.c_oflag
        && now.c_lflag == state.mode.c_lflag && std::memcmp(now.c_cc, state.mode.c_cc, sizeof now.c_cc) == 0;
}

// After a stop, the shell may have changed the settings; take ours again,
// and the screen's state if the stop left it. Not from the background,
// where the terminal is the shell's: a job continued there waits for the
// continue that brings it to the foreground.
void take_mode_back()
{
    if (in_background()) {
        return;
    }
    if (state.have_mode) {
        // Nowhere to report a failure, in a handler or on the way back from
        // a stop: the terminal then keeps the shell's settings until the
        // next continue.
        static_cast<void>(::tcsetattr(state.settings_descriptor, TCSANOW, &state.mode));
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

// A continue wakes the console too: one that waits for the foreground looks
// again at once.
void on_continue(int /*signal*/)
{
    const int saved_errno = errno;
    take_mode_back();
    wake_the_console();
    errno = saved_errno;
}

void on_stop(int signal_number);

void install_stop_handler(int signal_number)
{
    struct sigaction action { };
    action.sa_handler = on_stop;
    action.sa_mask = state.handler_mask;
    action.sa_flags = 0;
    // Cannot fail: a stop signal can be caught, and the action is valid.
    static_cast<void>(::sigaction(signal_number, &action, nullptr));
}

// A stop sent with kill (the key is off; SIGTTIN and SIGTTOU stop a job as
// the terminal's own stops do): the shell gets the terminal as it was found
// for the time of the stop, and the program takes it back after. In the
// background the terminal is the shell's already, and nothing is sent.
void stop_now(int signal_number)
{
    if (!in_background()) {
        if (state.restore_length > 0) {
            send_screen_state(state.restore_sequence, state.restore_length);
            state.screen_left_for_stop = 1;
        }
        if (state.have_saved) {
            // The stop goes ahead either way: there is nowhere to report, in
            // a handler or on the way into a stop, that the shell is left the
            // program's settings.
            static_cast<void>(::tcsetattr(state.settings_descriptor, TCSANOW, &state.saved));
        }
    }
    // The stop itself is the default action, taken here and now; a process
    // group without a parent in the session is not stopped, and goes on.
    // None of these calls can fail: the signal and the masks are valid.
    [[maybe_unused]] const auto previous_action = ::signal(signal_number, SIG_DFL);
    sigset_t stop;
    static_cast<void>(sigemptyset(&stop));
    static_cast<void>(sigaddset(&stop, signal_number));
    sigset_t previous;
    static_cast<void>(::sigprocmask(SIG_UNBLOCK, &stop, &previous));
    [[maybe_unused]] const int raised = ::raise(signal_number);
    static_cast<void>(::sigprocmask(SIG_SETMASK, &previous, nullptr));
    install_stop_handler(signal_number);
    take_mode_back();
}

// The kernel's own stop of a background job that reads the terminal or
// changes its settings comes here too, and stops the job at once: it has
// sent nothing, and a noted stop would only have the call try again.
void on_stop(int signal_number)
{
    const int saved_errno = errno;
    if (state.writing && !in_background()) {
        if (state.noted_signal == 0) {
            state.noted_signal = SIGTSTP;
            state.noted_stop = signal_number;
        }
        wake_the_console();
    } else {
        stop_now(signal_number);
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
    // Cannot fail: every signal installed here can be caught.
    static_cast<void>(::sigaction(signal_number, &action, nullptr));
}

} // namespace

bool open_wake_pipe()
{
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    state.wake_read = wake[0];
    state.wake_write = wake[1];
    return true;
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
        // In the background the settings are the shell's, unless they are
        // still the program's own. Every caller holds the interrupting
        // signals, SIGTTOU among them, so the change is neither interrupted
        // nor stops a background job: it fails only on a terminal that has
        // gone, and then there is nothing left to give the settings back to.
        if (!in_background() || holds_program_mode()) {
            static_cast<void>(::tcsetattr(state.settings_descriptor, TCSANOW, &state.saved));
        }
        state.have_saved = 0;
        state.have_mode = 0;
    }
}

bool terminal_in_background()
{
    return in_background();
}

bool wait_for_foreground()
{
    // With SIGTTOU at work the change itself stops a background job, until
    // the shell brings it to the foreground and continues it.
    struct sigaction found { };
    if (!in_background() || ::sigaction(SIGTTOU, nullptr, &found) != 0 || found.sa_handler != SIG_IGN) {
        return false;
    }
    // Nothing tells of the terminal handed over but the continue that fg
    // sends with it; a shell that sends none is noticed a moment later.
    constexpr int look_again_milliseconds = 250;
    while (in_background() && state.break_requested == 0) {
        pollfd wake { state.wake_read, POLLIN, 0 };
        if (::poll(&wake, 1, look_again_milliseconds) > 0) {
            drain_wake_pipe();
        }
    }
    return true;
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
    // Neither change of the mask can fail: the way and the sets are valid.
    static_cast<void>(::pthread_sigmask(SIG_BLOCK, &held, nullptr));
    end_now(signal_number);
    sigset_t raised;
    static_cast<void>(sigemptyset(&raised));
    static_cast<void>(sigaddset(&raised, signal_number));
    // The raised signal is delivered here, by its default action.
    static_cast<void>(::pthread_sigmask(SIG_UNBLOCK, &raised, nullptr));
    ::_exit(128 + signal_number);
}

void stop_for_signal()
{
    const SignalsHeld held;
    stop_now(state.noted_stop);
}

void install_signal_handlers()
{
    // A write to a reader that has gone fails with EPIPE instead, which the
    // console reports as a fault. Ignoring a valid signal cannot fail.
    [[maybe_unused]] const auto previous = ::signal(SIGPIPE, SIG_IGN);
    // An ignored SIGCHLD, which a parent passes on, would have the system
    // reap the program's children unseen: a child's end must be waited for
    // and read. Setting the default for a valid signal cannot fail either.
    [[maybe_unused]] const auto previous_child = ::signal(SIGCHLD, SIG_DFL);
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
    for (const int stop : { SIGTSTP, SIGTTIN, SIGTTOU }) {
        struct sigaction found { };
        if (::sigaction(stop, nullptr, &found) != 0 || found.sa_handler != SIG_IGN) {
            install_stop_handler(stop);
        }
    }
    // A mask passed on through exec would hold back what is handled here:
    // Ctrl-C, the ending signals and a stop would do nothing until the end.
    // Unblocked only now, so that one pending since before the start finds
    // its handler; one that is ignored stays ignored.
    sigset_t handled = interrupting_signals();
    for (const int crash : crash_signals()) {
        static_cast<void>(sigaddset(&handled, crash));
    }
    static_cast<void>(sigaddset(&handled, SIGWINCH));
    // Cannot fail: the set is valid and so is the way it is applied.
    static_cast<void>(::pthread_sigmask(SIG_UNBLOCK, &handled, nullptr));
}

} // namespace lsq::platform
