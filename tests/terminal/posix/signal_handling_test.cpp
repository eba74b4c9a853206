// The owner of the process's signals, in the test's own process: one at a
// time, the signals reach only it, and the actions and the mask it found come
// back when it goes.
#include "terminal/posix/signal_handling.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <poll.h>
#include <pthread.h>

namespace lsq::platform {
namespace {

std::atomic<int> marked_signal { 0 };

void mark(int signal_number)
{
    marked_signal = signal_number;
}

using Handler = void (*)(int);

Handler handler_of(int signal_number)
{
    struct sigaction action { };
    EXPECT_EQ(::sigaction(signal_number, nullptr, &action), 0);
    return action.sa_handler;
}

bool blocked(int signal_number)
{
    sigset_t mask;
    EXPECT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    return sigismember(&mask, signal_number) == 1;
}

// What the test process had before an owner came, set for the test and put
// back after it.
class SignalsFound : public ::testing::Test {
protected:
    SignalsFound()
    {
        for (const int signal_number : kept) {
            EXPECT_EQ(::sigaction(signal_number, nullptr, &before_[signal_number]), 0);
        }
        EXPECT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &mask_before_), 0);
        set(SIGUSR1, mark);
        set(SIGHUP, SIG_IGN);
        set(SIGPIPE, SIG_DFL);
        set(SIGCHLD, SIG_IGN);
        sigset_t terminate;
        sigemptyset(&terminate);
        sigaddset(&terminate, SIGTERM);
        EXPECT_EQ(::pthread_sigmask(SIG_BLOCK, &terminate, nullptr), 0);
    }
    SignalsFound(const SignalsFound&) = delete;
    SignalsFound& operator=(const SignalsFound&) = delete;
    ~SignalsFound() override
    {
        for (const int signal_number : kept) {
            ::sigaction(signal_number, &before_[signal_number], nullptr);
        }
        ::pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
    }

    static void set(int signal_number, Handler handler)
    {
        struct sigaction action { };
        action.sa_handler = handler;
        EXPECT_EQ(::sigaction(signal_number, &action, nullptr), 0);
    }

    // The actions as the test set them: a handler of the process's own, an
    // ignored one, a default and an ignored one that the owner changes.
    static void expect_as_found()
    {
        EXPECT_EQ(handler_of(SIGUSR1), &mark);
        EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
        EXPECT_EQ(handler_of(SIGPIPE), SIG_DFL);
        EXPECT_EQ(handler_of(SIGCHLD), SIG_IGN);
        EXPECT_TRUE(blocked(SIGTERM));
    }

private:
    static constexpr int kept[] = { SIGUSR1, SIGHUP, SIGPIPE, SIGCHLD };
    struct sigaction before_[NSIG] { };
    sigset_t mask_before_ {};
};

TEST_F(SignalsFound, AnOwnerTakesThemAndPutsBackWhatItFound)
{
    {
        const SignalHandling owner(-1, -1, nullptr);
        ASSERT_TRUE(owner.owns_signals()) << "another owner of the signals is left in the test process";
        EXPECT_NE(handler_of(SIGUSR1), &mark);
        // What the parent ignores stays ignored.
        EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
        EXPECT_EQ(handler_of(SIGPIPE), SIG_IGN);
        EXPECT_EQ(handler_of(SIGCHLD), SIG_DFL);
        EXPECT_FALSE(blocked(SIGTERM));
    }
    expect_as_found();
    // The slot is free again: a new owner gets the signals.
    const SignalHandling next(-1, -1, nullptr);
    EXPECT_TRUE(next.owns_signals());
}

TEST_F(SignalsFound, ASecondOwnerIsRefusedAndChangesNothing)
{
    auto first = std::make_unique<SignalHandling>(-1, -1, nullptr);
    ASSERT_TRUE(first->owns_signals()) << "another owner of the signals is left in the test process";
    const Handler first_handler = handler_of(SIGUSR1);
    {
        const SignalHandling second(-1, -1, nullptr);
        EXPECT_FALSE(second.owns_signals());
        EXPECT_EQ(second.wake_descriptor(), -1);
    }
    // The refused one had nothing to put back, and took nothing away.
    EXPECT_EQ(handler_of(SIGUSR1), first_handler);
    EXPECT_FALSE(blocked(SIGTERM));
    first.reset();
    expect_as_found();
}

// A handler records in the owner alone and wakes its pipe; the refused one
// hears of nothing.
TEST_F(SignalsFound, ASignalReachesOnlyTheOwner)
{
    SignalHandling owner(-1, -1, nullptr);
    ASSERT_TRUE(owner.owns_signals()) << "another owner of the signals is left in the test process";
    SignalHandling refused(-1, -1, nullptr);
    ASSERT_EQ(::raise(SIGWINCH), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(owner.take_resize());
    EXPECT_FALSE(owner.take_resize());
    EXPECT_TRUE(owner.break_requested());
    EXPECT_FALSE(refused.take_resize());
    EXPECT_FALSE(refused.break_requested());
    pollfd wake { owner.wake_descriptor(), POLLIN, 0 };
    EXPECT_EQ(::poll(&wake, 1, 0), 1);
    owner.drain_wake_pipe();
    EXPECT_EQ(::poll(&wake, 1, 0), 0);
}

} // namespace
} // namespace lsq::platform
