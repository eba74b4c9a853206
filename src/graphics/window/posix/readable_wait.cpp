// A ppoll with the interrupting signals unblocked for its duration only,
// serving a Ctrl-C through the terminal each time one arrives.
#include "graphics/window/posix/readable_wait.hpp"

#include "terminal/posix/signals.hpp"
#include "terminal/terminal.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <string_view>

namespace lsq::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A Ctrl-C that came while the window started is acted on by the terminal,
// which looks at its break flag in each wait of its own: a query that asks
// nothing is such a wait, of a moment.
void serve_break(Terminal& console)
{
    console.query(
        {}, [](std::string_view /*replies*/) { return false; }, std::chrono::milliseconds(1));
}

} // namespace

bool wait_readable(Terminal& console, int descriptor, Clock::time_point deadline)
{
    const sigset_t interrupting = interrupting_signals();
    sigset_t outside {};
    // Neither change of the mask can fail: the way and the sets are valid.
    static_cast<void>(::pthread_sigmask(SIG_BLOCK, &interrupting, &outside));
    bool ready = false;
    for (;;) {
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        // Counted in timespec's own types, whatever the clock's are.
        const timespec timeout { std::chrono::duration_cast<std::chrono::duration<time_t>>(left).count(),
            std::chrono::duration_cast<std::chrono::duration<long, std::nano>>(left - seconds).count() };
        pollfd watched { descriptor, POLLIN, 0 };
        const int result = ::ppoll(&watched, 1, &timeout, &outside);
        if (result != 0 && !(result < 0 && errno == EINTR)) {
            ready = result > 0;
            break;
        }
        if (result == 0) {
            break;
        }
        // Only a signal ends the wait early; a serving that found no break
        // would still leave the terminal a question to answer.
        serve_break(console);
    }
    static_cast<void>(::pthread_sigmask(SIG_SETMASK, &outside, nullptr));
    return ready;
}

} // namespace lsq::platform
