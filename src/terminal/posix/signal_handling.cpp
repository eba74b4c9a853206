// The signal handlers of the POSIX home and the one object they act for: the
// settings and sequences that give the terminal back, and the flags and the
// wake pipe through which a signal reaches the console's next wait. The
// object registers itself in one atomic slot, which a second one finds taken,
// and the handlers find it there.
#include "terminal/posix/signal_handling.hpp"

#include "runtime/posix/write_fully.hpp"
#include "terminal/posix/signals.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

namespace lsq::platform {
namespace {

// The owner of the process's signals, if any. A handler that runs while it
// goes away is counted, so that the owner is not freed under it.
std::atomic<SignalHandling*> signal_owner { nullptr };
std::atomic<int> handlers_running { 0 };
static_assert(std::atomic<SignalHandling*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
    "the handlers touch the registration, which must be lock-free to be safe there");

// The owner for the time of one handler, errno kept for the code the signal
// interrupted.
class InHandler {
public:
    InHandler()
        : saved_errno_(errno)
    {
        handlers_running.fetch_add(1);
        owner_ = signal_owner.load();
    }
    InHandler(const InHandler&) = delete;
    InHandler& operator=(const InHandler&) = delete;
    ~InHandler()
    {
        handlers_running.fetch_sub(1);
        errno = saved_errno_;
    }
    [[nodiscard]] SignalHandling* owner() const { return owner_; }

private:
    int saved_errno_;
    SignalHandling* owner_ = nullptr;
};

// A signal that comes after its owner went: what the action put back would
// have done for an ending signal, which is the default in every case where
// this handler was installed over it.
void end_by_default(int signal_number)
{
    // Cannot fail for a signal that just arrived; the raised one is held
    // until the handler returns, then ends the process.
    [[maybe_unused]] const auto previous = ::signal(signal_number, SIG_DFL);
    [[maybe_unused]] const int raised = ::raise(signal_number);
}

} // namespace

// The handlers record and wake the console; only an ending signal outside a
// write, a crash and a stop act in the handler, with async-signal-safe calls.
struct SignalHandlers {
    static void on_break(int /*signal*/)
    {
        const InHandler handler;
        if (SignalHandling* owner = handler.owner()) {
            owner->break_requested_ = 1;
            owner->wake_the_console();
        }
    }

    // A resize wakes the wait too, so that what it shows can follow the size.
    static void on_resize(int /*signal*/)
    {
        const InHandler handler;
        if (SignalHandling* owner = handler.owner()) {
            owner->resized_ = 1;
            owner->wake_the_console();
        }
    }

    // A crash cannot wait: the faulting instruction would only run again.
    static void on_crash(int signal_number)
    {
        const InHandler handler;
        if (SignalHandling* owner = handler.owner()) {
            owner->end_now(signal_number);
        } else {
            end_by_default(signal_number);
        }
    }

    static void on_ending(int signal_number)
    {
        const InHandler handler;
        SignalHandling* owner = handler.owner();
        if (owner == nullptr) {
            end_by_default(signal_number);
        } else if (owner->writing_) {
            // An ending outranks a stop noted before it.
            owner->noted_signal_ = signal_number;
            owner->wake_the_console();
        } else {
            owner->end_now(signal_number);
        }
    }

    // A continue wakes the console too: one that waits for the foreground
    // looks again at once.
    static void on_continue(int /*signal*/)
    {
        const InHandler handler;
        if (SignalHandling* owner = handler.owner()) {
            owner->take_mode_back();
            owner->wake_the_console();
        }
    }

