// Error-free transformations of doubles: the exact rounding error of an
// operation, as a second double, so that Real arithmetic and the exponential
// see exact results. Contraction is off, so each step rounds as written.
#pragma once

namespace lsq::error_free {

// A double as the sum of a high part of 26 significant bits and a low part
// of 26 and a sign (Veltkamp). The factor 2^27 + 1 overflows only beyond
// 2^996, far above any operand here (Reals stay below 2^127, quotients of
// them below 2^255).
struct Split {
    double high;
    double low;
};

inline Split split(double value)
{
    const double scaled = 134217729.0 * value;
    const double high = scaled - (scaled - value);
    return { high, value - high };
}

// Dekker's two-product: the rounding error of left * right, exactly, as
// long as no partial product falls below the normal doubles. Operands of
// at least 2^-255 in magnitude keep every partial product above 2^-620.
// Contraction is off, so each step is rounded as written.
inline double product_error(double left, double right, double nearest)
{
    const Split a = split(left);
    const Split b = split(right);
    return (((a.high * b.high - nearest) + a.high * b.low) + a.low * b.high) + a.low * b.low;
}

} // namespace lsq::error_free
