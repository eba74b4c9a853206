// The exponential, the conversions to integers, literals and negation.
#include "runtime/fault.hpp"
#include "runtime/real.hpp"
#include "support/exact_real.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace lsq {
namespace {

using namespace literals;
using testing::is_real;

// The Real just below 127 ln 2 = 88.0296919311130542959..., which is also
// the nearest, 2^-35.5 below it: the largest argument whose exponential is
// in the range.
constexpr double below_exponential_limit = 0x1.601e678fc4p+6;

TEST(RealExponential, IsWithinOneUnitOfTheExactValue)
{
    std::mt19937_64 generator(88);
    std::uniform_real_distribution<double> argument_distribution(
        -below_exponential_limit, below_exponential_limit);
    std::uniform_real_distribution<double> small_distribution(-1.0, 1.0);
    for (int trial = 0; trial < 20000; ++trial) {
        const double wide = trial % 2 == 0 ? argument_distribution(generator) : small_distribution(generator);
        const Real argument = Real::nearest(wide);
        const double result = exp(argument).value();
        const long double reference = ::expl(static_cast<long double>(argument.value()));
        ASSERT_TRUE(is_real(result)) << std::hexfloat << argument.value() << " gave " << result;
        const long double error = std::fabs(static_cast<long double>(result) - reference);
        ASSERT_LE(error, static_cast<long double>(testing::unit_in_last_place(result)))
            << std::hexfloat << "exp(" << argument.value() << ") = " << result;
    }
    EXPECT_EQ(exp(Real(0)).value(), 1.0);
}

// The exponential reduces its argument by multiples of ln2/32 and takes
// 2^(j/32) from a table: at and half-way between those multiples, over the
// whole range, the result is the nearest Real but within a double's unit
// of a midpoint, which is much closer than the one unit the type promises.
TEST(RealExponential, IsNearestAroundEveryReductionPoint)
{
    const long double step = 0.69314718055994530941723212145817657L / 32;
    for (int multiple = -4064; multiple <= 4063; ++multiple) {
        for (const long double offset : { 0.0L, 0.5L }) {
            const double centre = Real::nearest(static_cast<double>((multiple + offset) * step)).value();
            const double unit = centre == 0.0 ? 0x1p-100 : testing::unit_in_last_place(centre);
            for (int neighbour = -2; neighbour <= 2; ++neighbour) {
                const double argument = centre + neighbour * unit;
                if (std::fabs(argument) > below_exponential_limit) {
                    continue;
                }
                const double result = exp(Real::from_exact(argument)).value();
                const long double reference = ::expl(static_cast<long double>(argument));
                const long double error = std::fabs(static_cast<long double>(result) - reference);
                const long double bound = 0.5L * static_cast<long double>(testing::unit_in_last_place(result))
                    + std::fabs(reference) * 0x1p-52L;
                ASSERT_LE(error, bound) << std::hexfloat << "exp(" << argument << ") = " << result;
            }
        }
    }
}

TEST(RealExponential, WorksJustBelowTheLimitForBothSigns)
{
    const double large = exp(Real::from_exact(below_exponential_limit)).value();
    EXPECT_TRUE(is_real(large));
    EXPECT_NEAR(large / 0x1p127, 1.0, 1e-10);
    const double small = exp(Real::from_exact(-below_exponential_limit)).value();
    EXPECT_TRUE(is_real(small));
    EXPECT_NEAR(small / 0x1p-127, 1.0, 1e-10);
}

// Rounding a double to 40 bits: the 13 bits dropped, a carry out of the
// kept ones into the next power of two, ties to even, and the range check
// after the rounding (a tie above the largest Real is left to the overflow
// tests of the arithmetic).
TEST(RealNearest, RoundsDoublesToFortyBits)
{
    const std::pair<double, double> cases[] = {
        { 0x1.0000000001p+0, 0x1.0000000000p+0 }, // a tie, kept even
        { 0x1.0000000003p+0, 0x1.0000000004p+0 }, // a tie, rounded up to even
        { 0x1.0000000001001p+0, 0x1.0000000002p+0 }, // above the tie
        { 0x1.0000000000fffp+0, 0x1.0000000000p+0 }, // below it
        { -0x1.0000000001001p+0, -0x1.0000000002p+0 },
        { 0x1.fffffffffffffp+0, 0x1p+1 }, // the carry makes the next power of two
        { -0x1.ffffffffffp+5, -0x1p+6 },
        { 0x1.ffffffffffp-129, 0x1p-128 }, // rounded up into the range
        { 0x1.fffffffffefffp-129, 0.0 }, // rounded down, below it
        { 0x1.fffffffffep+126, 0x1.fffffffffep+126 },
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(Real::nearest(value).value(), expected) << std::hexfloat << value;
    }
}

struct ConversionCase {
    double value;
    std::int32_t truncated;
    std::int32_t rounded;
};

TEST(RealConversion, TruncatesTowardZeroAndRoundsHalvesAway)
{
    const ConversionCase cases[] = {
        { 0.0, 0, 0 },
        { 2.5, 2, 3 },
        { -2.5, -2, -3 },
        { 0.5, 0, 1 },
        { -0.5, 0, -1 },
        { 2.7, 2, 3 },
        { -2.7, -2, -3 },
        { 1.4999999999, 1, 1 },
        { 0x1p-128, 0, 0 },
        { 2147483647.0, 2147483647, 2147483647 },
        { 2147483647.25, 2147483647, 2147483647 },
        { -2147483648.0, -2147483647 - 1, -2147483647 - 1 },
        { -2147483648.25, -2147483647 - 1, -2147483647 - 1 },
        { 2147483646.5, 2147483646, 2147483647 },
    };
    for (const ConversionCase& fixture : cases) {
        const Real value = Real::nearest(fixture.value);
        EXPECT_EQ(trunc(value), fixture.truncated) << std::hexfloat << value.value();
        EXPECT_EQ(round(value), fixture.rounded) << std::hexfloat << value.value();
    }
}

TEST(RealConversion, LowWordKeepsTheLow16Bits)
{
    const std::pair<std::int32_t, Integer> cases[] = {
        { 0, 0 },
        { 1, 1 },
        { -1, -1 },
        { 32767, 32767 },
        { 32768, -32768 },
        { -32769, 32767 },
        { 65535, -1 },
        { 65536, 0 },
        { 70000, 4464 },
        { -70000, -4464 },
        { 2147483647, -1 },
        { -2147483647 - 1, 0 },
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(low_word(value), expected) << value;
    }
}

TEST(RealConversion, IntegersConvertExactly)
{
    for (const std::int32_t value : { 0, 1, -1, 2147483647, -2147483647 - 1, 16777217, -123456789 }) {
        EXPECT_EQ(Real(value).value(), static_cast<double>(value));
    }
}

// The Real nearest a decimal, from GMP: the decimal as an exact fraction,
// rounded once.
double nearest_real_to_decimal(const std::string& decimal)
{
    const auto exponent_at = decimal.find_first_of("eE");
    std::string mantissa = decimal.substr(0, exponent_at);
    int scale = exponent_at == std::string::npos ? 0 : std::stoi(decimal.substr(exponent_at + 1));
    const auto point = mantissa.find('.');
    if (point != std::string::npos) {
        scale -= static_cast<int>(mantissa.size() - point - 1);
        mantissa.erase(point, 1);
    }
    mpz_t power;
    mpq_t value;
    mpz_init(power);
    mpq_init(value);
    mpz_set_str(mpq_numref(value), mantissa.c_str(), 10);
    mpz_ui_pow_ui(power, 10, static_cast<unsigned long>(std::abs(scale)));
    if (scale >= 0) {
        mpz_mul(mpq_numref(value), mpq_numref(value), power);
    } else {
        mpq_set_den(value, power);
        mpq_canonicalize(value);
    }
    const double result = testing::round_exact(value).value;
    mpq_clear(value);
    mpz_clear(power);
    return result;
}

TEST(RealLiteral, TableValuesAreTheNearestReals)
{
    EXPECT_EQ((1.1_r).value(), 0x1.199999999ap+0);
    EXPECT_EQ((2.5_r).value(), 2.5);
    const std::pair<Real, const char*> cases[] = {
        { 1.1_r, "1.1" },
        { 2.1_r, "2.1" },
        { 3.1_r, "3.1" },
        { 4.1_r, "4.1" },
        { 5.1_r, "5.1" },
        { 0.1_r, "0.1" },
        { 0.4_r, "0.4" },
        { 0.9_r, "0.9" },
        { 1.6_r, "1.6" },
        { 2.5_r, "2.5" },
        { 0.0_r, "0" },
        { 1e3_r, "1e3" },
        { 2.5e-3_r, "2.5e-3" },
        { 640_r, "640" },
    };
    for (const auto& [literal, decimal] : cases) {
        EXPECT_EQ(literal.value(), nearest_real_to_decimal(decimal)) << decimal;
    }
}

TEST(RealLiteral, RandomDecimalsAreTheNearestReals)
{
    std::mt19937_64 generator(1979);
    std::uniform_int_distribution<int> digit_count(1, 12);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> exponent(-17, 17);
    for (int trial = 0; trial < 5000; ++trial) {
        const int count = digit_count(generator);
        std::string digits;
        for (int place = 0; place < count; ++place) {
            digits += static_cast<char>('0' + digit(generator));
        }
        // The point somewhere among the digits, or an exponent instead.
        std::string decimal;
        if (trial % 2 == 0) {
            const auto point
                = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, count)(generator));
            decimal = digits.substr(0, point) + "." + digits.substr(point);
            if (decimal.front() == '.') {
                decimal = "0" + decimal;
            }
            if (decimal.back() == '.') {
                // A trailing zero would be a 13th digit, which literals refuse.
                decimal = count < 12 ? decimal + '0' : digits;
            }
        } else {
            decimal = digits + "e" + std::to_string(exponent(generator));
        }
        ASSERT_EQ(operator""_r(decimal.c_str()).value(), nearest_real_to_decimal(decimal)) << decimal;
    }
}

TEST(RealNegation, IsExactAndZeroHasNoSign)
{
    std::mt19937_64 generator(7);
    std::uniform_int_distribution<std::uint64_t> mantissa(
        std::uint64_t { 1 } << 39, (std::uint64_t { 1 } << 40) - 1);
    std::uniform_int_distribution<int> exponent(-128, 126);
    for (int trial = 0; trial < 1000; ++trial) {
        const Real value = Real::from_exact(
            std::ldexp(static_cast<double>(mantissa(generator)), exponent(generator) - 39));
        EXPECT_EQ((-value).value(), -value.value());
        EXPECT_EQ(-(-value), value);
    }
    const Real zero(0);
    const Real some = 1.6_r;
    const Real zeros[] = {
        -zero,
        some - some,
        -some + some,
        zero * -some,
        -some * zero,
        zero / -some,
        -zero * -zero,
        -zero - zero,
        Real::from_exact(-0.0),
        Real::nearest(-0.0),
        Real::nearest(-0x1p-200),
    };
    for (const Real result : zeros) {
        EXPECT_EQ(result.value(), 0.0);
        EXPECT_FALSE(std::signbit(result.value()));
    }
}

} // namespace
} // namespace lsq
