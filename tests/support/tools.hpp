// Whether the programs a test drives are installed, and how a test that
// lacks one says so: it fails, naming what to install, since a test skipped
// on a machine that should run it passes unseen.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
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

// The Debian package a program the tests drive comes in, where its name
// does not say it.
inline std::string debian_package_of(const std::string& program)
{
    static const std::vector<std::pair<std::string, std::string>> packages {
        { "Xvfb", "xvfb" },
        { "xwininfo", "x11-utils" },
        { "import", "imagemagick" },
        { "swaymsg", "sway" },
        { "timeout", "coreutils" },
        { "localedef", "locales" },
    };
    for (const auto& [name, package] : packages) {
        if (name == program) {
            return package;
        }
    }
    return program;
}

// Why a test cannot run for want of one of the programs, with what to
// install; empty when all are installed.
inline std::string missing_programs(const std::vector<std::string>& names)
{
    const std::string missing = first_missing_program(names);
    if (missing.empty()) {
        return {};
    }
    return missing + " is not installed (Debian: apt-get install " + debian_package_of(missing)
        + ", or scripts/install-deps.sh test)";
}

} // namespace lsq::testing

// Ends the test as a failure when the reason, a string, is not empty: what
// the test needs is missing or did not start.
#define LSQ_REQUIRE(reason)                                                                                  \
    do {                                                                                                     \
        if (const std::string lsq_reason = (reason); !lsq_reason.empty()) {                                  \
            FAIL() << "cannot run: " << lsq_reason;                                                          \
        }                                                                                                    \
    } while (false)
