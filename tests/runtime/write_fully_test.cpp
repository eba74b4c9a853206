// Writing everything to a descriptor that may be non-blocking, as standard
// output is when another program on it made it so: a full pipe is waited
// for, not taken for a failure, and a pipe nobody reads is one.
#include "runtime/posix/write_fully.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace lsq {
namespace {

class NonBlockingPipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::pipe2(ends_, O_CLOEXEC), 0);
        ASSERT_EQ(::fcntl(ends_[1], F_SETFL, ::fcntl(ends_[1], F_GETFL) | O_NONBLOCK), 0);
    }
    void TearDown() override
    {
        for (const int end : ends_) {
            if (end >= 0) {
                ::close(end);
            }
        }
    }
    // Writes until the pipe takes no more; how much went in.
    std::size_t fill()
    {
        const std::string filler(4096, '.');
        std::size_t filled = 0;
        while (true) {
            const ssize_t written = ::write(ends_[1], filler.data(), filler.size());
            if (written < 0) {
                EXPECT_EQ(errno, EAGAIN);
                return filled;
            }
            filled += static_cast<std::size_t>(written);
        }
    }
    int ends_[2] { -1, -1 };
};

TEST_F(NonBlockingPipe, AFullPipeIsWaitedForUntilItHasRoom)
{
    const std::size_t filled = fill();
    const std::string line = "Runtime error 101 at 000C:0002.\r\n";
    std::string read_back;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        char bytes[65536];
        while (true) {
            const ssize_t count = ::read(ends_[0], bytes, sizeof bytes);
            if (count <= 0) {
                break;
            }
            read_back.append(bytes, static_cast<std::size_t>(count));
        }
    });
    const bool written = write_fully(ends_[1], line.data(), line.size());
    // The reader reads on to the end of the pipe.
    ::close(ends_[1]);
    ends_[1] = -1;
    reader.join();
    EXPECT_TRUE(written);
    ASSERT_EQ(read_back.size(), filled + line.size());
    EXPECT_EQ(read_back.substr(filled), line);
}

TEST_F(NonBlockingPipe, APipeNobodyReadsIsAFailure)
{
    fill();
    ::close(ends_[0]);
    ends_[0] = -1;
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(write_fully(ends_[1], "x", 1));
    std::signal(SIGPIPE, previous);
}

} // namespace
} // namespace lsq
