// The model of the fit: the table of points, the three basis functions and
// their combination with the fitted coefficients.
#pragma once

#include "runtime/real.hpp"

namespace lsq {

// Puts the five built-in points into x and y.
void load_table();

Real phi1(Real x);
Real phi2(Real x);
Real phi3(Real x);
// c[1] * phi1(x) + c[2] * phi2(x) + c[3] * phi3(x), with the coefficients
// that c holds at the call.
Real phi(Real x);

} // namespace lsq
