// A terminal that answers the plot's questions only after the program has
// given up waiting, as over a slow link: the replies must not reach the
// shell's input once the program has ended, while keys typed after them
// must.
#include "support/case_name.hpp"
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;

// What a kitty terminal answers to the capability request.
const std::string late_replies = "\x1b_Gi=7311;OK\x1b\\\x1b[>1;4000;29c\x1b[?62;22c";

struct LateReplyCase {
    std::string name;
    // Typed once the replies are in, for the shell.
    std::string typed_after;
};

class LateReplies : public ::testing::TestWithParam<LateReplyCase> { };

TEST_P(LateReplies, AreReadBeforeTheTerminalIsGivenBack)
{
    PtySession session(at_terminal());
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    session.type("\r");
    // No display: the plot asks the terminal whether it shows images.
    ASSERT_TRUE(session.read_through("\x1b[c", *wait)) << visible(session.screen().substr(*wait));
    // Later than the program waits for an answer.
    std::this_thread::sleep_for(900ms);
    session.type(late_replies + GetParam().typed_after);

    EXPECT_TRUE(exited_with(session.wait_for_exit(), 1)) << visible(session.screen().substr(*wait));
    EXPECT_EQ(describe_mode_difference(session.initial_mode(), session.terminal_mode()), "");
    EXPECT_EQ(visible(session.unread_input()), visible(GetParam().typed_after));
}

INSTANTIATE_TEST_SUITE_P(Terminals, LateReplies,
    ::testing::Values(LateReplyCase { "RepliesOnly", "" }, LateReplyCase { "KeysTypedAfterThem", "ls\n" }),
    case_name);

} // namespace
} // namespace lsq::testing
