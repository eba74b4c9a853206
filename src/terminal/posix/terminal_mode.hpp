// The terminal's mode while the program runs: no canonical line editing and
// no echo by the line discipline, so that the console sees every byte the
// terminal sends, can tell the user's keys from the terminal's replies, and
// echoes the keys itself at a wait. The signal keys keep working.
#pragma once

#include <termios.h>

namespace lsq::platform {

// The program's mode, made from the settings found at start: whatever they
// hold that is not named here stays as the user set it.
termios program_mode(const termios& found, bool utf8);

} // namespace lsq::platform
