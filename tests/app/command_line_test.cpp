// The two options every command-line user expects, and every other argument
// left alone: --help and --version answer on standard output without
// touching the terminal; anything else runs the program as without arguments.
#include "support/case_name.hpp"
#include "support/exit_status.hpp"
#include "support/pty_session.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace lsq::testing {
namespace {

// Runs the built program with chosen arguments and checks its exit status and what it wrote. Most
// tests go through PtySession, which keeps the terminal's screen apart from a piped standard
// output, so that an answer on the wrong one shows. The test of a full pipe forks and executes the
// program itself, because it has to prepare the very pipe that becomes standard output. The last
// test compares two whole reports instead of fixed text.
struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string first_line;
    std::string also_says;
};

class Option : public ::testing::TestWithParam<OptionCase> { };

TEST_P(Option, AnswersOnStandardOutputAndLeavesTheTerminalAlone)
{
    SessionSetup setup;
    setup.environment = environment_without_display({ "LC_ALL=C" });
    setup.output = Stream::pipe;
    setup.arguments = GetParam().arguments;
    PtySession session(setup);
    EXPECT_TRUE(exited_with(session.wait_for_exit(), 0));
    const std::string& output = session.output();
    // The line end is part of the comparison. Output without one makes find return npos, and npos
    // + 1 wraps to 0, so an empty string is compared and the check fails.
    EXPECT_EQ(output.substr(0, output.find('\n') + 1), GetParam().first_line);
    EXPECT_NE(output.find(GetParam().also_says), std::string::npos) << output;
    EXPECT_EQ(visible(session.screen()), "");
    EXPECT_EQ(describe_mode_difference(session.initial_mode(), session.terminal_mode()), "");
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Option,
    ::testing::Values(
        OptionCase { "help", { "--help" }, "Usage: lsqplot [--help | --version]\n", "lsqplot(1)" },
        OptionCase { "version", { "--version" }, "lsqplot " LSQ_VERSION "\n", "MIT licence" },
        OptionCase { "help_after_another_argument", { "-x", "--help" },
            "Usage: lsqplot [--help | --version]\n", "255  Ctrl-C" }),
    case_name);

TEST(CommandLine, AnAnswerThatCannotBeWrittenFailsWith101)
{
    SessionSetup setup;
    setup.environment = environment_without_display({ "LC_ALL=C" });
    setup.output = Stream::broken;
    setup.arguments = { "--help" };
    PtySession session(setup);
    EXPECT_TRUE(exited_with(session.wait_for_exit(), 101));
}

// A standard output shared with a non-blocking reader (a pipe an event loop
// made non-blocking, say) that is full for a moment: the answer waits for
// room as a blocking write would, and comes out whole.
TEST(CommandLine, AnAnswerWaitsForRoomInANonBlockingOutput)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    const std::string filler(4096, '.');
    std::size_t filled = 0;
    for (;;) {
        const ssize_t written = ::write(ends[1], filler.data(), filler.size());
        if (written < 0) {
            ASSERT_EQ(errno, EAGAIN);
            break;
        }
        filled += static_cast<std::size_t>(written);
    }

    SessionSetup setup;
    setup.environment = environment_without_display({ "LC_ALL=C" });
    setup.output = Stream::given;
    setup.given[1] = ends[1];
    setup.arguments = { "--help" };
    PtySession session(setup);
    ::close(ends[1]);

    // Nothing is read for a while: a program that gives up on the full
    // pipe has ended by then.
    std::optional<int> status = session.wait_for_exit(1s);
    std::string output;
    char bytes[65536];
    for (;;) {
        const ssize_t count = ::read(ends[0], bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        output.append(bytes, static_cast<std::size_t>(count));
    }
    ::close(ends[0]);
    if (!status) {
        status = session.wait_for_exit();
    }
    EXPECT_TRUE(exited_with(status, 0));
    ASSERT_GE(output.size(), filled);
    const std::string answer = output.substr(filled);
    EXPECT_TRUE(answer.starts_with("Usage: lsqplot [--help | --version]\n")) << answer;
    EXPECT_TRUE(answer.ends_with("See lsqplot(1).\n")) << answer;
}

TEST(CommandLine, AnyOtherArgumentRunsTheProgramAsWithout)
{
    const auto report_of = [](const std::vector<std::string>& arguments) {
        SessionSetup setup;
        setup.environment = environment_without_display({ "LC_ALL=C.UTF-8" });
        setup.arguments = arguments;
        PtySession session(setup);
        const auto report = session.read_through("dgi = 0.012");
        return report.value_or("no report");
    };
    // Without this check, two runs that both failed to report would compare equal and pass.
    const std::string without = report_of({});
    ASSERT_NE(without, "no report");
    EXPECT_EQ(visible(report_of({ "--verbose", "file.txt", "-h" })), visible(without));
}

} // namespace
} // namespace lsq::testing
