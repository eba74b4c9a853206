// What the terminal does on a signal: Ctrl-C asks for Ctrl-Break, which the
// console serves at its next operation or wait; every other signal whose
// default action ends the process (termination, hang-up, quit, the user's,
// the timers', the real-time ones, crashes) gives the terminal back before
// the process ends by the signal; after a stop the program's mode is taken
// again. One object holds all of it for the POSIX home that made it: what
// the handlers give back is kept before they are installed, and the actions
// they replaced come back when it goes.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>
#include <pthread.h>
#include <string_view>
#include <termios.h>
#include <vector>

namespace lsq::platform {

// How long the way out waits for a terminal to take each piece of what
// puts it back: long enough for a slow link to take a few hundred bytes,
// short enough that a terminal that reads nothing does not keep the process.
inline constexpr int way_out_milliseconds = 300;

class SignalHandling {
public:
    // Takes the process's signals for the terminal whose settings are on
    // settings_descriptor (found: the settings found there, null where there
    // are none to give back) and whose screen is output_descriptor: opens
    // the wake pipe, keeps the settings, then installs the handlers. A
    // process has one action per signal, so one owner at a time: while
    // another holds them this one installs nothing and hears of no signal
    // (owns_signals() is false), and gives its terminal back all the same.
    SignalHandling(int settings_descriptor, int output_descriptor, const termios* found);
    SignalHandling(const SignalHandling&) = delete;
    SignalHandling& operator=(const SignalHandling&) = delete;
    // Puts back the actions and the signal mask found when the signals were
    // taken, once no handler runs, and closes the wake pipe.
    ~SignalHandling();

    [[nodiscard]] bool owns_signals() const { return owns_signals_; }

    // The pipe a signal writes to, so that a wait blocked in poll wakes; -1
    // without one.
    [[nodiscard]] int wake_descriptor() const { return wake_read_; }
    // Reads away what the pipe holds.
    void drain_wake_pipe() const;

    // Settings found again once the program has the terminal, to give back
    // in place of those found at first.
    void keep_found_settings(const termios& found);
    // The program's mode, taken again after a stop.
    void keep_program_mode(const termios& mode);
    // The mode could not be set: a continue leaves the settings alone.
    void forget_program_mode();
    // Control sequences that restoring sends first (leaving an alternate
    // screen, say); false when they are too long to keep.
    bool keep_restore_sequence(std::string_view bytes);
    // Control sequences that taking the terminal back after a stop sends,
    // when the stop sent the restore sequence (entering the alternate screen
    // again, say); false when they are too long to keep.
    bool keep_continue_sequence(std::string_view bytes);

    // Sends the restore sequence, once, as far as the terminal takes it
    // within a moment; safe in a handler.
    void leave_screen_state();
    // Puts the settings found back, once; safe in a handler.
    void restore_settings();

    // True while another process group has the terminal's foreground: its
    // settings and its input are the shell's then.
    [[nodiscard]] bool terminal_in_background() const;
    // Started in the background, the program takes the terminal only once
    // it has the foreground: with SIGTTOU at work it stops until the shell
    // brings it there, with SIGTTOU ignored it waits, or a Ctrl-C asks for a
    // break, for as long as that takes (an ending signal ends it as any
    // other). Says whether it was in the background, and then keeps no
    // settings: those read before are the shell's of that time, to be read
    // again and kept.
    bool wait_for_foreground();

    [[nodiscard]] bool break_requested() const { return break_requested_ != 0; }
    void ask_for_break() { break_requested_ = 1; }

    // While the console writes, an ending signal or a stop is only noted,
    // and wakes the writer, which acts on it where the bytes allow: a
    // handler would cut the sequence being written.
    void note_signals_while_writing() { writing_ = 1; }
    // Ends that and says what was noted: an ending signal, SIGTSTP for any
    // stop (SIGTTIN and SIGTTOU too) or 0.
    int stop_noting_signals();
    // The ending signal noted so far, 0 for none (a stop is none).
    [[nodiscard]] int noted_ending() const;
    // Gives the terminal back and ends the process by the signal.
    [[noreturn]] void end_by_signal(int signal_number);
    // Gives the terminal back, stops by the stop noted, and takes it again
    // when continued in the foreground.
    void stop_for_signal();

    // True once after the terminal was resized (SIGWINCH), however often
    // since.
    [[nodiscard]] bool take_resize();
    // True once after a continue sent the continue sequence: the screen it
    // enters shows nothing of what it showed before the stop.
    [[nodiscard]] bool take_screen_taken_back();

private:
    // The handlers reach the owner through the one registration.
    friend struct SignalHandlers;

    void install_handlers();
    // Installs action for signal_number, keeping the one it replaces.
    void install(int signal_number, const struct sigaction& action, bool keep_ignored = true);
    [[nodiscard]] struct sigaction handler_action(void (*handler)(int), int flags = 0) const;
    [[nodiscard]] struct sigaction stop_action() const;
    void wake_the_console() const;
    void send_screen_state(const char* bytes, std::size_t length) const;
    [[nodiscard]] bool holds_program_mode() const;
    void take_mode_back();
    void stop_now(int signal_number);
    void end_now(int signal_number);

    // What the handlers read: plain data, with async-signal-safe calls only.
    volatile std::sig_atomic_t break_requested_ = 0;
    volatile std::sig_atomic_t resized_ = 0;
    int wake_read_ = -1;
    int wake_write_ = -1;
    int settings_descriptor_ = -1;
    int output_descriptor_ = -1;
    volatile std::sig_atomic_t have_saved_ = 0;
    volatile std::sig_atomic_t have_mode_ = 0;
    termios saved_ {};
    termios mode_ {};
    char restore_sequence_[256] {};
    std::size_t restore_length_ = 0;
    char continue_sequence_[256] {};
    std::size_t continue_length_ = 0;
    // The restore sequence went out for a stop, and the continue sequence
    // is owed.
    volatile std::sig_atomic_t screen_left_for_stop_ = 0;
    // The continue sequence went out: what the screen showed is to be
    // drawn again.
    volatile std::sig_atomic_t screen_taken_back_ = 0;
    // The console is writing: an ending signal or a stop is noted here for
    // the writer to act on between bytes, not acted on in the middle of a
    // sequence.
    volatile std::sig_atomic_t writing_ = 0;
    volatile std::sig_atomic_t noted_signal_ = 0;
    // Which stop was noted: SIGTSTP, SIGTTIN or SIGTTOU.
    volatile std::sig_atomic_t noted_stop_ = SIGTSTP;
    // What a handler holds back while it runs, made before any is installed.
    sigset_t handler_mask_ {};

    // What taking the signals changed, to be put back.
    bool owns_signals_ = false;
    struct PreviousAction {
        int signal_number;
        struct sigaction action;
    };
    // Only those replaced: the whole table would cost the start a clearing
    // of ten kilobytes.
    std::vector<PreviousAction> previous_actions_;
    std::array<bool, NSIG> action_replaced_ {};
    sigset_t previous_mask_ {};
    pthread_t owning_thread_ {};
};

} // namespace lsq::platform