    // The kernel's own stop of a background job that reads the terminal or
    // changes its settings comes here too, and stops the job at once: it has
    // sent nothing, and a noted stop would only have the call try again.
    static void on_stop(int signal_number)
    {
        const InHandler handler;
        SignalHandling* owner = handler.owner();
        if (owner == nullptr) {
            // Stopped as the default action would.
            [[maybe_unused]] const auto previous = ::signal(signal_number, SIG_DFL);
            [[maybe_unused]] const int raised = ::raise(signal_number);
        } else if (owner->writing_ && !owner->terminal_in_background()) {
            if (owner->noted_signal_ == 0) {
                owner->noted_signal_ = SIGTSTP;
                owner->noted_stop_ = signal_number;
            }
            owner->wake_the_console();
        } else {
            owner->stop_now(signal_number);
        }
    }
};

SignalHandling::SignalHandling(int settings_descriptor, int output_descriptor, const termios* found)
    : settings_descriptor_(settings_descriptor)
    , output_descriptor_(output_descriptor)
{
    if (found != nullptr) {
        saved_ = *found;
        have_saved_ = 1;
    }
    SignalHandling* none = nullptr;
    owns_signals_ = signal_owner.compare_exchange_strong(none, this);
    if (!owns_signals_) {
        return;
    }
    int wake[2];
    // Without the pipe (no descriptor left) a signal still interrupts a wait
    // in poll, which is never restarted; only one that comes just before the
    // wait begins is then served at its end.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_read_ = wake[0];
        wake_write_ = wake[1];
    }
    install_handlers();
}

SignalHandling::~SignalHandling()
{
    if (owns_signals_) {
        for (const PreviousAction& previous : previous_actions_) {
            // Cannot fail: the action was this signal's before.
            static_cast<void>(::sigaction(previous.signal_number, &previous.action, nullptr));
        }
        signal_owner.store(nullptr);
        // A handler that began before the actions went back finishes with
        // this object still there; one that begins now finds no owner.
        while (handlers_running.load() != 0) {
            static_cast<void>(::sched_yield());
        }
        // The mask is a thread's: it goes back where it was changed.
        if (::pthread_equal(owning_thread_, ::pthread_self()) != 0) {
            // Cannot fail: the set and the way it is applied are valid.
            static_cast<void>(::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr));
        }
    }
    for (const int descriptor : { wake_read_, wake_write_ }) {
        if (descriptor >= 0) {
            // The pipe is the object's own and nothing waits on it any more.
            static_cast<void>(::close(descriptor));
        }
    }
}

void SignalHandling::wake_the_console() const
{
    if (wake_write_ >= 0) {
        const char byte = 0;
        // A full pipe already wakes the wait; nothing is lost.
        [[maybe_unused]] const ssize_t written = ::write(wake_write_, &byte, 1);
    }
}

// Sends bytes of the terminal's state on the way out or around a stop; a
// screen that takes no more gets nothing, and there is nothing else to do.
void SignalHandling::send_screen_state(const char* bytes, std::size_t length) const
{
    [[maybe_unused]] const bool written
        = write_within(output_descriptor_, bytes, length, way_out_milliseconds);
}

// Ends the process by the signal that asked for it, with the terminal put
// back first, so the shell sees the usual death by that signal.
void SignalHandling::end_now(int signal_number)
{
    leave_screen_state();
    restore_settings();
    end_by_default(signal_number);
}

// Another process group has the terminal: the shell, or a job of its own.
bool SignalHandling::terminal_in_background() const
{
    const pid_t foreground = ::tcgetpgrp(settings_descriptor_);
    return foreground >= 0 && foreground != ::getpgrp();
}

// The terminal holds the program's mode: the program's own change, to be
// undone even from the background.
bool SignalHandling::holds_program_mode() const
{
    termios now {};
    if (!have_mode_ || ::tcgetattr(settings_descriptor_, &now) != 0) {
        return false;
    }
    return now.c_iflag == mode_.c_iflag && now.c_oflag == mode_.c_oflag && now.c_lflag == mode_.c_lflag
        && std::memcmp(now.c_cc, mode_.c_cc, sizeof now.c_cc) == 0;
}

// After a stop, the shell may have changed the settings; take ours again,
// and the screen's state if the stop left it. Not from the background,
// where the terminal is the shell's: a job continued there waits for the
// continue that brings it to the foreground.
void SignalHandling::take_mode_back()
{
    if (terminal_in_background()) {
        return;
    }
    if (have_mode_) {
        // Nowhere to report a failure, in a handler or on the way back from
        // a stop: the terminal then keeps the shell's settings until the
        // next continue.
        static_cast<void>(::tcsetattr(settings_descriptor_, TCSANOW, &mode_));
    }
    // Not into a write, whose sequence it would cut (a job continued in the
    // background that stopped again writing): the next continue sends it.
    if (screen_left_for_stop_ && !writing_) {
        screen_left_for_stop_ = 0;
        send_screen_state(continue_sequence_, continue_length_);
        if (continue_length_ > 0) {
            screen_taken_back_ = 1;
            wake_the_console();
        }
    }
}

