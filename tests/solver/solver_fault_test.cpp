// The solver's faults, each seen from a death test's child process.
#include "model/model.hpp"
#include "runtime/fault.hpp"
#include "solver/solver.hpp"
#include "state/state.hpp"
#include "support/fit_state.hpp"

#include <gtest/gtest.h>

namespace lsq {
namespace {

using namespace state;

// Faults end the run at once with their code; the state is made faulty by
// hand, the data table stays as it is.
class SolverFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        load_table();
        assemble_normal_equations();
    }
};

TEST_F(SolverFaults, AZeroPivotIsADivisionByZero)
{
    A[1][1] = Real();
    EXPECT_EXIT(eliminate(), ::testing::ExitedWithCode(fault_division_by_zero), "");
}

TEST_F(SolverFaults, APivotThatBecomesZeroIsNotAvoidedByReordering)
{
    // Row 2 a multiple of row 1: the second pivot comes out exactly zero.
    for (int column = 1; column <= 3; ++column) {
        A[2][column] = A[1][column] * Real(2);
    }
    EXPECT_EXIT(eliminate(), ::testing::ExitedWithCode(fault_division_by_zero), "");
}

TEST_F(SolverFaults, AZeroDiagonalEntryStopsBackSubstitution)
{
    eliminate();
    for (const int diagonal : { 3, 2, 1 }) {
        const Real kept = A[diagonal][diagonal];
        A[diagonal][diagonal] = Real();
        EXPECT_EXIT(back_substitute(), ::testing::ExitedWithCode(fault_division_by_zero), "")
            << "A[" << diagonal << "," << diagonal << "]";
        A[diagonal][diagonal] = kept;
    }
}

TEST_F(SolverFaults, AMultiplierBeyondTheRangeIsAnOverflow)
{
    A[1][1] = Real::from_exact(0x1p-100);
    A[2][1] = Real::from_exact(0x1p100);
    EXPECT_EXIT(eliminate(), ::testing::ExitedWithCode(fault_overflow), "");
}

TEST_F(SolverFaults, AnOverflowingSumStopsTheNormalEquations)
{
    x[3] = Real::from_exact(0x1p64);
    EXPECT_EXIT(assemble_normal_equations(), ::testing::ExitedWithCode(fault_overflow), "");
}

TEST_F(SolverFaults, TheExponentialOfAFarAbscissaStopsTheResidual)
{
    testing::run_fit_through_back_substitution();
    x[5] = Real(-89);
    EXPECT_EXIT(compute_deviation(), ::testing::ExitedWithCode(fault_overflow), "");
}

} // namespace
} // namespace lsq
