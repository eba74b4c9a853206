// The run sequence: one straight pass from start-up to exit. Each step is
// numbered by its place in the pass, which is also the first half of the
// location in an error report.
#include "app/run.hpp"

#include "model/model.hpp"
#include "report/console.hpp"
#include "report/report.hpp"
#include "runtime/fault.hpp"
#include "solver/solver.hpp"

namespace lsq {
namespace {

template <typename... Steps>
void step(std::uint16_t number, Steps... steps)
{
    location::enter_step(number);
    (steps(), ...);
}

} // namespace

int run()
{
    step(1, start_console);
    step(2, clear_screen);
    step(3, load_table);
    step(4, assemble_normal_equations);
    step(5, print_problem, print_system);
    step(6, eliminate);
    step(7, print_system);
    step(8, back_substitute);
    step(9, print_coefficients);
    step(10, compute_deviation);
    step(11, print_deviation);
    step(12, read_line);
    step(14, read_line);
    step(16, run_exit_cleanup);
    return 0;
}

} // namespace lsq
