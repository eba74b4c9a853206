// Real arithmetic on top of double. A double holds every Real exactly, and
// the error-free transformations below give the exact rest of each double
// operation, so the one rounding to 40 bits sees the exact result and never
// rounds twice.
#include "runtime/real.hpp"

#include "runtime/fault.hpp"

#include <array>
#include <bit>
#include <cstdlib>

namespace lsq {
namespace {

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

// A double as the sum of a high part of 26 significant bits and a low part
// of 26 and a sign (Veltkamp). The factor 2^27 + 1 overflows only beyond
// 2^996, far above any operand here (Reals stay below 2^127, quotients of
// them below 2^255).
struct Split {
    double high;
    double low;
};

Split split(double value)
{
    const double scaled = 134217729.0 * value;
    const double high = scaled - (scaled - value);
    return { high, value - high };
}

// Dekker's two-product: the rounding error of left * right, exactly, as
// long as no partial product falls below the normal doubles. Operands of
// at least 2^-255 in magnitude keep every partial product above 2^-620.
// Contraction is off, so each step is rounded as written.
double product_error(double left, double right, double nearest)
{
    const Split a = split(left);
    const Split b = split(right);
    return (((a.high * b.high - nearest) + a.high * b.low) + a.low * b.high) + a.low * b.low;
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

// The exponential in double-double arithmetic, within about 2^-70 of the
// exact value relative, then rounded to the nearest double: the same double
// a correctly rounded library exponential gives, but for arguments whose
// exponential lies within 2^-70 of a midpoint between doubles.
//
// x = (32 k + j) ln2/32 + r with |r| <= ln2/64, so that
// e^x = 2^k * 2^(j/32) * e^r, with 2^(j/32) from a table in two parts.
struct DoubleDouble {
    double high;
    double low;
};

// Fast two-sum, for |large| >= |small|.
DoubleDouble ordered_sum(double large, double small)
{
    const double high = large + small;
    return { high, small - (high - large) };
}

DoubleDouble exact_product(double left, double right)
{
    const double high = left * right;
    return { high, product_error(left, right, high) };
}

// 2^(j/32) for j = 0 .. 31: the nearest double and the nearest double to
// what it misses, from a 60-digit decimal computation.
constexpr std::array<DoubleDouble, 32> fractional_powers_of_two = { {
    { 0x1.0000000000000p+0, 0.0 },
    { 0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55 },
    { 0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54 },
    { 0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54 },
    { 0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55 },
    { 0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54 },
    { 0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54 },
    { 0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55 },
    { 0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55 },
    { 0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54 },
    { 0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55 },
    { 0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59 },
    { 0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56 },
    { 0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55 },
    { 0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54 },
    { 0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54 },
    { 0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54 },
    { 0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55 },
    { 0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55 },
    { 0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54 },
    { 0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54 },
    { 0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57 },
    { 0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56 },
    { 0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54 },
    { 0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54 },
    { 0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56 },
    { 0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55 },
    { 0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56 },
    { 0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55 },
    { 0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54 },
    { 0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54 },
    { 0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54 },
} };

// ln2/32 in three parts: 32 and 40 significant bits, so that their products
// with a multiple n (|n| <= 4064 < 2^12) are exact, and the rest.
constexpr double ln2_over_32_first = 0x1.62e42fee00000p-6;
constexpr double ln2_over_32_second = 0x1.a39ef35792000p-38;
constexpr double ln2_over_32_third = 0x1.c7673007e5ed6p-78;
constexpr double thirty_two_over_ln2 = 0x1.71547652b82fep+5;

double double_exponential(double x)
{
    const double scaled = x * thirty_two_over_ln2;
    // Nearest multiple; a miss by one at a half only widens r slightly.
    const int multiple = static_cast<int>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
    const auto n = static_cast<double>(multiple);

    // x - n * first is exact: for n != 0, |x| >= 2^-7 makes x a multiple of
    // 2^-46, as is n * first, and the difference, below 2^-6, has at most 40
    // significant bits.
    const double reduced = x - n * ln2_over_32_first;
    const DoubleDouble r = ordered_sum(reduced, -(n * ln2_over_32_second));
    const double r_low = r.low - n * ln2_over_32_third;

    // e^r - 1 = r + r^2/2 + tail: r and r^2 in two parts, the tail, below
    // 2.2e-7, in one.
    const double h = r.high;
    const double tail = h * h * h
        * (1.0 / 6
            + h * (1.0 / 24 + h * (1.0 / 120 + h * (1.0 / 720 + h * (1.0 / 5040 + h * (1.0 / 40320))))));
    const DoubleDouble square = exact_product(h, h);
    const DoubleDouble leading = ordered_sum(h, 0.5 * square.high);
    const double small = (h * r_low + 0.5 * square.low) + r_low;
    const double minus_one_low = leading.low + (tail + small);
    const double minus_one_high = leading.high;

    const DoubleDouble power = fractional_powers_of_two[static_cast<std::size_t>(multiple & 31)];
    const DoubleDouble times = exact_product(power.high, minus_one_high);
    const DoubleDouble high = ordered_sum(power.high, times.high);
    const double low = high.low
        + (times.low
            + (power.high * minus_one_low + (power.low + power.low * (minus_one_high + minus_one_low))));
    const double mantissa = high.high + low;

    // 2^k for k = floor(n / 32), here from -127 to 127, built from its bits;
    // the product is exact.
    const int k = multiple >> 5;
    const auto scale = std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
    return mantissa * scale;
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
