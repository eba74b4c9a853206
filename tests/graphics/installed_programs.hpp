// Whether the programs a test drives (X servers, terminal emulators, their
// tools) are installed, so that a machine without them skips the test.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace lsq::test {

inline bool installed(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The first of the programs that is not installed, or "".
inline std::string first_missing(const std::vector<std::string>& programs)
{
    for (const std::string& program : programs) {
        if (!installed(program)) {
            return program;
        }
    }
    return "";
}

} // namespace lsq::test
