// What the terminal does on a signal: Ctrl-C asks for Ctrl-Break, which the
// console serves at its next operation or wait; termination, hang-up, quit
// and crashes give the terminal back before the process ends by the signal;
// after a stop the program's mode is taken again. The handlers touch only
// what is kept here, set before they are installed.
#pragma once

#include <string_view>
#include <termios.h>

namespace lsq::platform {

// Opens the pipe a Ctrl-C writes to, so that a wait blocked in poll wakes.
void open_wake_pipe();
// The pipe's reading end, -1 without one.
int wake_descriptor();
// Reads away what the pipe holds.
void drain_wake_pipe();

// Where the handlers send the restore sequence.
void set_handler_output(int output_descriptor);
// The settings found at start on descriptor, put back on every way out.
void keep_found_settings(int descriptor, const termios& found);
// The program's mode once it is set, taken again after a stop.
void keep_program_mode(const termios& mode);
// Control sequences that restoring sends first (leaving an alternate screen,
// say); false when they are too long to keep.
bool keep_restore_sequence(std::string_view bytes);

// Sends the restore sequence, once; safe in a handler.
void leave_screen_state();
// Puts the settings found at start back, once; safe in a handler.
void restore_settings();

[[nodiscard]] bool break_requested();
void ask_for_break();

// True once after the terminal was resized (SIGWINCH), however often since.
[[nodiscard]] bool take_resize();

// Installs the handlers; the interrupting signals must be held meanwhile.
void install_signal_handlers();

} // namespace lsq::platform
