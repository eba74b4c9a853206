// The report's fixed-point text of a Real: a table of cases, then agreement
// with an exact reference in rational arithmetic (GMP) on random Reals and on
// the Reals next to every power of ten, with every count of decimals.
#include "console/fixed_point.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace lsq {
namespace {

using namespace literals;

struct FixedPointCase {
    Real value;
    int decimals;
    const char* text;
};

TEST(FixedPointText, FormatsTheTableOfCases)
{
    const FixedPointCase cases[] = {
        { 1.1_r, 2, "1.10" },
        { 5.0_r, 2, "5.00" },
        { 9.999_r, 2, "10.00" }, // 9.99899999999615...: the third digit carries twice
        { 0.125_r, 2, "0.13" }, // exact, so the dropped 5 rounds up
        { -0.004_r, 2, "-0.00" },
        { -0.004_r, 3, "-0.004" },
        { -1.7289_r, 3, "-1.729" },
        // Zero has no sign, whatever the decimals.
        { 0.0_r, 0, "0" },
        { 0.0_r, 2, "0.00" },
        { 0.0_r, 11, "0.00000000000" },
        // No decimals: no point, halves up.
        { 2.5_r, 0, "3" },
        { 0.5_r, 0, "1" },
        { 0.4_r, 0, "0" },
        { -0.4_r, 0, "-0" },
        { -2.5_r, 0, "-3" },
        // The digits are those of the exact binary value: 0.995 is held as
        // 0.99499999999989..., which a 12-digit printout would show as 0.995.
        { 0.995_r, 2, "0.99" },
        { 0.995_r, 3, "0.995" },
        { 999.9996_r, 3, "1000.000" }, // 999.99959999974...: carry through every digit
        { 99.96_r, 1, "100.0" },
        { 99.96_r, 2, "99.96" },
        { 9.5_r, 0, "10" },
        // Values below the last place shown: only a first dropped digit of 5
        // or more right at the next place rounds up to one unit.
        { Real::from_exact(0x1p-7), 2, "0.01" }, // 0.0078125
        { Real::from_exact(0x1p-8), 2, "0.00" }, // 0.00390625
        { Real::from_exact(-0x1p-8), 2, "-0.00" },
        { Real::from_exact(0x1p-10), 3, "0.001" }, // 0.0009765625
        { Real::from_exact(0x1p-10), 2, "0.00" }, // its first digit lies two places down
        { Real::from_exact(0x1p-11), 3, "0.000" }, // 0.00048828125
        { 0.0098_r, 2, "0.01" },
        { 0.0098_r, 3, "0.010" },
        { Real::from_exact(0x1p-128), 11, "0.00000000000" },
        { Real::from_exact(-0x1p-128), 11, "-0.00000000000" },
        // At most 11 significant digits: the 12th place and below show 0.
        { 1.1_r, 11, "1.10000000000" },
        { Real::nearest(1.234567890123), 11, "1.23456789010" },
        { Real::nearest(1.234567890123), 10, "1.2345678901" },
        { 2.0_r / 3.0_r, 11, "0.66666666667" },
        { 1.0_r / 3.0_r, 11, "0.33333333333" },
        { 1234567890.12_r, 3, "1234567890.100" }, // 1234567890.119140625
        { 1234567890.96_r, 3, "1234567891.000" }, // 1234567890.9609375: carry at the 11th digit
        { Real::nearest(123456789012345.0), 2, "123456789010000.00" },
        // 1e30 is held as 999999999999534...: eleven 9s carry into a 1.
        { Real::nearest(1e30), 2, "1000000000000000000000000000000.00" },
        { Real::from_exact(0x1.fffffffffep126), 0, "170141183460000000000000000000000000000" },
        { Real::from_exact(-0x1.fffffffffep126), 1, "-170141183460000000000000000000000000000.0" },
        // Decimals outside 0..11.
        { 1.1_r, 15, "1.10000000000" },
        { 1.1_r, -3, "1" },
        { 0.1_r, 11, "0.10000000000" },
        { 0.1_r, 12, "0.10000000000" },
    };
    for (const FixedPointCase& fixture : cases) {
        EXPECT_EQ(fixed_point_text(fixture.value, fixture.decimals), fixture.text)
            << "value " << std::hexfloat << fixture.value.value() << " decimals " << fixture.decimals;
    }
}

// The same three steps, done literally on exact rationals with a map from
// the power of ten of each place to its digit.
class ReferenceFormatter {
public:
    ReferenceFormatter()
    {
        mpq_inits(magnitude_, power_, nullptr);
        mpz_inits(scaled_, nullptr);
    }
    ~ReferenceFormatter()
    {
        mpq_clears(magnitude_, power_, nullptr);
        mpz_clears(scaled_, nullptr);
    }
    ReferenceFormatter(const ReferenceFormatter&) = delete;
    ReferenceFormatter& operator=(const ReferenceFormatter&) = delete;

