// The text is made in three stages:
//   1. the first 12 significant decimal digits of |value|, truncated, and the
//      power of ten of the first of them, taken from the exact binary value;
//   2. rounding half up to the place 10^-decimals, keeping at most 11
//      significant digits;
//   3. sign, integer digits ("0" below 1), point and exactly `decimals`
//      fraction digits, zeros where no digit was kept.
#include "console/fixed_point.hpp"

#include <array>
#include <bit>
#include <cstdint>

namespace lsq {
namespace {

constexpr int most_decimals = 11;
constexpr int truncated_digits = 12;
constexpr int most_kept_digits = 11;

constexpr std::uint64_t power_of_ten(int exponent)
{
    std::uint64_t power = 1;
    for (int place = 0; place < exponent; ++place) {
        power *= 10;
    }
    return power;
}

// An unsigned integer of 256 bits, enough for a 40-bit mantissa times 10^51
// (the scaling of the smallest Real) or for the largest Real times 10.
class WideInteger {
public:
    explicit WideInteger(std::uint64_t value)
    {
        limbs_[0] = static_cast<std::uint32_t>(value);
        limbs_[1] = static_cast<std::uint32_t>(value >> 32);
    }

    void multiply(std::uint32_t factor)
    {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = std::uint64_t { limb } * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
    }

    // Rounds toward zero.
    void divide(std::uint32_t divisor)
    {
        std::uint64_t remainder = 0;
        for (std::size_t index = limbs_.size(); index-- > 0;) {
            const std::uint64_t dividend = (remainder << 32) | limbs_[index];
            limbs_[index] = static_cast<std::uint32_t>(dividend / divisor);
            remainder = dividend % divisor;
        }
    }

    void shift_left(int bits)
    {
        for (; bits >= 32; bits -= 32) {
            for (std::size_t index = limbs_.size() - 1; index > 0; --index) {
                limbs_[index] = limbs_[index - 1];
            }
            limbs_[0] = 0;
        }
        if (bits > 0) {
            for (std::size_t index = limbs_.size() - 1; index > 0; --index) {
                limbs_[index] = (limbs_[index] << bits) | (limbs_[index - 1] >> (32 - bits));
            }
            limbs_[0] <<= bits;
        }
    }

    // Rounds toward zero.
    void shift_right(int bits)
    {
        for (; bits >= 32; bits -= 32) {
            for (std::size_t index = 0; index + 1 < limbs_.size(); ++index) {
                limbs_[index] = limbs_[index + 1];
            }
            limbs_.back() = 0;
        }
        if (bits > 0) {
            for (std::size_t index = 0; index + 1 < limbs_.size(); ++index) {
                limbs_[index] = (limbs_[index] >> bits) | (limbs_[index + 1] << (32 - bits));
            }
            limbs_.back() >>= bits;
        }
    }

