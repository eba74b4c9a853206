// The model's faults end the run with their code, seen from a death test's
// child process.
#include "model/model.hpp"
#include "runtime/fault.hpp"

#include <gtest/gtest.h>

namespace lsq {
namespace {

TEST(Basis, Phi3FaultsForALargeArgumentOfEitherSign)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(phi3(Real(89)), ::testing::ExitedWithCode(fault_overflow), "");
    EXPECT_EXIT(phi3(Real(-89)), ::testing::ExitedWithCode(fault_overflow), "");
    EXPECT_GT(phi3(Real(88)).value(), 0.0);
    EXPECT_GT(phi3(Real(-88)).value(), 1e38);
}

} // namespace
} // namespace lsq
