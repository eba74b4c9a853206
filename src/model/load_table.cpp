// The points lie on the parabola y = (x - 0.1)^2 / 10, which the basis
// 1, x, e^-x cannot follow exactly: the fit leaves a small residual.
#include "model/model.hpp"
#include "state/state.hpp"

namespace lsq {

using namespace literals;

void load_table()
{
    using namespace state;
    x[1] = 1.1_r;
    x[2] = 2.1_r;
    x[3] = 3.1_r;
    x[4] = 4.1_r;
    x[5] = 5.1_r;
    y[1] = 0.1_r;
    y[2] = 0.4_r;
    y[3] = 0.9_r;
    y[4] = 1.6_r;
    y[5] = 2.5_r;
}

} // namespace lsq
