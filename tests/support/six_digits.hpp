// Figures known to six significant digits, as a printed computation of the
// fit gives them: a Real agrees with one when it lies within 5e-6 of it,
// relative to its size.
#pragma once

#include "runtime/real.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ios>

namespace lsq::testing {

inline ::testing::AssertionResult near_six_digits(Real computed, double expected)
{
    if (std::fabs(computed.value() - expected) <= std::fabs(expected) * 5e-6) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::hexfloat << computed.value() << std::defaultfloat << " = "
                                         << computed.value() << " is not " << expected << " to six digits";
}

} // namespace lsq::testing
