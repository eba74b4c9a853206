// The console's waits on input that is no terminal: a file or a pipe.
#include "terminal/posix/posix_terminal.hpp"
#include "terminal/terminal.hpp"

#include "support/exit_status.hpp"
#include "support/pty_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <unistd.h>

namespace lsq::platform {
namespace {

using namespace std::chrono_literals;

// Runs two waits over a pipe in a child; the pipe's writing end stays with
// the test, so a wait that has no line to end on keeps the child waiting.
class TwoWaitsOnAPipe {
public:
    TwoWaitsOnAPipe()
        : session_(setup(), [] {
            terminal().start(posix_terminal_on(STDIN_FILENO, STDOUT_FILENO));
            terminal().read_line();
            terminal().read_line();
            return 0;
        })
    {
    }

    [[nodiscard]] bool started() const { return session_.pid() > 0; }
    void type(std::string_view text) { session_.write_input(text); }
    // Whether the child has ended within the time, with status 0.
    bool ended_within(std::chrono::milliseconds time)
    {
        return testing::exited_with(session_.wait_for_exit(time), 0);
    }

private:
    // Pipes both ways; the output's is kept open, so that the echo of the
    // line ends has a reader.
    static testing::SessionSetup setup()
    {
        testing::SessionSetup setup;
        setup.controlling_terminal = false;
        setup.input = testing::Stream::pipe;
        setup.close_input = false;
        setup.output = testing::Stream::pipe;
        setup.error_output = testing::Stream::inherited;
        return setup;
    }

    testing::PtySession session_;
};

TEST(WaitOnAFile, CarriageReturnAndLineFeedEndOneLine)
{
    TwoWaitsOnAPipe waits;
    ASSERT_TRUE(waits.started());
    // A file with DOS line ends: its first line end must not end both waits.
    waits.type("first\r\n");
    EXPECT_FALSE(waits.ended_within(300ms)) << "the line feed of CR LF ended the second wait";
    waits.type("second\r\n");
    EXPECT_TRUE(waits.ended_within(5s));
}

TEST(WaitOnAFile, EachLineFeedEndsAWait)
{
    TwoWaitsOnAPipe waits;
    ASSERT_TRUE(waits.started());
    waits.type("\n\n");
    EXPECT_TRUE(waits.ended_within(5s));
}

} // namespace
} // namespace lsq::platform
