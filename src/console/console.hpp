// The console operations the report, the plot and the run sequence write and
// wait with. Texts are code page 866, one byte a character.
#pragma once

#include "runtime/real.hpp"

#include <cstdint>
#include <string_view>

namespace lsq {

// Binds the console to the terminal and puts the screen into a readable
// text state; the first console operation of a run.
void start_console();
void clear_screen();
void write_text(std::string_view cp866);
// The value's fixed-point text, right-aligned in width; a longer text is
// written whole.
void write_real(Real value, int width, int decimals);
void write_integer(std::int32_t value);
void end_line();
// Waits for Enter and discards the line.
void read_line();
// Gives the terminal back as it was found, after the replies it still owes;
// the last console operation of a run, and no run-time operation: it counts
// nothing.
void close_console();

} // namespace lsq
