// The console's waits on input that is no terminal: a file or a pipe.
#include "terminal/posix/posix_terminal.hpp"
#include "terminal/terminal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lsq::platform {
namespace {

using namespace std::chrono_literals;

// Runs two waits over a pipe in a child; the pipe's writing end stays with
// the test, so a wait that has no line to end on keeps the child waiting.
class TwoWaitsOnAPipe {
public:
    TwoWaitsOnAPipe()
    {
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) {
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(input[1]);
            ::close(output[0]);
            terminal().start(posix_terminal_on(input[0], output[1]));
            terminal().read_line();
            terminal().read_line();
            ::_exit(0);
        }
        ::close(input[0]);
        ::close(output[1]);
        // Kept open, so that the echo of the line ends has a reader.
        reader_ = output[0];
        writer_ = input[1];
    }
    TwoWaitsOnAPipe(const TwoWaitsOnAPipe&) = delete;
    TwoWaitsOnAPipe& operator=(const TwoWaitsOnAPipe&) = delete;
    ~TwoWaitsOnAPipe()
    {
        if (writer_ >= 0) {
            ::close(writer_);
        }
        if (reader_ >= 0) {
            ::close(reader_);
        }
        if (child_ > 0 && !ended_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }

    [[nodiscard]] bool started() const { return child_ > 0 && writer_ >= 0; }
    void type(std::string_view text) const
    {
        ASSERT_EQ(::write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Whether the child has ended within the time, with status 0.
    bool ended_within(std::chrono::milliseconds time)
    {
        const auto deadline = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(child_, &status, WNOHANG) == child_) {
                ended_ = true;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

private:
    pid_t child_ = -1;
    int writer_ = -1;
    int reader_ = -1;
    bool ended_ = false;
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