    // The value if it is below 2^64, otherwise 2^64 - 1.
    [[nodiscard]] std::uint64_t saturated() const
    {
        for (std::size_t index = 2; index < limbs_.size(); ++index) {
            if (limbs_[index] != 0) {
                return UINT64_MAX;
            }
        }
        return (std::uint64_t { limbs_[1] } << 32) | limbs_[0];
    }

private:
    std::array<std::uint32_t, 8> limbs_ {};
};

// floor(mantissa * 2^binary_exponent * 10^decimal_exponent), saturated at
// 2^64 - 1. Dividing in stages truncates the same as dividing once.
std::uint64_t scaled_down(std::uint64_t mantissa, int binary_exponent, int decimal_exponent)
{
    WideInteger scaled(mantissa);
    if (binary_exponent > 0) {
        scaled.shift_left(binary_exponent);
    }
    constexpr int chunk = 9;
    constexpr auto chunk_power = static_cast<std::uint32_t>(power_of_ten(chunk));
    for (int places = decimal_exponent; places > 0; places -= chunk) {
        scaled.multiply(places >= chunk ? chunk_power : static_cast<std::uint32_t>(power_of_ten(places)));
    }
    for (int places = -decimal_exponent; places > 0; places -= chunk) {
        scaled.divide(places >= chunk ? chunk_power : static_cast<std::uint32_t>(power_of_ten(places)));
    }
    if (binary_exponent < 0) {
        scaled.shift_right(-binary_exponent);
    }
    return scaled.saturated();
}

struct LeadingDigits {
    std::uint64_t digits; // 12 digits, from 10^11 to 10^12 - 1
    int exponent; // the power of ten of the first digit
};

LeadingDigits leading_digits(double magnitude)
{
    // A Real has 40 significant bits: the double's hidden bit and the top
    // 39 of its fraction form the mantissa, an exact integer.
    constexpr int fraction_bits = 52;
    constexpr int exponent_bias = 1023;
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const auto biased_exponent = static_cast<int>(bits >> fraction_bits);
    const std::uint64_t fraction = bits & ((std::uint64_t { 1 } << fraction_bits) - 1);
    const std::uint64_t mantissa = ((std::uint64_t { 1 } << fraction_bits) | fraction)
        >> (fraction_bits - (Real::significant_bits - 1));
    // magnitude = mantissa * 2^binary_exponent, with 2^39 <= mantissa < 2^40.
    const int power_of_two = biased_exponent - exponent_bias;
    const int binary_exponent = power_of_two - (Real::significant_bits - 1);

    // A guess at floor(log10(magnitude)) from log2(magnitude), taken as the
    // power of two plus the first 16 fraction bits with a quadratic
    // correction, times log10(2) in 16-bit fixed point. It can miss by one
    // next to a power of ten; the exact scaling below shows it and corrects
    // the guess.
    const auto top = static_cast<std::int64_t>(fraction >> (fraction_bits - 16)); // f * 2^16
    // log2(1 + f) ~ f + 0.3466 f (1 - f), within 0.01.
    const std::int64_t log2_fraction
        = top + ((top * ((std::int64_t { 1 } << 16) - top)) >> 16) * 22713 / 65536;
    const std::int64_t log2_fixed = std::int64_t { power_of_two } * 65536 + log2_fraction;
    constexpr std::int64_t log10_of_2 = 19728; // log10(2) * 2^16
    int exponent = static_cast<int>((log2_fixed * log10_of_2) >> 32);
    constexpr std::uint64_t lowest = power_of_ten(truncated_digits - 1);
    constexpr std::uint64_t beyond = power_of_ten(truncated_digits);
    for (;;) {
        const std::uint64_t digits = scaled_down(mantissa, binary_exponent, truncated_digits - 1 - exponent);
        if (digits >= beyond) {
            ++exponent;
        } else if (digits < lowest) {
            --exponent;
        } else {
            return { digits, exponent };
        }
    }
}

} // namespace

std::string fixed_point_text(Real value, int decimals)
{
    decimals = decimals < 0 ? 0 : (decimals > most_decimals ? most_decimals : decimals);

    // The kept digits as one integer and the power of ten of its last digit.
    std::uint64_t kept = 0;
    int last_place = -decimals;
    if (value.value() != 0.0) {
        const LeadingDigits leading = leading_digits(value.value() < 0.0 ? -value.value() : value.value());
        const int wanted = leading.exponent + decimals + 1;
        const int count = wanted < most_kept_digits ? wanted : most_kept_digits;
        int first_dropped = 0;
        if (count > 0) {
            kept = leading.digits / power_of_ten(truncated_digits - count);
            first_dropped
                = static_cast<int>(leading.digits / power_of_ten(truncated_digits - 1 - count) % 10);
        } else if (count == 0) {
            first_dropped = static_cast<int>(leading.digits / power_of_ten(truncated_digits - 1));
        }
        // A carry out of the first digit makes kept a power of ten: the 1
        // one place higher, with the rest zeros.
        if (first_dropped >= 5) {
            ++kept;
        }
        last_place = leading.exponent - count + 1;
    }

    // Digits of kept, least significant first, then written out reversed.
    std::array<char, 24> reversed {};
    std::size_t length = 0;
    do {
        reversed[length++] = static_cast<char>('0' + kept % 10);
        kept /= 10;
    } while (kept != 0);
    // Places below the last kept digit down to 10^-decimals show 0; a kept
    // integer with fraction digits needs at least one integer digit.
    const int fraction_from_kept = last_place < 0 ? -last_place : 0;
    while (length < static_cast<std::size_t>(fraction_from_kept) + 1) {
        reversed[length++] = '0';
    }

    std::array<char, 64> text {};
    std::size_t end = 0;
    if (value.value() < 0.0) {
        text[end++] = '-';
    }
    const std::size_t integer_length = length - static_cast<std::size_t>(fraction_from_kept);
    for (std::size_t index = 0; index < integer_length; ++index) {
        text[end++] = reversed[length - 1 - index];
    }
    for (int place = 0; place < last_place; ++place) {
        text[end++] = '0';
    }
    if (decimals > 0) {
        text[end++] = '.';
        for (auto index = static_cast<std::size_t>(fraction_from_kept); index-- > 0;) {
            text[end++] = reversed[index];
        }
        for (int place = fraction_from_kept; place < decimals; ++place) {
            text[end++] = '0';
        }
    }
    return { text.data(), end };
}

} // namespace lsq
