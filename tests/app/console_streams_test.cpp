// Where the console reads and writes: the controlling terminal, whatever the
// standard streams are redirected to, and the standard streams, without a
// single control sequence, when there is no terminal at all.
#include "support/case_name.hpp"
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"

#include "runtime/fault.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

namespace lsq::testing {
namespace {

// Standard output carries nothing but a fatal error line; the only one a
// normal run may end with is the graphics failure.
::testing::AssertionResult holds_no_report(std::string_view output)
{
    std::string_view line = output;
    while (line.ends_with('\n') || line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (output.empty() || line == graphics_failure) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "standard output holds:\n" << visible(output);
}

struct RedirectionCase {
    std::string name;
    Stream input;
    Stream output;
    const char* input_text;
};

class RedirectedStreams : public ::testing::TestWithParam<RedirectionCase> { };

TEST_P(RedirectedStreams, ChangeNeitherTheReportNorTheWaits)
{
    const RedirectionCase& row = GetParam();
    SessionSetup setup = at_terminal();
    setup.input = row.input;
    setup.output = row.output;
    setup.input_text = row.input_text;
    PtySession session(setup);

    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    EXPECT_EQ(shown_after_clearing(session, *wait), golden_report());

    // The wait reads the terminal: it echoes there and is still waiting,
    // whatever standard input held.
    session.type("k");
    EXPECT_EQ(session.read_through("k", *wait), "k");
    session.type("\r");
    EXPECT_EQ(session.read_through("\r\n", *wait), "k\r\n");
    EXPECT_TRUE(finishes_after_first_wait(session));
    EXPECT_TRUE(holds_no_report(session.output()));
}

INSTANTIATE_TEST_SUITE_P(Streams, RedirectedStreams,
    ::testing::Values(RedirectionCase { "InputFromNull", Stream::null, Stream::terminal, "" },
        RedirectionCase { "OutputToPipe", Stream::terminal, Stream::pipe, "" },
        RedirectionCase { "BothRedirected", Stream::null, Stream::pipe, "" },
        RedirectionCase { "InputLinesFromPipe", Stream::pipe, Stream::pipe, "abc\n\n" }),
    case_name);

struct NoTerminalCase {
    std::string name;
    Stream input;
    const char* input_text;
};

class WithoutTerminal : public ::testing::TestWithParam<NoTerminalCase> { };

TEST_P(WithoutTerminal, ReportGoesToStandardOutputAndWaitsReadStandardInput)
{
    const NoTerminalCase& row = GetParam();
    SessionSetup setup = at_terminal();
    setup.controlling_terminal = false;
    setup.input = row.input;
    setup.input_text = row.input_text;
    setup.output = Stream::pipe;
    setup.error_output = Stream::pipe;
    PtySession session(setup);

    const std::optional<int> status = session.wait_for_exit();
    const std::string& output = session.output();
    EXPECT_TRUE(is_end_after_first_wait(status, output)) << visible(session.error_output());
    EXPECT_EQ(output.find_first_of("\x1b\x0f"), std::string::npos) << visible(output);
    ASSERT_TRUE(output.starts_with(golden_report())) << visible(output);
    // Each wait ends its line; a complete run has had two of them.
    const std::string_view rest = std::string_view(output).substr(golden_report().size());
    const bool graphics_failed = rest.find(graphics_failure) != std::string_view::npos;
    EXPECT_TRUE(rest == "\r\n\r\n" || (rest.starts_with("\r\n") && graphics_failed)) << visible(rest);
    EXPECT_EQ(session.screen(), "") << "the program found the terminal";
}

INSTANTIATE_TEST_SUITE_P(Streams, WithoutTerminal,
    ::testing::Values(NoTerminalCase { "TwoLinesFromPipe", Stream::pipe, "abc\n\n" },
        NoTerminalCase { "InputFromNull", Stream::null, "" },
        NoTerminalCase { "EmptyPipe", Stream::pipe, "" }),
    case_name);

TEST(WithoutTerminal, TheFirstWaitEndsWithTheFirstLineOfInput)
{
    SessionSetup setup = at_terminal();
    setup.controlling_terminal = false;
    setup.input = Stream::pipe;
    setup.close_input = false;
    setup.output = Stream::pipe;
    setup.error_output = Stream::pipe;
    PtySession session(setup);

    const std::optional<std::string> report = session.read_output_through(residual_line());
    ASSERT_TRUE(report) << visible(session.output());
    // Standard input stays open and empty: the program waits.
    EXPECT_TRUE(report->ends_with(residual_line()) && session.output().size() == report->size())
        << visible(session.output());
    session.write_input("typed\n");
    EXPECT_EQ(session.read_output_through("\r\n", report->size()), "\r\n");
    session.close_input();
    // The exit first: what the program wrote last is read while it ends.
    const std::optional<int> status = session.wait_for_exit();
    EXPECT_TRUE(is_end_after_first_wait(status, session.output())) << visible(session.error_output());
}

// TERM says the terminal takes no control sequences (an editor's shell
// buffer sets "dumb"): the run shows the report and the echo as plain text
// and sends no sequence at all, not even a question to the terminal.
struct PlainTerminalCase {
    std::string name;
    std::optional<std::string> term;
};

class PlainTerminal : public ::testing::TestWithParam<PlainTerminalCase> { };

TEST_P(PlainTerminal, GetsNoEscapeSequenceAtAll)
{
    SessionSetup setup = at_terminal();
    std::erase_if(setup.environment, [](const std::string& setting) { return setting.starts_with("TERM="); });
    if (GetParam().term) {
        setup.environment.push_back("TERM=" + *GetParam().term);
    }
    PtySession session(setup);
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    session.type("k\r");
    EXPECT_TRUE(exited_with(session.wait_for_exit(), 1)) << visible(session.screen());
    EXPECT_EQ(visible(session.screen()),
        visible(golden_report() + "k\r\n" + std::string(graphics_failure) + "\r\n"));
    EXPECT_EQ(describe_mode_difference(session.initial_mode(), session.terminal_mode()), "");
}

INSTANTIATE_TEST_SUITE_P(Term, PlainTerminal,
    ::testing::Values(PlainTerminalCase { "Dumb", "dumb" }, PlainTerminalCase { "Unset", std::nullopt },
        PlainTerminalCase { "Empty", "" }),
    case_name);

// A console that cannot write or read ends the run with the error report
// and the console's fault code, not by a signal.
struct ConsoleFailureCase {
    std::string name;
    Stream input;
    Stream output;
    int code;
};

class ConsoleFailure : public ::testing::TestWithParam<ConsoleFailureCase> { };

TEST_P(ConsoleFailure, EndsTheRunWithTheErrorReport)
{
    const ConsoleFailureCase& row = GetParam();
    SessionSetup setup = at_terminal();
    setup.controlling_terminal = false;
    setup.input = row.input;
    setup.output = row.output;
    setup.error_output = Stream::pipe;
    PtySession session(setup);

    EXPECT_TRUE(exited_with(session.wait_for_exit(), row.code)) << visible(session.error_output());
    if (row.output == Stream::pipe) {
        // The report, the failed wait, then the error line on standard output.
        const std::string& output = session.output();
        ASSERT_TRUE(output.starts_with(golden_report())) << visible(output);
        const std::string report_line = output.substr(golden_report().size());
        EXPECT_TRUE(std::regex_match(report_line,
            std::regex("Runtime error " + std::to_string(row.code) + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
            << visible(report_line);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ConsoleFailure,
    ::testing::Values(
        ConsoleFailureCase { "OutputNobodyReads", Stream::null, Stream::broken, fault_console_write },
        ConsoleFailureCase { "UnreadableInput", Stream::broken, Stream::pipe, fault_console_read },
        // A stream closed at the start stays a failure of its own: the
        // program's descriptors opened later never take its number.
        ConsoleFailureCase { "ClosedInput", Stream::closed, Stream::pipe, fault_console_read },
        ConsoleFailureCase { "ClosedOutput", Stream::pipe, Stream::closed, fault_console_write },
        ConsoleFailureCase { "ClosedInputAndOutput", Stream::closed, Stream::closed, fault_console_write }),
    case_name);

} // namespace
} // namespace lsq::testing
