// An exact reference for Real results: the rational result rounded to 40
// significant bits with ties to even, then checked against the range.
#pragma once

#include <gmp.h>

#include <cmath>
#include <cstdint>

namespace lsq::testing {

inline constexpr double largest_real = 0x1.fffffffffep126;
inline constexpr double smallest_real = 0x1p-128;

struct ExactResult {
    bool overflow = false;
    double value = 0.0; // the Real, exactly; +0 below the range
};

// The rational is rounded in place of a copy; callers pass a scratch value.
inline ExactResult round_exact(mpq_t rational)
{
    const int sign = mpq_sgn(rational);
    if (sign == 0) {
        return {};
    }
    mpq_abs(rational, rational);
    // The exponent e with 2^e <= |q| < 2^(e+1).
    long exponent = static_cast<long>(mpz_sizeinbase(mpq_numref(rational), 2))
        - static_cast<long>(mpz_sizeinbase(mpq_denref(rational), 2));
    mpq_t power;
    mpq_init(power);
    const auto set_power = [&](long bits) {
        mpq_set_ui(power, 1, 1);
        if (bits >= 0) {
            mpq_mul_2exp(power, power, static_cast<mp_bitcnt_t>(bits));
        } else {
            mpq_div_2exp(power, power, static_cast<mp_bitcnt_t>(-bits));
        }
    };
    for (;;) {
        set_power(exponent);
        if (mpq_cmp(rational, power) < 0) {
            --exponent;
            continue;
        }
        set_power(exponent + 1);
        if (mpq_cmp(rational, power) >= 0) {
            ++exponent;
            continue;
        }
        break;
    }
    // Scaled to [2^39, 2^40): the kept integer and what lies below it.
    set_power(39 - exponent);
    mpq_mul(rational, rational, power);
    mpz_t kept;
    mpz_init(kept);
    mpz_fdiv_q(kept, mpq_numref(rational), mpq_denref(rational));
    mpq_set_z(power, kept);
    mpq_sub(rational, rational, power);
    mpq_set_ui(power, 1, 2);
    const int against_half = mpq_cmp(rational, power);
    if (against_half > 0 || (against_half == 0 && mpz_odd_p(kept))) {
        mpz_add_ui(kept, kept, 1);
    }
    const double magnitude = std::ldexp(mpz_get_d(kept), static_cast<int>(exponent - 39));
    mpz_clear(kept);
    mpq_clear(power);
    if (magnitude > largest_real) {
        return { true, 0.0 };
    }
    if (magnitude < smallest_real) {
        return {};
    }
    return { false, sign < 0 ? -magnitude : magnitude };
}

// Whether a double is a Real: 40 significant bits at most, inside the range.
inline bool is_real(double value)
{
    if (value == 0.0) {
        return !std::signbit(value);
    }
    int exponent = 0;
    const double scaled = std::ldexp(std::frexp(std::fabs(value), &exponent), 40);
    return scaled == std::floor(scaled) && std::fabs(value) >= smallest_real
        && std::fabs(value) <= largest_real;
}

// The unit in the last place of a Real of this magnitude.
inline double unit_in_last_place(double value)
{
    int exponent = 0;
    std::frexp(value, &exponent);
    return std::ldexp(1.0, exponent - 40);
}

enum class Operation { add, subtract, multiply, divide };

// Exact rational arithmetic on two Reals, the result rounded once.
class ExactArithmetic {
public:
    ExactArithmetic() { mpq_inits(left_, right_, nullptr); }
    ~ExactArithmetic() { mpq_clears(left_, right_, nullptr); }
    ExactArithmetic(const ExactArithmetic&) = delete;
    ExactArithmetic& operator=(const ExactArithmetic&) = delete;

    ExactResult apply(Operation operation, double left, double right)
    {
        mpq_set_d(left_, left);
        mpq_set_d(right_, right);
        switch (operation) {
        case Operation::add:
            mpq_add(left_, left_, right_);
            break;
        case Operation::subtract:
            mpq_sub(left_, left_, right_);
            break;
        case Operation::multiply:
            mpq_mul(left_, left_, right_);
            break;
        case Operation::divide:
            mpq_div(left_, left_, right_);
            break;
        }
        return round_exact(left_);
    }

private:
    mpq_t left_;
    mpq_t right_;
};

} // namespace lsq::testing
