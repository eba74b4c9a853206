// Real arithmetic on top of double. A double holds every Real exactly, and
// the error-free transformations below give the exact rest of each double
// operation, so the one rounding to 40 bits sees the exact result and never
// rounds twice.
#include "runtime/real.hpp"

#include "runtime/error_free.hpp"
#include "runtime/exponential.hpp"
#include "runtime/fault.hpp"

#include <bit>
#include <cstdint>
#include <cstdlib>

namespace lsq {
namespace {

using error_free::product_error;

constexpr double largest_real = 0x1.fffffffffep126; // (2 - 2^-39) * 2^126
constexpr double smallest_real = 0x1p-128;
// 127 * ln 2: no Real lies near enough to it for the last bit to matter.
constexpr double exponential_limit = 127.0 * 0.693147180559945309417;

constexpr std::uint64_t sign_bit = std::uint64_t { 1 } << 63;
constexpr std::uint64_t exponent_field = std::uint64_t { 0x7FF } << 52;
// A double has 52 fraction bits and a Real 39: the low 13 go.
constexpr int dropped_bits = 52 - (Real::significant_bits - 1);
constexpr std::uint64_t dropped_mask = (std::uint64_t { 1 } << dropped_bits) - 1;
constexpr std::uint64_t dropped_half = std::uint64_t { 1 } << (dropped_bits - 1);
constexpr std::uint64_t kept_unit = std::uint64_t { 1 } << dropped_bits;

double magnitude_of(double value)
{
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(value) & ~sign_bit);
}

// Rounds to 40 significant bits the exact value nearest + rest, where
// nearest is a double and rest at most half a unit in its last place.
// Off a midpoint of the 40-bit grid the rest cannot change the side; on one
// it decides, and only an exact midpoint goes to even. Rounding up carries
// out of the fraction into the exponent, which is the next binade.
double round_to_real(double nearest, double rest)
{
    if (nearest == 0.0) {
        return 0.0;
    }
    const auto bits = std::bit_cast<std::uint64_t>(nearest);
    const std::uint64_t exponent = bits & exponent_field;
    // Below the normal doubles lies only zero for a Real, and infinity and
    // NaN stay what they are; the range check sorts both out.
    if (exponent == 0 || exponent == exponent_field) {
        return nearest;
    }
    const std::uint64_t dropped = bits & dropped_mask;
    const double rest_outward = nearest > 0.0 ? rest : -rest;
    bool up = false;
    if (dropped != dropped_half) {
        up = dropped > dropped_half;
    } else if (rest_outward != 0.0) {
        up = rest_outward > 0.0;
    } else {
        up = (bits & kept_unit) != 0;
    }
    return std::bit_cast<double>((bits & ~dropped_mask) + (up ? kept_unit : 0));
}

Real in_range(double rounded)
{
    const double magnitude = magnitude_of(rounded);
    if (magnitude > largest_real) {
        fatal_error(fault_overflow);
    }
    if (magnitude < smallest_real) {
        return Real::from_exact(0.0);
    }
    return Real::from_exact(rounded);
}

Real sum(double left, double right)
{
    // Knuth's two-sum: the rounding error of the double sum, exactly.
    const double nearest = left + right;
    const double right_part = nearest - left;
    const double rest = (left - (nearest - right_part)) + (right - right_part);
    return in_range(round_to_real(nearest, rest));
}

Real product(double left, double right)
{
    const double nearest = left * right;
    return in_range(round_to_real(nearest, product_error(left, right, nearest)));
}

Real quotient(double dividend, double divisor)
{
    if (divisor == 0.0) {
        fatal_error(fault_division_by_zero);
    }
    const double nearest = dividend / divisor;
    // The remainder of the rounded quotient, dividend - nearest * divisor,
    // is a double, and its sign over the divisor's tells on which side of it
    // the true quotient lies. With nearest * divisor = back + error exactly,
    // back lies within a factor 1 + 2^-52 of the dividend, so dividend - back
    // is exact (Sterbenz), and the remainder, being a double, is what the
    // last subtraction gives.
    const double back = nearest * divisor;
    const double error = product_error(nearest, divisor, back);
    const double remainder = (dividend - back) - error;
    return in_range(round_to_real(nearest, remainder / divisor));
}

} // namespace

