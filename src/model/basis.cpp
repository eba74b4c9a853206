// The basis 1, x, e^-x and the model built on it.
#include "model/model.hpp"
#include "state/state.hpp"

namespace lsq {

Real phi1(Real /*x*/)
{
    return Real(1);
}

Real phi2(Real x)
{
    return x;
}

Real phi3(Real x)
{
    return exp(-x);
}

// The two leading terms are added first and the exponential term last; the
// grouping, not the order of factors, decides the rounding.
Real phi(Real x)
{
    using state::c;
    const Real p3 = phi3(x) * c[3];
    const Real p2 = phi2(x) * c[2];
    const Real p1 = phi1(x) * c[1];
    const Real s = p1 + p2;
    return s + p3;
}

} // namespace lsq
