// Real arithmetic on top of double. A double holds every Real exactly, and
// the error-free transformations below give the exact rest of each double
// operation, so the one rounding to 40 bits sees the exact result and never
// rounds twice.
#include "runtime/real.hpp"

#include "runtime/fault.hpp"

#include <cmath>
#include <cstdlib>

namespace lsq {
namespace {

constexpr double largest_real = 0x1.fffffffffep126; // (2 - 2^-39) * 2^126
constexpr double smallest_real = 0x1p-128;
// 127 * ln 2: no Real lies near enough to it for the last bit to matter.
constexpr double exponential_limit = 127.0 * 0.693147180559945309417;

// Rounds to 40 significant bits the exact value nearest + rest, where
// nearest is a double and rest at most half a unit in its last place.
// Off a midpoint of the 40-bit grid the rest cannot change the side; on one
// it decides, and only an exact midpoint goes to even.
double round_to_real(double nearest, double rest)
{
    if (nearest == 0.0) {
        return 0.0;
    }
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(nearest), &exponent);
    const double scaled = std::ldexp(mantissa, Real::significant_bits);
    double kept = std::floor(scaled);
    const double dropped = scaled - kept;
    const double rest_outward = nearest > 0.0 ? rest : -rest;
    bool up = false;
    if (dropped != 0.5) {
        up = dropped > 0.5;
    } else if (rest_outward != 0.0) {
        up = rest_outward > 0.0;
    } else {
        up = std::fmod(kept, 2.0) != 0.0;
    }
    if (up) {
        kept += 1.0;
    }
    return std::copysign(std::ldexp(kept, exponent - Real::significant_bits), nearest);
}

Real in_range(double rounded)
{
    const double magnitude = std::fabs(rounded);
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
    const double rest = std::fma(left, right, -nearest);
    return in_range(round_to_real(nearest, rest));
}

Real quotient(double dividend, double divisor)
{
    if (divisor == 0.0) {
        fatal_error(fault_division_by_zero);
    }
    const double nearest = dividend / divisor;
    // The remainder of the rounded quotient is exact; its sign over the
    // divisor's tells on which side of it the true quotient lies.
    const double remainder = std::fma(-nearest, divisor, dividend);
    return in_range(round_to_real(nearest, remainder / divisor));
}

} // namespace

Real::Real(std::int32_t value) : value_(static_cast<double>(value)) {}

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
    if (std::fabs(argument.value()) >= exponential_limit) {
        fatal_error(fault_overflow);
    }
    // The double exponential is within one of its own units, far below half
    // a unit of Real, so rounding it keeps the result within one unit.
    return in_range(round_to_real(std::exp(argument.value()), 0.0));
}

namespace {

std::int32_t to_int32(double whole)
{
    if (whole < -2147483648.0 || whole > 2147483647.0) {
        fatal_error(fault_integer_range);
    }
    return static_cast<std::int32_t>(whole);
}

} // namespace

std::int32_t trunc(Real value)
{
    location::count_operation();
    return to_int32(std::trunc(value.value()));
}

std::int32_t round(Real value)
{
    location::count_operation();
    return to_int32(std::round(value.value()));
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
    constexpr int most_exact_power = 17;  // 5^17 < 2^40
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
