// + - * / against the exact rational result rounded once to 40 bits. The
// random operands lean on the places where rounding a double result again
// would go wrong: exact ties and results within a hair of a tie.
#include "runtime/fault.hpp"
#include "runtime/real.hpp"
#include "support/exact_real.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace lsq {
namespace {

using testing::ExactArithmetic;
using testing::ExactResult;
using testing::largest_real;
using testing::Operation;
using testing::smallest_real;

constexpr std::uint64_t two_to_39 = std::uint64_t { 1 } << 39;
constexpr std::uint64_t two_to_40 = std::uint64_t { 1 } << 40;
constexpr std::uint64_t two_to_41 = std::uint64_t { 1 } << 41;

const char* name(Operation operation)
{
    switch (operation) {
    case Operation::add:
        return "+";
    case Operation::subtract:
        return "-";
    case Operation::multiply:
        return "*";
    case Operation::divide:
        return "/";
    }
    return "?";
}

Real apply(Operation operation, Real left, Real right)
{
    switch (operation) {
    case Operation::add:
        return left + right;
    case Operation::subtract:
        return left - right;
    case Operation::multiply:
        return left * right;
    case Operation::divide:
        return left / right;
    }
    return Real();
}

Real make_real(std::uint64_t mantissa, int exponent, bool negative = false)
{
    const double magnitude = std::ldexp(static_cast<double>(mantissa), exponent);
    return Real::from_exact(negative ? -magnitude : magnitude);
}

// Checks one operation against the reference; skips results that overflow,
// which end the process and are tested on their own.
class Differential {
public:
    void check(Operation operation, Real left, Real right)
    {
        if (operation == Operation::divide && right.value() == 0.0) {
            return;
        }
        const ExactResult expected = exact_.apply(operation, left.value(), right.value());
        if (expected.overflow) {
            return;
        }
        ++checked_;
        const Real actual = apply(operation, left, right);
        if (actual.value() != expected.value || (actual.value() == 0.0 && std::signbit(actual.value()))) {
            ++mismatches_;
            if (mismatches_ <= 10) {
                ADD_FAILURE() << std::hexfloat << left.value() << ' ' << name(operation) << ' '
                              << right.value() << " gave " << actual.value() << ", expected "
                              << expected.value;
            }
        }
        // Sums and products do not depend on the order of the operands.
        if (operation == Operation::add || operation == Operation::multiply) {
            const Real commuted = apply(operation, right, left);
            if (commuted.value() != actual.value()) {
                ++mismatches_;
                ADD_FAILURE() << std::hexfloat << "commuted " << name(operation) << " of " << left.value()
                              << " and " << right.value() << " differs";
            }
        }
    }

    [[nodiscard]] int checked() const { return checked_; }

private:
    ExactArithmetic exact_;
    int checked_ = 0;
    int mismatches_ = 0;
};

class RealArithmetic : public ::testing::Test {
protected:
    std::uint64_t full_mantissa()
    {
        return std::uniform_int_distribution<std::uint64_t>(two_to_39, two_to_40 - 1)(generator_);
    }
    // Mantissas with few bits set or long runs of ones: carries and exact
    // results.
    std::uint64_t patterned_mantissa()
    {
        switch (pick(0, 3)) {
        case 0:
            return two_to_39 | (std::uint64_t { 1 } << pick(0, 38));
        case 1:
            return two_to_40 - (std::uint64_t { 1 } << pick(0, 39));
        case 2:
            return two_to_39 | static_cast<std::uint64_t>(pick(0, 255));
        default:
            return full_mantissa() >> pick(0, 39);
        }
    }
    int pick(int lowest, int highest)
    {
        return std::uniform_int_distribution<int>(lowest, highest)(generator_);
    }
    bool coin() { return pick(0, 1) == 1; }
    Real random_real(int lowest_exponent, int highest_exponent)
    {
        const std::uint64_t mantissa = pick(0, 3) == 0 ? patterned_mantissa() : full_mantissa();
        return make_real(mantissa, pick(lowest_exponent, highest_exponent) - 39, coin());
    }