Real::Real(std::int32_t value)
    : value_(static_cast<double>(value))
{
}

Real Real::from_exact(double value)
{
    Real result;
    result.value_ = value == 0.0 ? 0.0 : value;
    return result;
}

Real Real::nearest(double value)
{
    return in_range(round_to_real(value, 0.0));
}

Real operator+(Real left, Real right)
{
    location::count_operation();
    return sum(left.value_, right.value_);
}

Real operator-(Real left, Real right)
{
    location::count_operation();
    return sum(left.value_, -right.value_);
}

Real operator*(Real left, Real right)
{
    location::count_operation();
    return product(left.value_, right.value_);
}

Real operator/(Real left, Real right)
{
    location::count_operation();
    return quotient(left.value_, right.value_);
}

Real Real::operator-() const
{
    return from_exact(-value_);
}

Real exp(Real argument)
{
    location::count_operation();
    if (magnitude_of(argument.value()) >= exponential_limit) {
        fatal_error(fault_overflow);
    }
    // The double is the nearest to the exact exponential, so the Real is
    // within half a unit of its own plus half a unit of double. Rounding the
    // double, not its two parts together, gives the Real that the nearest
    // double gives, as rounding a library exponential does.
    return in_range(round_to_real(double_exponential(argument.value()), 0.0));
}

namespace {

// The bounds are those of the whole part: a value strictly between them
// converts, and the conversion itself truncates.
std::int32_t whole_to_int32(double value, double below, double above)
{
    if (!(value > below && value < above)) {
        fatal_error(fault_integer_range);
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

std::int32_t trunc(Real value)
{
    location::count_operation();
    return whole_to_int32(value.value(), -2147483649.0, 2147483648.0);
}

std::int32_t round(Real value)
{
    location::count_operation();
    const double exact = value.value();
    if (!(exact > -2147483648.5 && exact < 2147483647.5)) {
        fatal_error(fault_integer_range);
    }
    // The fraction x - trunc(x) of a double is exact; halves go away from
    // zero.
    auto whole = static_cast<std::int64_t>(exact);
    const double fraction = exact - static_cast<double>(whole);
    if (fraction >= 0.5) {
        ++whole;
    } else if (fraction <= -0.5) {
        --whole;
    }
    return static_cast<std::int32_t>(whole);
}

namespace literals {

// The decimal is digits with an optional point and exponent. As long as its
// digits and its power of ten are exact Reals, one correctly rounded
// division or product gives the Real nearest to it. A literal is a constant
// of the program, not a run-time operation: it leaves the fault location
// alone.
Real operator""_r(const char* decimal)
{
    constexpr int most_exact_digits = 12; // 10^12 < 2^40
    constexpr int most_exact_power = 17; // 5^17 < 2^40
    std::int64_t digits = 0;
    int significant = 0;
    int scale = 0;
    bool after_point = false;
    const char* cursor = decimal;
    for (; *cursor != '\0' && *cursor != 'e' && *cursor != 'E'; ++cursor) {
        if (*cursor == '.') {
            after_point = true;
        } else if (*cursor != '\'') {
            digits = digits * 10 + (*cursor - '0');
            significant += digits != 0 ? 1 : 0;
            scale -= after_point ? 1 : 0;
            if (significant > most_exact_digits) {
                std::abort();
            }
        }
    }
    if (*cursor != '\0') {
        scale += std::atoi(cursor + 1);
    }
    if (scale > most_exact_power || scale < -most_exact_power) {
        std::abort();
    }
    double power = 1.0;
    for (int place = 0; place < std::abs(scale); ++place) {
        power *= 10.0;
    }
    const auto mantissa = static_cast<double>(digits);
    return scale < 0 ? quotient(mantissa, power) : product(mantissa, power);
}

} // namespace literals

} // namespace lsq
