// How a program's run ended, against how it should have, for tests that
// hold its wait status (nothing when it did not end in time).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <sys/wait.h>

namespace lsq::testing {

inline ::testing::AssertionResult exited_with(std::optional<int> status, int code)
{
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == code) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure() << "expected exit status " << code << ", ";
    if (!status) {
        return failure << "the program did not end";
    }
    if (WIFSIGNALED(*status)) {
        return failure << "killed by signal " << WTERMSIG(*status);
    }
    return failure << "got " << WEXITSTATUS(*status);
}

inline ::testing::AssertionResult killed_by(std::optional<int> status, int signal_number)
{
    if (status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure() << "expected death by signal " << signal_number << ", ";
    if (!status) {
        return failure << "the program did not end";
    }
    if (WIFSIGNALED(*status)) {
        return failure << "killed by signal " << WTERMSIG(*status);
    }
    return failure << "exit status " << WEXITSTATUS(*status);
}

} // namespace lsq::testing
