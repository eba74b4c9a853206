// The one end of a run that ends early, over a home that is no system: what
// the screen shows and in which order, what the home is left to say, the
// status, and where a fault's report goes. Each case ends a death test's
// child, where the home's exit tells the test what it was given.
#include "support/case_name.hpp"
#include "support/pty_session.hpp"
#include "terminal/terminal.hpp"
#include "terminal/terminal_home.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace lsq::platform {
namespace {

using lsq::testing::case_name;
using lsq::testing::visible;

// Says on standard error, at its exit, what the Terminal wrote and gave
// back before it, and the last words it was left to say.
class EndingHome final : public TerminalHome {
public:
    // break_at_end: a Ctrl-Break is asked for once the terminal has started.
    explicit EndingHome(bool break_at_end)
        : break_at_end_(break_at_end)
    {
    }

    Found open() override { return { true, true, true, "UTF-8" }; }
    void take_over(bool /*utf8*/) override { }
    bool write(std::string_view bytes, SequenceTracker& written) override
    {
        // What the start wrote is no part of the end.
        if (started_) {
            written_.append(bytes);
        }
        written.take(bytes);
        return true;
    }
    Waited wait(const Wait& /*wait*/, std::string& /*input*/) override { return Waited::timeout; }
    [[nodiscard]] std::optional<WindowSize> window_size() const override { return std::nullopt; }
    [[nodiscard]] bool break_requested() const override { return break_asked_; }
    void ask_for_break() override { break_asked_ = true; }
    bool take_resize() override { return false; }
    bool take_screen_taken_back() override { return false; }
    bool keep_restore_sequence(std::string_view /*bytes*/) override { return true; }
    bool keep_continue_sequence(std::string_view /*bytes*/) override { return true; }
    void give_back() override
    {
        // Where a fault's report stands beside the giving back.
        static_cast<void>(::write(STDERR_FILENO, "[given back]", 12));
    }
    [[noreturn]] void end_run(std::string_view last_words, int status) override
    {
        const std::string said
            = "[written " + visible(written_) + "][last words " + visible(last_words) + "]";
        static_cast<void>(::write(STDERR_FILENO, said.data(), said.size()));
        ::_exit(status);
    }

    void start_counting()
    {
        started_ = true;
        break_asked_ = break_at_end_;
    }

private:
    bool break_at_end_ = false;
    bool break_asked_ = false;
    bool started_ = false;
    std::string written_;
};

std::string as_pattern(std::string_view text)
{
    std::string pattern;
    for (const char c : text) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

struct EndCase {
    std::string name;
    // A Ctrl-Break has been asked for when the end comes.
    bool break_asked;
    std::string_view message;
    Terminal::LastWords where;
    int status;
    // What standard error shows: the report, the home's giving back and what
    // the home was given, in order.
    std::string said;
    int exit_status;
};

class TerminalEnd : public ::testing::TestWithParam<EndCase> { };

TEST_P(TerminalEnd, SaysItsWordsInOrderAndLeavesWithItsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const EndCase& row = GetParam();
    EXPECT_EXIT(
        {
            // The report goes where the test can see it beside the home.
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            auto home = std::make_unique<EndingHome>(row.break_asked);
            EndingHome& kept = *home;
            Terminal console;
            console.start(std::move(home));
            kept.start_counting();
            console.end_run(row.message, row.status, row.where);
        },
        ::testing::ExitedWithCode(row.exit_status), as_pattern(row.said));
}

constexpr std::string_view failure = "BGI Error: Graphics not initialized (use InitGraph)";
constexpr std::string_view report = "Runtime error 101 at 0000:0000.\r\n";

INSTANTIATE_TEST_SUITE_P(Ends, TerminalEnd,
    ::testing::Values(
        // Shown at once, before the owed replies are read; the home then has
        // nothing more to say.
        EndCase { "AFailureShowsItsWordsFirst", false, failure, Terminal::LastWords::on_screen, 1,
            "[written " + visible(std::string(failure) + "\r\n") + "][last words ]", 1 },
        // A Ctrl-Break outranks any other words for the screen, which come
        // behind the restore sequence the home sends.
        EndCase { "ABreakAskedForOutranksAFailure", true, failure, Terminal::LastWords::on_screen, 1,
            "[written ][last words " + visible("^C\r\n") + "]", 255 },
        EndCase { "ABreakSaysCtrlC", true, "^C", Terminal::LastWords::on_screen, 255,
            "[written ][last words " + visible("^C\r\n") + "]", 255 },
        // A fault's report follows the terminal given back, on standard
        // output, with the fault's status, a Ctrl-Break or not.
        EndCase { "AFaultReportsAfterTheTerminalIsGivenBack", false, report,
            Terminal::LastWords::standard_output, 101,
            "[given back]" + std::string(report) + "[written ][last words ]", 101 },
        EndCase { "ABreakLeavesAFaultItsReport", true, report, Terminal::LastWords::standard_output, 101,
            "[given back]" + std::string(report) + "[written ][last words ]", 101 }),
    case_name);

} // namespace
} // namespace lsq::platform
