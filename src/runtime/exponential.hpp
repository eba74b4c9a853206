// The exponential to the nearest double, computed without the maths
// library, so that every machine gives the same Real.
#pragma once

namespace lsq {

// e^x rounded to the nearest double, for |x| below 127 ln 2.
double double_exponential(double x);

} // namespace lsq
