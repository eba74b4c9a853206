// Locales for the encoding tests. The system may lack them (a container
// usually has only C and C.UTF-8); then they are compiled from the system's
// locale sources into a directory of the test build and found through
// LOCPATH.
#pragma once

#include <string>
#include <vector>

namespace lsq::testing {

struct LocaleLookup {
    bool available = false;
    // Settings a program needs to find the locale: empty for one the system
    // has, "LOCPATH=..." for one compiled here.
    std::vector<std::string> environment;
    // Why it is not available, and what makes it so.
    std::string reason;
};

// name is language_TERRITORY.CHARMAP, such as "ru_RU.KOI8-R".
LocaleLookup find_or_make_locale(const std::string& name);

// The same, with LC_ALL=name first among the settings: everything a program
// needs to run in the locale.
LocaleLookup locale_for_program(const std::string& name);

// Makes the locale this process's own, as for a program started in it: the
// settings into the environment, then its character type selected. False,
// with the reason, when it cannot be had.
bool enter_locale(const std::string& name, std::string& reason);

} // namespace lsq::testing
