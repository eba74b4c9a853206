// Names for the cases of parameterised tests. A case says what it is in a
// field `name`; that name, not the case's bytes, then stands for it in the
// test's name and where gtest reports a failure.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace lsq::testing {

// A case with a field `name` shows its name where gtest prints the
// parameter ("where GetParam() = ..."), not its bytes: gtest finds this
// printer by the case's namespace and prefers it, being constrained, to its
// own byte dump. A case declared in another namespace brings it there with
// `using ::lsq::testing::PrintTo;`.
template <typename Case>
requires requires(const Case& named)
{
    std::string_view(named.name);
}
void PrintTo(const Case& named, std::ostream* out)
{
    *out << named.name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P, for any case with a
// field `name`:
//   INSTANTIATE_TEST_SUITE_P(Keys, FirstWait, ::testing::ValuesIn(cases), case_name);
// A test name holds only letters, digits and _; any other byte becomes _,
// so that a name may be written as words.
struct CaseName {
    template <typename Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        std::string name(info.param.name);
        for (char& byte : name) {
            const bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
            const bool digit = byte >= '0' && byte <= '9';
            if (!letter && !digit) {
                byte = '_';
            }
        }
        return name;
    }
};

inline constexpr CaseName case_name;

} // namespace lsq::testing
