// How a run ends early: the error report on standard output and the fault's
// code as exit status.
#pragma once

#include <cstdint>
#include <string_view>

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

// The way a run ends on a fault: given the report and the code, it gives
// back what the run changed (the terminal), writes the report to standard
// output and ends the process with the code. The run-time knows nothing of
// what there is to give back, so the layer that changes it installs the way
// out once it has.
using WayOut = void (*)(std::string_view report, int code);
void set_way_out(WayOut way_out);

// Writes "Runtime error NNN at SSSS:OOOO." and CR LF to standard output and
// ends the process with the code, through the way out installed, once: a
// fault on the way out, or one before any was installed, leaves here with
// nothing given back.
[[noreturn]] void fatal_error(int code);

} // namespace lsq
