// The residual of the fit: the sum over the points of the squared deviation
// of the tabulated value from the model value. The model is formed here
// directly, in the same grouping as phi, so it matches phi bit for bit.
#include "solver/solver.hpp"
#include "state/state.hpp"

namespace lsq {

void compute_deviation()
{
    using namespace state;
    dgi = Real();
    for (i = 1; i <= 5; ++i) {
        const Real exponential_term = c[3] * exp(-x[i]);
        const Real linear_part = c[2] * x[i] + c[1];
        const Real v = linear_part + exponential_term;
        const Real deviation = y[i] - v;
        term = deviation * deviation;
        dgi = dgi + term;
    }
}

} // namespace lsq
