// A fault names the step of the run sequence it happened in and the
// operation within that step.
#include "app/run.hpp"
#include "model/model.hpp"
#include "solver/solver.hpp"
#include "state/state.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

namespace lsq {
namespace {

using namespace state;

TEST(FaultLocation, NamesTheStepAndTheOperationWithinIt)
{
    struct Case {
        const char* what;
        void (*make_faulty)();
        std::uint16_t step;
        void (*run)();
        const char* report;
    };
    const Case cases[] = {
        { "zero first pivot: the first operation of elimination", [] { A[1][1] = Real(); }, 6, eliminate,
            "Runtime error 200 at 0006:0001.\r\n" },
        // Rows 2 and 3 take seven operations each (the multiplier, two
        // updates of A and one of B, two operations apiece), so the second
        // pivot's quotient is the fifteenth.
        { "second pivot zero: row 2 a multiple of row 1",
            [] {
                for (int column = 1; column <= 3; ++column) {
                    A[2][column] = A[1][column] * Real(2);
                }
            },
            6, eliminate, "Runtime error 200 at 0006:000F.\r\n" },
        { "zero last diagonal entry: the first quotient of back substitution",
            [] {
                eliminate();
                A[3][3] = Real();
            },
            8, back_substitute, "Runtime error 200 at 0008:0001.\r\n" },
        // The exponential term, the linear part (two), the model value, the
        // deviation, then its square overflows: the seventh operation.
        { "overflow in the first squared deviation",
            [] {
                eliminate();
                back_substitute();
                c[3] = Real::from_exact(0x1p126);
            },
            10, compute_deviation, "Runtime error 205 at 000A:0007.\r\n" },
    };
    for (const Case& fault : cases) {
        const auto outcome = testing::run_in_child([&] {
            load_table();
            assemble_normal_equations();
            fault.make_faulty();
            run_step(fault.step, fault.run);
        });
        EXPECT_EQ(outcome.standard_output, fault.report) << fault.what;
        EXPECT_TRUE(outcome.exited) << fault.what;
    }
}

} // namespace
} // namespace lsq
