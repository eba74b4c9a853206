// The fit of the built-in table, stage by stage, against figures from an
// independent 40-bit computation in the method's order (hexadecimal, exact)
// and against the six-digit decimal figures of the printed method.
#include "model/model.hpp"
#include "solver/solver.hpp"
#include "state/state.hpp"
#include "support/exact_real.hpp"
#include "support/fit_state.hpp"
#include "support/six_digits.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lsq {
namespace {

using namespace state;
using testing::near_six_digits;

TEST(NormalEquations, MatchTheSumsOfTheTable)
{
    load_table();
    assemble_normal_equations();
    const double expected[3][3]
        = { { 5.0, 15.5, 0.523046 }, { 15.5, 58.05, 0.862011 }, { 0.523046, 0.862011, 0.128140 } };
    for (int r = 1; r <= 3; ++r) {
        for (int s = 1; s <= 3; ++s) {
            EXPECT_TRUE(near_six_digits(A[r][s], expected[r - 1][s - 1])) << "A[" << r << "," << s << "]";
            EXPECT_EQ(A[r][s], SA[r][s]) << "A holds the sums, not the products of point 5";
        }
    }
    EXPECT_TRUE(near_six_digits(B[1], 5.5));
    EXPECT_TRUE(near_six_digits(B[2], 23.05));
    EXPECT_TRUE(near_six_digits(B[3], 0.164572));
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(B[r], SB[r]);
    }
    // Every phi1 product is exactly 1.
    EXPECT_EQ(A[1][1].value(), 5.0);
}

TEST(NormalEquations, SymmetricEntriesAreEqualBitForBit)
{
    load_table();
    assemble_normal_equations();
    EXPECT_EQ(A[1][2].value(), A[2][1].value());
    EXPECT_EQ(A[1][3].value(), A[3][1].value());
    EXPECT_EQ(A[2][3].value(), A[3][2].value());
}

TEST(Elimination, GivesTheTriangularSystemAndTheLastMultiplier)
{
    load_table();
    assemble_normal_equations();
    const Real first_row[3] = { A[1][1], A[1][2], A[1][3] };
    const Real first_right_side = B[1];
    eliminate();
    EXPECT_EQ(n, 3);
    // Set to zero, not computed: exactly zero, without sign.
    for (const auto& [row, column] : { std::pair { 2, 1 }, { 3, 1 }, { 3, 2 } }) {
        EXPECT_EQ(A[row][column].value(), 0.0);
        EXPECT_FALSE(std::signbit(A[row][column].value()));
    }
    for (int column = 1; column <= 3; ++column) {
        EXPECT_EQ(A[1][column], first_row[column - 1]) << "row 1 never changes";
    }
    EXPECT_EQ(B[1], first_right_side);
    EXPECT_TRUE(near_six_digits(A[2][2], 10.0));
    EXPECT_TRUE(near_six_digits(A[2][3], -0.759432));
    EXPECT_EQ(A[3][3].value(), 0x1.020f8b69acp-6);
    EXPECT_TRUE(near_six_digits(B[2], 6.0));
    EXPECT_TRUE(near_six_digits(B[3], 0.0448808));
    EXPECT_TRUE(near_six_digits(m, -0.0759432));
}

TEST(BackSubstitution, GivesTheCoefficientsBitForBit)
{
    testing::run_fit_through_back_substitution();
    EXPECT_EQ(c[1].value(), -0x1.ba995f15f6p+0);
    EXPECT_EQ(c[2].value(), 0x1.a1fe91f7dp-1);
    EXPECT_EQ(c[3].value(), 0x1.6cba4a135ep+1);
    EXPECT_TRUE(near_six_digits(c[1], -1.72890));
    EXPECT_TRUE(near_six_digits(c[2], 0.816395));
    EXPECT_TRUE(near_six_digits(c[3], 2.84944));
}

TEST(Residual, IsTheSumOfTheSquaredDeviationsBitForBit)
{
    testing::run_whole_fit();
    EXPECT_EQ(dgi.value(), 0x1.8cfc3c78f4p-7);
    EXPECT_TRUE(near_six_digits(dgi, 0.0121150));
    // The last point's squared deviation, known to three digits.
    EXPECT_NEAR(term.value(), 0.00230, 0.000005);
}

// Every step of the residual against exact rational arithmetic rounded once
// to 40 bits, the model grouped as phi groups it; only the exponentials are
// the program's, which have tests of their own.
TEST(Residual, IsTheModelOfPhiRoundedOnceAtEveryStep)
{
    testing::run_fit_through_back_substitution();
    testing::ExactArithmetic exact;
    const auto rounded = [&exact](testing::Operation operation, double left, double right) {
        const testing::ExactResult result = exact.apply(operation, left, right);
        EXPECT_FALSE(result.overflow);
        return result.value;
    };
    using enum testing::Operation;
    double sum = 0.0;
    double last_term = 0.0;
    for (int point = 1; point <= 5; ++point) {
        const double exponential_term = rounded(multiply, exp(-x[point]).value(), c[3].value());
        const double linear_part
            = rounded(add, c[1].value(), rounded(multiply, x[point].value(), c[2].value()));
        const double model = rounded(add, linear_part, exponential_term);
        EXPECT_EQ(phi(x[point]).value(), model) << "phi(x[" << point << "])";
        const double deviation = rounded(subtract, y[point].value(), model);
        last_term = rounded(multiply, deviation, deviation);
        sum = rounded(add, sum, last_term);
    }
    compute_deviation();
    EXPECT_EQ(dgi.value(), sum);
    EXPECT_EQ(term.value(), last_term);
}

TEST(Residual, IsZeroWhenTheModelPassesThroughThePoints)
{
    load_table();
    c[1] = Real(1);
    c[2] = Real();
    c[3] = Real();
    for (int point = 1; point <= 5; ++point) {
        y[point] = Real(1);
    }
    compute_deviation();
    EXPECT_EQ(dgi.value(), 0.0);
}

} // namespace
} // namespace lsq
