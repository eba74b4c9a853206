// The run sequence and the numbering of its steps, which the error report
// gives as the first half of a fault's location.
#pragma once

#include "runtime/fault.hpp"

#include <cstdint>

namespace lsq {

// Runs steps at their place in the run sequence, which the error report
// names as the first half of a fault's location.
template <typename... Steps> void run_step(std::uint16_t number, Steps... steps)
{
    location::enter_step(number);
    (steps(), ...);
}

// The whole run sequence, from start-up to the exit status of a complete run.
int run();

} // namespace lsq