    std::string text(double value, int decimals)
    {
        decimals = std::clamp(decimals, 0, 11);
        std::map<int, int> digits; // power of ten -> digit; absent places are 0
        if (value != 0.0) {
            const std::map<int, int>& truncated = first_twelve_digits(value);
            const int exponent = truncated.rbegin()->first;
            // Step 2: keep places down to 10^-d, at most 11 digits from the
            // first; round on the first dropped place.
            const int lowest_kept = std::max(-decimals, exponent - 10);
            for (const auto& [place, digit] : truncated) {
                if (place >= lowest_kept) {
                    digits[place] = digit;
                }
            }
            const auto dropped = truncated.find(lowest_kept - 1);
            if (dropped != truncated.end() && dropped->second >= 5) {
                int place = lowest_kept;
                while (++digits[place] == 10) {
                    digits[place] = 0;
                    ++place;
                }
            }
        }
        // Step 3.
        std::string result = value < 0.0 ? "-" : "";
        const int top = digits.empty() ? 0 : std::max(digits.rbegin()->first, 0);
        bool started = false;
        for (int place = top; place >= 0; --place) {
            const int digit = digits.count(place) != 0 ? digits[place] : 0;
            if (digit != 0 || started || place == 0) {
                result += static_cast<char>('0' + digit);
                started = true;
            }
        }
        if (decimals > 0) {
            result += '.';
            for (int place = -1; place >= -decimals; --place) {
                result += static_cast<char>('0' + (digits.count(place) != 0 ? digits[place] : 0));
            }
        }
        return result;
    }

private:
    // Step 1: the exponent E with 10^E <= |v| < 10^(E+1), and the first 12
    // digits, floor(|v| * 10^(11-E)), by place. Kept for the last value, which
    // the tests format with every count of decimals.
    const std::map<int, int>& first_twelve_digits(double value)
    {
        if (value == last_value_) {
            return truncated_;
        }
        last_value_ = value;
        mpq_set_d(magnitude_, std::fabs(value));
        // A starting guess only; the comparisons decide.
        auto exponent = static_cast<int>(std::log10(std::fabs(value)));
        while (compare_with_power(exponent) < 0) {
            --exponent;
        }
        while (compare_with_power(exponent + 1) >= 0) {
            ++exponent;
        }
        set_power(11 - exponent);
        mpq_mul(power_, power_, magnitude_);
        mpz_fdiv_q(scaled_, mpq_numref(power_), mpq_denref(power_));
        const std::string leading = to_string(scaled_);
        EXPECT_EQ(leading.size(), 12u);
        truncated_.clear();
        for (std::size_t index = 0; index < leading.size(); ++index) {
            truncated_[exponent - static_cast<int>(index)] = leading[index] - '0';
        }
        return truncated_;
    }

    static std::string to_string(const mpz_t number)
    {
        std::string digits(mpz_sizeinbase(number, 10) + 2, '\0');
        mpz_get_str(digits.data(), 10, number);
        digits.resize(std::char_traits<char>::length(digits.c_str()));
        return digits;
    }

    void set_power(int exponent)
    {
        mpz_ui_pow_ui(scaled_, 10, static_cast<unsigned long>(std::abs(exponent)));
        mpq_set_z(power_, scaled_);
        if (exponent < 0) {
            mpq_inv(power_, power_);
        }
    }

