// The fault location's counters, the exit cleanup a layer above registers,
// and the way out on a fault: cleanup, error report, then _exit with the code.
#include "runtime/fault.hpp"

#include "runtime/standard_output.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace lsq {
namespace {

std::uint16_t current_step = 0;
std::uint16_t current_operation = 0;
ExitCleanup exit_cleanup = nullptr;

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

void set_exit_cleanup(ExitCleanup cleanup)
{
    exit_cleanup = cleanup;
}

void run_exit_cleanup()
{
    const ExitCleanup cleanup = exit_cleanup;
    exit_cleanup = nullptr;
    if (cleanup != nullptr) {
        cleanup();
    }
}

void fatal_error(int code)
{
    // The terminal goes back first, so that the report is not written into
    // an alternate screen that is about to disappear.
    run_exit_cleanup();
    char line[64];
    const int length = std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", code,
        static_cast<unsigned>(location::step()), static_cast<unsigned>(location::operation()));
    // With nobody reading the output the report is lost, but the run still
    // ends with the code.
    [[maybe_unused]] const bool written
        = write_standard_output(std::string_view(line, static_cast<std::size_t>(length)));
    std::_Exit(code);
}

} // namespace lsq
