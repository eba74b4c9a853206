// The Real type's faults end the run: each is seen from outside a child
// process, by its exit status and the report on its standard output.
#include "runtime/fault.hpp"
#include "runtime/real.hpp"
#include "support/child_process.hpp"
#include "support/exact_real.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace lsq {
namespace {

using testing::largest_real;

// The Real just above 127 ln 2 = 88.0296919311130542959..., the first whose
// exponential is beyond the range.
constexpr double above_exponential_limit = 0x1.601e678fc6p+6;

// The operation is the first of its step, so the report names it as 0001.
void expect_fault(const std::function<void()>& operation, int code, const std::string& description)
{
    // The operation runs in a child process because a fault ends the process it occurs in. The
    // parent only compares the exit status and the output bytes.
    const auto outcome = testing::run_in_child([&] {
        // Entering a step sets the operation count back to zero, so the faulting operation must be
        // the only counted one in the callable. Building operands with from_exact or from an int,
        // and negating them, adds nothing to the count.
        location::enter_step(1);
        operation();
    });
    EXPECT_TRUE(outcome.exited) << description;
    EXPECT_EQ(outcome.exit_code, code) << description;
    // The code is printed in decimal, the step and operation as four hex digits. The whole output
    // is compared, so any extra byte fails the test too.
    EXPECT_EQ(outcome.standard_output, "Runtime error " + std::to_string(code) + " at 0001:0001.\r\n")
        << description;
}

TEST(RealRange, OverflowAndDivisionByZeroEndTheRun)
{
    const Real largest = Real::from_exact(largest_real);
    // The largest Real is 2^127 - 2^87 and its unit is 2^87. Adding 2^86 gives 2^127 - 2^86,
    // half-way to 2^127, and the tie goes to the even mantissa, which is 2^127 and out of range.
    const Real half_unit_of_largest = Real::from_exact(0x1p86);
    struct FaultCase {
        const char* description;
        std::function<void()> operation;
        int code;
    };
    // A zero divisor gives 200 whatever the dividend, even for 0 / 0, while a result too large
    // gives 205 for either sign.
    const FaultCase cases[] = {
        { "largest + half a unit, a tie rounded up to 2^127", [=] { (void)(largest + half_unit_of_largest); },
            205 },
        { "-largest - half a unit", [=] { (void)(-largest - half_unit_of_largest); }, 205 },
        { "2^126 * 2", [] { (void)(Real::from_exact(0x1p126) * Real(2)); }, 205 },
        { "-2^126 * 2", [] { (void)(Real::from_exact(-0x1p126) * Real(2)); }, 205 },
        { "(2^41 - 1) * 2^86, a tie at the top",
            [] {
                (void)(Real::from_exact(std::ldexp(13367.0, 43))
                    * Real::from_exact(std::ldexp(164511353.0, 43)));
            },
            205 },
        { "2^100 / 2^-100", [] { (void)(Real::from_exact(0x1p100) / Real::from_exact(0x1p-100)); }, 205 },
        { "largest + largest", [=] { (void)(largest + largest); }, 205 },
        { "1 / 0", [] { (void)(Real(1) / Real(0)); }, 200 },
        { "0 / 0", [] { (void)(Real(0) / Real(0)); }, 200 },
        { "-largest / 0", [=] { (void)(-largest / Real(0)); }, 200 },
    };
    for (const FaultCase& fixture : cases) {
        expect_fault(fixture.operation, fixture.code, fixture.description);
    }
}

TEST(RealExponential, FaultsFromTheLimitOnForBothSigns)
{
    // Large negative arguments fault as well: exp(-100) is about 3.7e-44, below 2^-128, yet it
    // ends the run where a product that small would become zero.
    for (const double argument :
        { above_exponential_limit, -above_exponential_limit, 100.0, -100.0, 0x1p100, -0x1p100 }) {
        expect_fault([argument] { (void)exp(Real::from_exact(argument)); }, 205,
            "exp(" + std::to_string(argument) + ")");
    }
}

TEST(RealConversion, FaultsOutsideTheSigned32BitRange)
{
    // Halves round away from zero, so this becomes 2^31, one more than the largest 32-bit value;
    // the next case becomes -2^31 - 1.
    expect_fault([] { (void)round(Real::from_exact(2147483647.5)); }, 207, "round(2^31 - 0.5)");
    expect_fault([] { (void)round(Real::from_exact(-2147483648.5)); }, 207, "round(-2^31 - 0.5)");
    // Truncation drops the fraction before the range matters, so its first failing values are
    // whole numbers: 2^31 above and -2^31 - 1 below.
    expect_fault([] { (void)trunc(Real::from_exact(2147483648.0)); }, 207, "trunc(2^31)");
    expect_fault([] { (void)trunc(Real::from_exact(-2147483649.0)); }, 207, "trunc(-2^31 - 1)");
    expect_fault([] { (void)trunc(Real::from_exact(largest_real)); }, 207, "trunc(largest)");
    expect_fault([] { (void)round(Real::from_exact(-1e30)); }, 207, "round(-1e30)");
}

} // namespace
} // namespace lsq
