// The run sequence: one straight pass from start-up to exit. Each step is
// numbered by its place in the pass, which is also the first half of the
// location in an error report.
#include "app/run.hpp"

#include "console/console.hpp"
#include "model/model.hpp"
#include "plot/plot.hpp"
#include "report/report.hpp"
#include "solver/solver.hpp"

namespace lsq {

int run()
{
    run_step(1, start_console);
    run_step(2, clear_screen);
    run_step(3, load_table);
    run_step(4, assemble_normal_equations);
    run_step(5, print_problem, print_system);
    run_step(6, eliminate);
    run_step(7, print_system);
    run_step(8, back_substitute);
    run_step(9, print_coefficients);
    run_step(10, compute_deviation);
    run_step(11, print_deviation);
    run_step(12, read_line);
    run_step(13, draw_plot);
    run_step(14, read_line);
    run_step(15, close_plot);
    run_step(16, close_console);
    return 0;
}

} // namespace lsq