    int compare_with_power(int exponent)
    {
        set_power(exponent);
        return mpq_cmp(magnitude_, power_);
    }

    mpq_t magnitude_;
    mpq_t power_;
    mpz_t scaled_;
    double last_value_ = 0.0;
    std::map<int, int> truncated_;
};

TEST(FixedPointText, ReferenceAgreesWithTheTable)
{
    ReferenceFormatter reference;
    EXPECT_EQ(reference.text((0.995_r).value(), 2), "0.99");
    EXPECT_EQ(reference.text((999.9996_r).value(), 3), "1000.000");
    EXPECT_EQ(reference.text(Real::nearest(1e30).value(), 2), "1000000000000000000000000000000.00");
    EXPECT_EQ(reference.text((-0.004_r).value(), 2), "-0.00");
    EXPECT_EQ(reference.text(0.0, 3), "0.000");
    EXPECT_EQ(reference.text(Real::nearest(1.234567890123).value(), 11), "1.23456789010");
}

// Random Reals of three kinds: full 40-bit mantissas over the whole range;
// the same near the places that decimals 0 to 11 show; and short dyadic
// fractions, whose decimal digits end in an exact 5 and so meet the halfway
// rule exactly.
TEST(FixedPointText, AgreesWithAnExactReferenceOnRandomReals)
{
    ReferenceFormatter reference;
    std::mt19937_64 generator(20240611);
    std::uniform_int_distribution<std::uint64_t> mantissa(
        std::uint64_t { 1 } << 39, (std::uint64_t { 1 } << 40) - 1);
    std::uniform_int_distribution<int> whole_range(-128, 126);
    std::uniform_int_distribution<int> printed_range(-45, 45);
    std::uniform_int_distribution<std::uint64_t> short_numerator(1, 1'000'000);
    std::uniform_int_distribution<int> short_shift(0, 24);
    int mismatches = 0;
    for (int trial = 0; trial < 6000 && mismatches < 10; ++trial) {
        double value = 0.0;
        switch (trial % 3) {
        case 0:
            value = std::ldexp(static_cast<double>(mantissa(generator)), whole_range(generator) - 39);
            break;
        case 1:
            value = std::ldexp(static_cast<double>(mantissa(generator)), printed_range(generator) - 39);
            break;
        default:
            value = std::ldexp(static_cast<double>(short_numerator(generator)), -short_shift(generator));
            break;
        }
        if ((trial / 3) % 2 == 1) {
            value = -value;
        }
        const Real real = Real::from_exact(value);
        for (int decimals = 0; decimals <= 11; ++decimals) {
            const std::string expected = reference.text(value, decimals);
            const std::string actual = fixed_point_text(real, decimals);
            if (actual != expected) {
                ++mismatches;
                ADD_FAILURE() << std::hexfloat << value << " decimals " << decimals << ": got " << actual
                              << ", expected " << expected;
            }
        }
    }
}

// The power of ten of the first digit is first guessed from the binary
// exponent and then corrected by the exact scaling; the guess misses only
// next to a power of ten, on either side. The Reals around every power of
// ten in the range take both corrections.
TEST(FixedPointText, AgreesWithTheReferenceNextToEveryPowerOfTen)
{
    ReferenceFormatter reference;
    int mismatches = 0;
    for (int exponent = -38; exponent <= 38 && mismatches < 10; ++exponent) {
        const double nearest = Real::nearest(std::pow(10.0, exponent)).value();
        int binary_exponent = 0;
        std::frexp(nearest, &binary_exponent);
        const double unit = std::ldexp(1.0, binary_exponent - 40);
        for (int step = -3; step <= 3; ++step) {
            const double value = nearest + step * unit;
            for (int decimals = 0; decimals <= 11; ++decimals) {
                const std::string expected = reference.text(value, decimals);
                const std::string actual = fixed_point_text(Real::from_exact(value), decimals);
                if (actual != expected) {
                    ++mismatches;
                    ADD_FAILURE() << std::hexfloat << value << " decimals " << decimals << ": got " << actual
                                  << ", expected " << expected;
                }
            }
        }
    }
}

} // namespace
} // namespace lsq
