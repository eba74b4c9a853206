// Whether the programs a test drives are installed.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace lsq::testing {

// As a shell finds the program on the PATH.
inline bool have_program(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The first of the programs that is not installed; empty when all are.
inline std::string first_missing_program(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        if (!have_program(name)) {
            return name;
        }
    }
    return {};
}

} // namespace lsq::testing
