// What is left of a wait's time, in the milliseconds poll takes.
#pragma once

#include <algorithm>
#include <chrono>

namespace lsq::platform {

// None left once the deadline has passed.
inline int milliseconds_until(std::chrono::steady_clock::time_point deadline)
{
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

} // namespace lsq::platform
