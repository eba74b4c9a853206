// Waiting for what a test can only look at from outside, a file, a
// screenshot or a window, by looking again and again until it holds or the
// time is up.
#pragma once

#include <chrono>
#include <thread>

namespace lsq::testing {

// True once the condition holds; false when it still does not at the end
// of the time, looked at once more then.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit,
    std::chrono::milliseconds interval = std::chrono::milliseconds(50))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(interval);
    }
    return condition();
}

} // namespace lsq::testing
