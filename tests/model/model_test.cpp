// The model: the table's Reals, the three basis functions, and phi with the
// fitted coefficients, its exponential term added last.
#include "model/model.hpp"
#include "state/state.hpp"
#include "support/fit_state.hpp"
#include "support/six_digits.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lsq {
namespace {

using namespace literals;
using state::x;
using testing::near_six_digits;

TEST(Table, HoldsTheRealsNearestToTheDecimals)
{
    load_table();
    const Real expected_x[] = { 1.1_r, 2.1_r, 3.1_r, 4.1_r, 5.1_r };
    const Real expected_y[] = { 0.1_r, 0.4_r, 0.9_r, 1.6_r, 2.5_r };
    for (int index = 1; index <= 5; ++index) {
        EXPECT_EQ(state::x[index], expected_x[index - 1]);
        EXPECT_EQ(state::y[index], expected_y[index - 1]);
    }
    EXPECT_EQ(state::x[1].value(), 0x1.199999999ap+0);
    EXPECT_EQ(state::y[5].value(), 2.5);
}

TEST(Basis, Phi1IsOneAndPhi2IsTheArgumentBitForBit)
{
    for (const Real argument : { Real(), Real(-3), 1.1_r, Real::from_exact(-0x1.23456789ap-100) }) {
        EXPECT_EQ(phi1(argument).value(), 1.0);
        EXPECT_EQ(phi2(argument).value(), argument.value());
    }
}

TEST(Basis, Phi3IsTheExponentialOfTheNegatedArgument)
{
    load_table();
    const double expected[] = { 0.332871, 0.122456, 0.0450492, 0.0165727, 0.00609675 };
    for (int index = 1; index <= 5; ++index) {
        EXPECT_TRUE(near_six_digits(phi3(x[index]), expected[index - 1])) << "x[" << index << "]";
    }
    EXPECT_TRUE(near_six_digits(phi3(Real(-1)), 2.71828));
    EXPECT_EQ(phi3(Real()).value(), 1.0);
}

TEST(Model, GivesTheFittedValues)
{
    testing::run_fit_through_back_substitution();
    const double expected[] = { 0.117627, 0.334459, 0.930288, 1.66554, 2.45209 };
    for (int index = 1; index <= 5; ++index) {
        EXPECT_TRUE(near_six_digits(phi(x[index]), expected[index - 1])) << "x[" << index << "]";
    }
    EXPECT_TRUE(near_six_digits(phi(Real(1)), 0.135741));
    EXPECT_TRUE(near_six_digits(phi(Real(6)), 3.17653));
}

TEST(Model, AddsTheExponentialTermLast)
{
    // Near 2^39 the Reals are whole numbers, so the grouping shows: with
    // x = 0.6 and e^-x = 0.5488..., (2^39 + x) + e^-x rounds up to 2^39 + 2
    // while 2^39 + (x + e^-x) would give 2^39 + 1.
    state::c[1] = Real::from_exact(0x1p39);
    state::c[2] = Real(1);
    state::c[3] = Real(1);
    const Real argument = 0.6_r;
    EXPECT_EQ(phi(argument).value(), 0x1p39 + 2.0);
}

} // namespace
} // namespace lsq
