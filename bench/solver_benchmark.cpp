// The steps of the fit, each measured on the state the steps before it
// leave: the table and the normal equations are rebuilt every iteration
// (they are part of the time), because elimination works in place.
// The time of one step is the difference between neighbouring rows.
#include "model/model.hpp"
#include "solver/solver.hpp"
#include "state/state.hpp"

#include <benchmark/benchmark.h>

namespace {

// How many of the steps, in the order the run takes them, an iteration does.
enum Through { table = 1, normal_equations, elimination, back_substitution, deviation };

void run_through(int last)
{
    lsq::load_table();
    if (last >= normal_equations) {
        lsq::assemble_normal_equations();
    }
    if (last >= elimination) {
        lsq::eliminate();
    }
    if (last >= back_substitution) {
        lsq::back_substitute();
    }
    if (last >= deviation) {
        lsq::compute_deviation();
    }
}

void fit_steps(benchmark::State& state)
{
    const int last = static_cast<int>(state.range(0));
    for (auto _ : state) {
        run_through(last);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(lsq::state::dgi);
}
BENCHMARK(fit_steps)
    ->ArgName("through")
    ->Arg(table)
    ->Arg(normal_equations)
    ->Arg(elimination)
    ->Arg(back_substitution)
    ->Arg(deviation);

} // namespace
