// Where the run is: the step entered last and the run-time operations
// counted within it.
#include "runtime/fault.hpp"
#include "runtime/real.hpp"

#include <gtest/gtest.h>

namespace lsq {
namespace {

using namespace literals;

// Every Real operation and conversion counts once; constants, negation and
// reading a value do not.
TEST(Location, CountsEachRunTimeOperationOfTheStep)
{
    location::enter_step(7);
    EXPECT_EQ(location::step(), 7);
    EXPECT_EQ(location::operation(), 0);
    const Real one = 1.0_r;
    const Real two(2);
    const Real minus_one = -one;
    (void)Real::from_exact(0.5);
    EXPECT_EQ(location::operation(), 0);
    (void)(one + two);
    (void)(one - two);
    (void)(one * two);
    (void)(one / two);
    (void)exp(minus_one);
    (void)trunc(two);
    (void)round(two);
    EXPECT_EQ(location::operation(), 7);
    location::enter_step(8);
    EXPECT_EQ(location::step(), 8);
    EXPECT_EQ(location::operation(), 0);
    location::enter_step(0);
}

} // namespace
} // namespace lsq
