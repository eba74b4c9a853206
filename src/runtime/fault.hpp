// How a run ends early: the error report on standard output and the fault's
// code as exit status.
#pragma once

#include <cstdint>

namespace lsq {

enum FaultCode : int {
    fault_console_read = 100,
    fault_console_write = 101,
    fault_division_by_zero = 200,
    fault_overflow = 205,
    fault_integer_range = 207,
};

// Where a fault happened, for the error report "Runtime error C at SSSS:OOOO":
// SSSS is the step's place in the run sequence, OOOO counts the run-time
// operations (Real arithmetic, conversions, console operations) of that step
// up to and including the one that failed. Both repeat exactly from run to run.
namespace location {
void enter_step(std::uint16_t step);
// Called by every run-time operation before it does its work.
void count_operation();
std::uint16_t step();
std::uint16_t operation();
} // namespace location

// What must happen before the process ends on any path, such as putting the
// terminal back; registered by the layer that changed it.
using ExitCleanup = void (*)();
void set_exit_cleanup(ExitCleanup cleanup);
void run_exit_cleanup();

// Puts the terminal back, writes "Runtime error NNN at SSSS:OOOO." and CR LF to
// standard output and ends the process with the code.
[[noreturn]] void fatal_error(int code);

} // namespace lsq
