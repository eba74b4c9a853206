// The two conventions every command-line user expects, --help and --version.
// The run itself takes no arguments: any other argument is ignored.
#pragma once

#include <optional>

namespace lsq {

// When the arguments ask for the usage text or the version, writes it to
// standard output and gives the exit status; otherwise nothing, and the run
// goes ahead as without arguments.
std::optional<int> answer_command_line(int argument_count, const char* const* arguments);

} // namespace lsq
