// The two options every command-line user expects, and every other argument
// left alone: --help and --version answer on standard output without
// touching the terminal; anything else runs the program as without arguments.
#include "support/case_name.hpp"
#include "support/exit_status.hpp"
#include "support/pty_session.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lsq::testing {
namespace {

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
    const std::string without = report_of({});
    ASSERT_NE(without, "no report");
    EXPECT_EQ(visible(report_of({ "--verbose", "file.txt", "-h" })), visible(without));
}

} // namespace
} // namespace lsq::testing
