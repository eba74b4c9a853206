// The exponential by argument reduction: x less a multiple n of ln2/32 leaves
// a small r, e^r - 1 comes from a short series in double-double arithmetic,
// and 2^(n/32) from a table and a power of two.
#include "runtime/exponential.hpp"

#include "runtime/error_free.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace lsq {
namespace {

using error_free::product_error;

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

} // namespace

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

} // namespace lsq
