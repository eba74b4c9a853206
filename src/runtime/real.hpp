// The program's one floating-point type: a binary number with 40 significant
// bits and magnitudes from 2^-128 to just under 2^127, zero without sign.
// Every +, -, * and / is rounded once, to nearest with ties to even, at
// exactly 40 bits; a result too small becomes zero, a result too large ends
// the run with fault 205 and a division by zero with fault 200.
#pragma once

#include <compare>
#include <cstdint>

namespace lsq {

// Signed 16-bit: loop indices, the system dimension, pixels, colours.
using Integer = std::int16_t;

class Real {
public:
    static constexpr int significant_bits = 40;

    constexpr Real() = default;
    // Every 32-bit integer fits in 40 bits, so the conversion is exact.
    explicit Real(std::int32_t value);

    // The Real that holds exactly this double; the double must already be a
    // Real (tests and reference values use it).
    static Real from_exact(double value);
    // The Real nearest to a double, rounded once; faults like arithmetic.
    static Real nearest(double value);

    // The exact value, which a double always holds.
    [[nodiscard]] constexpr double value() const { return value_; }

    friend Real operator+(Real left, Real right);
    friend Real operator-(Real left, Real right);
    friend Real operator*(Real left, Real right);
    friend Real operator/(Real left, Real right);
    // Negation is exact; zero stays unsigned.
    Real operator-() const;

    friend constexpr bool operator==(Real left, Real right) { return left.value_ == right.value_; }
    friend constexpr std::partial_ordering operator<=>(Real left, Real right)
    {
        return left.value_ <=> right.value_;
    }

private:
    double value_ = 0.0;
};

// The exponential of the Real type: within one unit in the last place, and
// fault 205 when the magnitude of the argument is 127 * ln 2 or more.
Real exp(Real argument);

// Conversions to a signed 32-bit integer; a value outside its range ends the
// run with fault 207.
std::int32_t trunc(Real value);
// Rounds halves away from zero.
std::int32_t round(Real value);
// An Integer keeps the low 16 bits of a 32-bit value.
constexpr Integer low_word(std::int32_t value)
{
    return static_cast<Integer>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
}

namespace literals {
// 1.1_r is the Real nearest to the decimal 1.1, not to the double 1.1.
Real operator""_r(const char* decimal);
} // namespace literals

} // namespace lsq
