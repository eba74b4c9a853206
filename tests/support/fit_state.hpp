// Runs the method's steps on the program state, as the run sequence does,
// for tests that look at the state after a stage.
#pragma once

#include "model/model.hpp"
#include "solver/solver.hpp"
#include "state/state.hpp"

namespace lsq::testing {

inline void run_fit_through_back_substitution()
{
    load_table();
    assemble_normal_equations();
    eliminate();
    back_substitute();
}

inline void run_whole_fit()
{
    run_fit_through_back_substitution();
    compute_deviation();
}

} // namespace lsq::testing
