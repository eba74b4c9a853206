// The fixed-point text of a Real, as the report prints it: rounded from the
// value's first 12 significant decimal digits, at most 11 of them kept.
#pragma once

#include "runtime/real.hpp"

#include <string>

namespace lsq {

// The text for decimals from 0 to 11; a larger count is taken as 11 and a
// negative one as 0. A negative value keeps its "-" even when every digit
// shown is 0.
std::string fixed_point_text(Real value, int decimals);

} // namespace lsq
