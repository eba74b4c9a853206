// What the terminal does on a signal: Ctrl-C asks for Ctrl-Break, which the
// console serves at its next operation or wait; every other signal whose
// default action ends the process (termination, hang-up, quit, the user's,
// the timers', the real-time ones, crashes) gives the terminal back before
// the process ends by the signal;
// after a stop the program's mode is taken again. The handlers touch only
// what is kept here, set before they are installed.
#pragma once

#include <string_view>
#include <termios.h>

namespace lsq::platform {

// How long the way out waits for a terminal to take each piece of what
// puts it back: long enough for a slow link to take a few hundred bytes,
// short enough that a terminal that reads nothing does not keep the process.
inline constexpr int way_out_milliseconds = 300;

// Opens the pipe a Ctrl-C writes to, so that a wait blocked in poll wakes;
// false where it cannot (no descriptor left).
[[nodiscard]] bool open_wake_pipe();
// The pipe's reading end, -1 without one.
int wake_descriptor();
// Reads away what the pipe holds.
void drain_wake_pipe();

// Where the handlers send the restore sequence.
void set_handler_output(int output_descriptor);
// The settings found at start on descriptor, put back on every way out.
void keep_found_settings(int descriptor, const termios& found);
// The program's mode, taken again after a stop.
void keep_program_mode(const termios& mode);
// The mode could not be set: a continue leaves the settings alone.
void forget_program_mode();
// Control sequences that restoring sends first (leaving an alternate screen,
// say); false when they are too long to keep.
bool keep_restore_sequence(std::string_view bytes);

// Control sequences that taking the terminal back after a stop sends, when
// the stop sent the restore sequence (entering the alternate screen again,
// say); false when they are too long to keep.
bool keep_continue_sequence(std::string_view bytes);

// Sends the restore sequence, once, as far as the terminal takes it within
// a moment; safe in a handler.
void leave_screen_state();
// Puts the settings found at start back, once; safe in a handler.
void restore_settings();

// True while another process group has the terminal's foreground: its
// settings and its input are the shell's then.
[[nodiscard]] bool terminal_in_background();
// Started in the background with SIGTTOU ignored, nothing would stop the
// program from changing the settings under the shell's feet: waits until it
// is in the foreground, or a Ctrl-C asks for a break, for as long as that
// takes (an ending signal ends it as any other). Says whether it waited;
// after keep_found_settings and install_signal_handlers.
bool wait_for_foreground();

[[nodiscard]] bool break_requested();
void ask_for_break();

// While the console writes, an ending signal or a stop is only noted, and
// wakes the writer, which acts on it where the bytes allow: a handler would
// cut the sequence being written.
void note_signals_while_writing();
// Ends that and says what was noted: an ending signal, SIGTSTP for any
// stop (SIGTTIN and SIGTTOU too) or 0.
int stop_noting_signals();
// The ending signal noted so far, 0 for none (a stop is none).
[[nodiscard]] int noted_ending();
// Gives the terminal back and ends the process by the signal.
[[noreturn]] void end_by_signal(int signal_number);
// Gives the terminal back, stops by the stop noted, and takes it again when
// continued in the foreground.
void stop_for_signal();

// True once after the terminal was resized (SIGWINCH), however often since.
[[nodiscard]] bool take_resize();
// True once after a continue sent the continue sequence: the screen it
// enters shows nothing of what it showed before the stop.
[[nodiscard]] bool take_screen_taken_back();

// Installs the handlers, after keep_found_settings.
void install_signal_handlers();

} // namespace lsq::platform
