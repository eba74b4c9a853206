// What the answers to the command line say on the system the program is
// built for, each system's in its own folder (posix/, windows/): the usage
// text, the line end its users' text files have, and the arguments that ask
// for the usage there.
#pragma once

#include <string_view>

namespace lsq {

// Ends each of its lines with line_end.
extern const std::string_view usage_text;
extern const std::string_view line_end;
bool asks_for_usage(std::string_view argument);

} // namespace lsq
