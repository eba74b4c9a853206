// The fault location's counters, and the way out on a fault: the report
// passed up to the way out a layer above installed, which gives the terminal
// back, writes it and ends the process; without one, the report and _Exit.
#include "runtime/fault.hpp"

#include "runtime/standard_output.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace lsq {
namespace {

std::uint16_t current_step = 0;
std::uint16_t current_operation = 0;
WayOut installed_way_out = nullptr;

} // namespace

void location::enter_step(std::uint16_t step)
{
    current_step = step;
    current_operation = 0;
}

void location::count_operation()
{
    ++current_operation;
}

std::uint16_t location::step()
{
    return current_step;
}

std::uint16_t location::operation()
{
    return current_operation;
}

void set_way_out(WayOut way_out)
{
    installed_way_out = way_out;
}

void fatal_error(int code)
{
    char line[64];
    const int length = std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", code,
        static_cast<unsigned>(location::step()), static_cast<unsigned>(location::operation()));
    const std::string_view report(line, static_cast<std::size_t>(length));
    // Taken, so that a fault on the way out ends the run here instead of
    // going round.
    if (const WayOut way_out = std::exchange(installed_way_out, nullptr); way_out != nullptr) {
        way_out(report, code);
    }
    // With nobody reading the output the report is lost, but the run still
    // ends with the code.
    [[maybe_unused]] const bool written = write_standard_output(report);
    std::_Exit(code);
}

} // namespace lsq
