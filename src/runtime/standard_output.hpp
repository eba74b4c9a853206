// Standard output, where the program writes only its error report and the
// answers to --help and --version: byte for byte, whatever the system does
// with line ends.
#pragma once

#include <string_view>

namespace lsq {

// Writes all of text; false when nobody takes it. A reader that has gone
// (`lsqplot --help | head -1`) is a failed write, never the end of the
// process. Each system's folder (posix/, windows/) defines it.
bool write_standard_output(std::string_view text);

} // namespace lsq
