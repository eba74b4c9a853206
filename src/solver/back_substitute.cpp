// Back substitution on the triangular system, written out for three
// coefficients: the last first, each from the ones already known.
#include "solver/solver.hpp"
#include "state/state.hpp"

namespace lsq {

void back_substitute()
{
    using namespace state;
    c[n] = B[n] / A[n][n];
    c[n - 1] = (B[n - 1] - c[n] * A[2][3]) / A[2][2];
    c[n - 2] = ((B[n - 2] - c[n - 1] * A[1][2]) - A[1][3] * c[n]) / A[1][1];
}

} // namespace lsq