struct sigaction SignalHandling::stop_action() const
{
    return handler_action(SignalHandlers::on_stop);
}

// A stop sent with kill (the key is off; SIGTTIN and SIGTTOU stop a job as
// the terminal's own stops do): the shell gets the terminal as it was found
// for the time of the stop, and the program takes it back after. In the
// background the terminal is the shell's already, and nothing is sent.
void SignalHandling::stop_now(int signal_number)
{
    if (!terminal_in_background()) {
        if (restore_length_ > 0) {
            send_screen_state(restore_sequence_, restore_length_);
            screen_left_for_stop_ = 1;
        }
        if (have_saved_) {
            // The stop goes ahead either way: there is nowhere to report, in
            // a handler or on the way into a stop, that the shell is left the
            // program's settings.
            static_cast<void>(::tcsetattr(settings_descriptor_, TCSANOW, &saved_));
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
    // The handler back, the action it replaced at the start still kept.
    const struct sigaction action = stop_action();
    static_cast<void>(::sigaction(signal_number, &action, nullptr));
    take_mode_back();
}

// A signal the parent ignores stays ignored (nohup, a background job),
// unless keep_ignored says otherwise. The action found is kept for the end,
// once per signal.
void SignalHandling::install(int signal_number, const struct sigaction& action, bool keep_ignored)
{
    struct sigaction found { };
    // Cannot fail for a valid signal; found would then say the default,
    // which is what a signal without an action of its own has.
    static_cast<void>(::sigaction(signal_number, nullptr, &found));
    if (keep_ignored && found.sa_handler == SIG_IGN) {
        return;
    }
    const auto index = static_cast<std::size_t>(signal_number);
    if (!action_replaced_[index]) {
        action_replaced_[index] = true;
        previous_actions_.push_back({ signal_number, found });
    }
    // Cannot fail: every signal installed here can be caught, and the action
    // is valid.
    static_cast<void>(::sigaction(signal_number, &action, nullptr));
}

// The others are held back while a handler runs, so it never runs twice at
// once.
struct sigaction SignalHandling::handler_action(void (*handler)(int), int flags) const
{
    struct sigaction action { };
    action.sa_handler = handler;
    action.sa_mask = handler_mask_;
    // No SA_RESTART unless asked: a Ctrl-C must wake a wait that blocks in poll.
    action.sa_flags = flags;
    return action;
}

void SignalHandling::install_handlers()
{
    previous_actions_.reserve(NSIG);
    handler_mask_ = interrupting_signals();
    // A write to a reader that has gone fails with EPIPE instead, which the
    // console reports as a fault.
    struct sigaction ignored { };
    ignored.sa_handler = SIG_IGN;
    install(SIGPIPE, ignored, false);
    // An ignored SIGCHLD, which a parent passes on, would have the system
    // reap the program's children unseen: a child's end must be waited for
    // and read.
    struct sigaction by_default { };
    by_default.sa_handler = SIG_DFL;
    install(SIGCHLD, by_default, false);
    install(SIGINT, handler_action(SignalHandlers::on_break));
    // Every signal that would end the process gives the terminal back first,
    // and a crash, in the window library say, too.
    for (const int ending : ending_signals()) {
        install(ending, handler_action(SignalHandlers::on_ending));
    }
    for (const int crash : crash_signals()) {
        install(crash, handler_action(SignalHandlers::on_crash));
    }
    install(SIGCONT, handler_action(SignalHandlers::on_continue));
    // Only the wake pipe has to wake the wait; other calls carry on.
    install(SIGWINCH, handler_action(SignalHandlers::on_resize, SA_RESTART));
    for (const int stop : { SIGTSTP, SIGTTIN, SIGTTOU }) {
        install(stop, stop_action());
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
    owning_thread_ = ::pthread_self();
    // Cannot fail: the set is valid and so is the way it is applied.
    static_cast<void>(::pthread_sigmask(SIG_UNBLOCK, &handled, &previous_mask_));
}

void SignalHandling::drain_wake_pipe() const
{
    char drained[64];
    while (::read(wake_read_, drained, sizeof drained) > 0) { }
}

void SignalHandling::keep_found_settings(const termios& found)
{
    const SignalsHeld held;
    saved_ = found;
    have_saved_ = 1;
}

void SignalHandling::keep_program_mode(const termios& mode)
{
    mode_ = mode;
    // The handlers see the whole mode or none of it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    have_mode_ = 1;
}

void SignalHandling::forget_program_mode()
{
    have_mode_ = 0;
}

bool SignalHandling::keep_restore_sequence(std::string_view bytes)
{
    if (bytes.size() > sizeof restore_sequence_) {
        return false;
    }
    const SignalsHeld held;
    std::memcpy(restore_sequence_, bytes.data(), bytes.size());
    restore_length_ = bytes.size();
    return true;
}

bool SignalHandling::keep_continue_sequence(std::string_view bytes)
{
    if (bytes.size() > sizeof continue_sequence_) {
        return false;
    }
    const SignalsHeld held;
    std::memcpy(continue_sequence_, bytes.data(), bytes.size());
    continue_length_ = bytes.size();
    return true;
}

void SignalHandling::leave_screen_state()
{
    if (restore_length_ > 0) {
        send_screen_state(restore_sequence_, restore_length_);
        restore_length_ = 0;
    }
}

void SignalHandling::restore_settings()
{
    if (have_saved_) {
        // In the background the settings are the shell's, unless they are
        // still the program's own. Every caller holds the interrupting
        // signals, SIGTTOU among them, so the change is neither interrupted
        // nor stops a background job: it fails only on a terminal that has
        // gone, and then there is nothing left to give the settings back to.
        if (!terminal_in_background() || holds_program_mode()) {
            static_cast<void>(::tcsetattr(settings_descriptor_, TCSANOW, &saved_));
        }
        have_saved_ = 0;
        have_mode_ = 0;
    }
}

bool SignalHandling::wait_for_foreground()
{
    if (!terminal_in_background()) {
        return false;
    }
    // Read in the background, the settings are whatever the shell holds the
    // terminal in meanwhile, its line editor's raw mode say: not the ones to
    // give back. The caller reads them again once this is over.
    have_saved_ = 0;
    struct sigaction found { };
    const bool stops = ::sigaction(SIGTTOU, nullptr, &found) == 0 && found.sa_handler != SIG_IGN;
    if (stops) {
        // With SIGTTOU at work a change of the settings stops a background
        // job until the shell brings it to the foreground and continues it:
        // a change to the settings as they are stops it here, before the
        // program keeps any, and again after a continue in the background.
        // A process group without a parent in the session is never stopped
        // (the change fails), and goes on.
        termios now {};
        while (terminal_in_background() && ::tcgetattr(settings_descriptor_, &now) == 0) {
            if (::tcsetattr(settings_descriptor_, TCSANOW, &now) != 0 && errno != EINTR) {
                break;
            }
        }
        return true;
    }
    // Ignored, nothing would stop the program from changing the settings
    // under the shell's feet: it waits for the foreground, or for a Ctrl-C
    // that asks for a break. Nothing tells of the terminal handed over but
    // the continue that fg sends with it; a shell that sends none is noticed
    // a moment later.
    constexpr int look_again_milliseconds = 250;
    while (terminal_in_background() && break_requested_ == 0) {
        pollfd wake { wake_read_, POLLIN, 0 };
        if (::poll(&wake, 1, look_again_milliseconds) > 0) {
            drain_wake_pipe();
        }
    }
    return true;
}

bool SignalHandling::take_screen_taken_back()
{
    if (screen_taken_back_ == 0) {
        return false;
    }
    screen_taken_back_ = 0;
    return true;
}

bool SignalHandling::take_resize()
{
    if (resized_ == 0) {
        return false;
    }
    // A resize between the test and the reset goes unreported, and need not
    // be reported: the caller asks for the size after this, and gets the
    // newest.
    resized_ = 0;
    return true;
}

int SignalHandling::stop_noting_signals()
{
    writing_ = 0;
    // From here on a handler acts itself; what it noted before stays.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const int noted = noted_signal_;
    noted_signal_ = 0;
    return noted;
}

int SignalHandling::noted_ending() const
{
    const int noted = noted_signal_;
    return noted == SIGTSTP ? 0 : noted;
}

void SignalHandling::end_by_signal(int signal_number)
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

void SignalHandling::stop_for_signal()
{
    const SignalsHeld held;
    stop_now(noted_stop_);
}

} // namespace lsq::platform