    std::mt19937_64 generator_ { 0x5eed'1234 };
    Differential differential_;
};

TEST_F(RealArithmetic, RandomOperandsOverTheWholeRange)
{
    for (int trial = 0; trial < 20000; ++trial) {
        const Real left = random_real(-128, 126);
        const Real right = random_real(-128, 126);
        for (const Operation operation :
            { Operation::add, Operation::subtract, Operation::multiply, Operation::divide }) {
            differential_.check(operation, left, right);
        }
    }
    EXPECT_GT(differential_.checked(), 60000);
}

// Sums of operands up to 100 binary places apart, and differences of nearly
// equal operands, where everything cancels but a few bits.
TEST_F(RealArithmetic, SumsOfNearbyExponentsAndCancellation)
{
    for (int trial = 0; trial < 20000; ++trial) {
        const int exponent = pick(-80, 80);
        const Real left = random_real(exponent, exponent);
        const Real right = random_real(exponent - 100, exponent + 2);
        differential_.check(Operation::add, left, right);
        differential_.check(Operation::subtract, left, right);
        // Cancellation: the same value moved by a few units.
        const double unit = testing::unit_in_last_place(left.value());
        const Real near_left = Real::from_exact(left.value() + unit * pick(-3, 3));
        differential_.check(Operation::subtract, left, near_left);
        differential_.check(Operation::add, left, -near_left);
    }
    EXPECT_GT(differential_.checked(), 75000);
}

// A + b where b is half a unit of a, or half a unit and a tiny bit more or
// less. The double sum holds 53 bits, so b's tail beyond them is only in the
// rest of the double sum; a second rounding would land on the tie.
TEST_F(RealArithmetic, SumsAtAndNearTies)
{
    for (int trial = 0; trial < 20000; ++trial) {
        const int exponent = pick(-60, 60);
        const std::uint64_t mantissa = full_mantissa();
        const Real left = make_real(mantissa, exponent - 39, coin());
        const bool same_sign = coin();
        const bool negative = left.value() < 0.0 ? same_sign : !same_sign;
        // Half a unit of left, at exponent - 40.
        const int half_unit = exponent - 40;
        Real right;
        switch (pick(0, 3)) {
        case 0: // exactly half a unit
            right = make_real(1, half_unit, negative);
            break;
        case 1: // half a unit and a bit far below the double's 53 bits
            right = make_real(two_to_39 | 1, half_unit - 39, negative);
            break;
        case 2: // just under half a unit
            right = make_real(two_to_40 - 1, half_unit - 40, negative);
            break;
        default: // half a unit of several, with a tail
            right = make_real((two_to_39 | static_cast<std::uint64_t>(pick(0, 3))) + (coin() ? 1u : 0u),
                half_unit - 39 + pick(0, 3), negative);
            break;
        }
        differential_.check(Operation::add, left, right);
        differential_.check(Operation::subtract, left, right);
    }
    EXPECT_GT(differential_.checked(), 38000);
}

// Exact ties: odd mantissas of a and b bits, a + b = 41 or 42, whose
// product has exactly 41 bits, so its last bit is the half unit.
TEST_F(RealArithmetic, ProductsAtTies)
{
    int ties = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const int left_bits = pick(1, 40);
        const int right_bits = 41 - left_bits + pick(0, 1);
        if (right_bits > 40) {
            continue;
        }
        const auto odd_of = [&](int bits) {
            const std::uint64_t top = std::uint64_t { 1 } << (bits - 1);
            return top | (full_mantissa() & (top - 1)) | 1;
        };
        const std::uint64_t left_mantissa = odd_of(left_bits);
        const std::uint64_t right_mantissa = odd_of(right_bits);
        const double product = static_cast<double>(left_mantissa) * static_cast<double>(right_mantissa);
        if (product < 0x1p40 || product >= 0x1p41) {
            continue;
        }
        ++ties;
        const Real left = make_real(left_mantissa, pick(-60, 60), coin());
        const Real right = make_real(right_mantissa, pick(-60, 60), coin());
        differential_.check(Operation::multiply, left, right);
    }
    EXPECT_GT(ties, 5000);
}

// The inverse of an odd number modulo 2^64 by Newton's iteration.
std::uint64_t inverse_modulo_power_of_two(std::uint64_t odd)
{
    std::uint64_t inverse = odd; // right to 3 bits
    for (int step = 0; step < 5; ++step) {
        inverse *= 2 - odd * inverse;
    }
    return inverse;
}

// Products whose exact mantissa of 79 or 80 bits ends in half a unit plus or
// minus a few: the hair that decides lies far below the double's precision.
TEST_F(RealArithmetic, ProductsNearTies)
{
    const std::uint64_t mask = two_to_40 - 1;
    for (int trial = 0; trial < 20000; ++trial) {
        const std::uint64_t left_mantissa = full_mantissa() | 1;
        auto offset = static_cast<std::int64_t>(pick(1, 4));
        if (coin()) {
            offset = -offset;
        }
        // The dropped bits of an 80-bit product are its low 40, of a 79-bit
        // one its low 39: aim at either tie.
        const std::uint64_t tie = coin() ? two_to_39 : two_to_39 >> 1;
        const std::uint64_t target = (tie + static_cast<std::uint64_t>(offset)) & mask;
        const std::uint64_t right_mantissa = (target * inverse_modulo_power_of_two(left_mantissa)) & mask;
        const Real left = make_real(left_mantissa, pick(-60, 60), coin());
        const Real right = make_real(right_mantissa, pick(-60, 60), coin());
        differential_.check(Operation::multiply, left, right);
    }
    EXPECT_GT(differential_.checked(), 15000);
}

// Quotients a/b within a hair of a tie T/2^41 (T odd, 41 bits): with b odd
// and T = delta / b modulo 2^41, a = (T b - delta) / 2^41 is a whole 40-bit
// number and a/b = (T - delta/b) / 2^41. Exact ties cannot happen in
// division; these are as close as two Reals get to one.
TEST_F(RealArithmetic, QuotientsNearTies)
{
    const std::uint64_t mask = two_to_41 - 1;
    for (int trial = 0; trial < 20000; ++trial) {
        const std::uint64_t divisor = full_mantissa() | 1;
        std::int64_t delta = pick(1, 64) * 2 - 1;
        if (coin()) {
            delta = -delta;
        }
        const std::uint64_t tie
            = (static_cast<std::uint64_t>(delta) * inverse_modulo_power_of_two(divisor)) & mask;
        if (tie < two_to_40) {
            continue;
        }
        __extension__ typedef unsigned __int128 Wide;
        Wide scaled = Wide { tie } * divisor;
        scaled = delta >= 0 ? scaled - static_cast<std::uint64_t>(delta)
                            : scaled + static_cast<std::uint64_t>(-delta);
        ASSERT_EQ(scaled & mask, 0u);
        const auto dividend = static_cast<std::uint64_t>(scaled >> 41);
        ASSERT_LT(dividend, two_to_40);
        const Real left = make_real(dividend, pick(-60, 60), coin());
        const Real right = make_real(divisor, pick(-60, 60), coin());
        differential_.check(Operation::divide, left, right);
        // The reversed quotient is no tie, but still a hard case.
        differential_.check(Operation::divide, right, left);
    }
    EXPECT_GT(differential_.checked(), 18000);
}

// Products and quotients whose exponent lands near either end of the range.
TEST_F(RealArithmetic, ProductsAndQuotientsNearTheRangeLimits)
{
    for (int trial = 0; trial < 20000; ++trial) {
        const int left_exponent = pick(-128, 126);
        const int target = coin() ? pick(-131, -126) : pick(124, 127);
        const Real left = random_real(left_exponent, left_exponent);
        const Real factor = random_real(target - left_exponent, target - left_exponent + 1);
        if (std::fabs(factor.value()) >= smallest_real && std::fabs(factor.value()) <= largest_real) {
            differential_.check(Operation::multiply, left, factor);
        }
        const Real divisor = random_real(left_exponent - target, left_exponent - target + 1);
        if (std::fabs(divisor.value()) >= smallest_real && std::fabs(divisor.value()) <= largest_real) {
            differential_.check(Operation::divide, left, divisor);
        }
    }
    EXPECT_GT(differential_.checked(), 15000);
}

TEST(RealRange, ResultsBelowTheRangeBecomeUnsignedZero)
{
    const Real smallest = Real::from_exact(smallest_real);
    const Real half = Real::from_exact(0.5);
    const Real cases[] = {
        smallest * half,
        -smallest * half,
        smallest / Real(3),
        -smallest / Real(2),
        Real::from_exact(0x1p-64) * Real::from_exact(-0x1p-65),
        // The exact difference 2^-129 is below the range.
        Real::from_exact(0x1.8p-128) - Real::from_exact(0x1p-127),
    };
    for (const Real result : cases) {
        EXPECT_EQ(result.value(), 0.0);
        EXPECT_FALSE(std::signbit(result.value()));
    }
    EXPECT_EQ((Real::from_exact(0x1p-64) * Real::from_exact(0x1p-64)).value(), smallest_real);
    EXPECT_EQ((Real::from_exact(-0x1p-60) / Real::from_exact(0x1p68)).value(), -smallest_real);
}

// The range is checked after rounding: (2^41 - 1) * 2^-169 = 13367 *
// 164511353 * 2^-169 lies below 2^-128, but half a unit from it, and the tie
// goes to the even 2^-128.
TEST(RealRange, RoundingBeforeTheRangeCheck)
{
    const Real tie
        = Real::from_exact(std::ldexp(13367.0, -85)) * Real::from_exact(std::ldexp(164511353.0, -84));
    EXPECT_EQ(tie.value(), smallest_real);
    const Real below
        = Real::from_exact(std::ldexp(13367.0, -85)) * Real::from_exact(std::ldexp(164511351.0, -84));
    EXPECT_EQ(below.value(), 0.0);
    // The largest Real plus just under half its unit stays the largest.
    const Real largest = Real::from_exact(largest_real);
    EXPECT_EQ((largest + Real::from_exact(std::ldexp(static_cast<double>(two_to_40 - 1), 46))).value(),
        largest_real);
    EXPECT_EQ((largest * Real(1)).value(), largest_real);
}

} // namespace
} // namespace lsq
