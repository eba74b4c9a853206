/*
 * Pins how a decimal literal rounds.
 */
#include "runtime/real.hpp"

#include <gtest/gtest.h>

using namespace lsq::literals;

TEST(RealLiteral, OnePointOneIsTheNearestReal)
{
    // At 40 significant bits the repeating 9s round up, ending in a.
    EXPECT_EQ((1.1_r).value(), 0x1.199999999ap+0);
}
