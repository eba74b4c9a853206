// The POSIX home of the terminal on descriptors the caller opened, such as a
// test's pseudo-terminal, in place of the controlling terminal that
// Terminal::start() opens.
#pragma once

#include "terminal/terminal_home.hpp"

#include <memory>

namespace lsq::platform {

// The caller says whether a terminal there takes control sequences.
std::unique_ptr<TerminalHome> posix_terminal_on(
    int input_descriptor, int output_descriptor, bool takes_control_sequences = true);

} // namespace lsq::platform
