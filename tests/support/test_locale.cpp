// The test locales: the system's own where it has them, otherwise compiled
// with localedef into a directory beside the test program and found through
// LOCPATH.
#include "support/test_locale.hpp"

#include "support/child.hpp"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
// newlocale and freelocale are POSIX's, which <clocale> leaves out.
#include <locale.h> // NOLINT(modernize-deprecated-headers)
#include <optional>
#include <sys/wait.h>
#include <utility>

namespace lsq::testing {
namespace {

namespace fs = std::filesystem;

// Asks by loading the locale into an object of its own, so the locale the test is running in does
// not change.
bool system_has(const std::string& name)
{
    const locale_t found = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (found == static_cast<locale_t>(nullptr)) {
        return false;
    }
    ::freelocale(found);
    return true;
}

// Beside the test program, so that a new build starts afresh.
fs::path locale_directory()
{
    std::error_code error;
    // The error_code form does not throw; without a readable link the directory goes under the
    // system's temporary one.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return (error ? fs::temp_directory_path() : program.parent_path()) / "test-locales";
}

int run_localedef(const std::string& input, const std::string& charmap, const fs::path& output)
{
    const Command command({ "localedef", "-i", input, "-f", charmap, output.string() });
    Child localedef([&command]() -> int { command.exec(Command::Silence::all_output); });
    // Compiling a locale takes a few seconds, more on a loaded machine.
    const std::optional<int> status = localedef.wait(std::chrono::minutes(1));
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

} // namespace

// A locale the system has needs no extra environment; a compiled one comes with the LOCPATH
// setting that finds it. When available is false, reason says why.
LocaleLookup find_or_make_locale(const std::string& name)
{
    LocaleLookup lookup;
    if (system_has(name)) {
        lookup.available = true;
        return lookup;
    }
    // "de_DE.ISO-8859-1" splits into the input de_DE and the charmap ISO-8859-1; a name without a
    // dot is used whole, with UTF-8.
    const std::size_t dot = name.find('.');
    const std::string input = name.substr(0, dot);
    const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
    const std::string how = "localedef -i " + input + " -f " + charmap + " " + name;

    const fs::path directory = locale_directory();
    const fs::path made = directory / name;
    std::error_code error;
    // The directory appears under its final name only by the rename below, so finding LC_CTYPE in
    // it means an earlier compilation was complete.
    if (!fs::exists(made / "LC_CTYPE", error)) {
        fs::create_directories(directory, error);
        // Test processes run side by side: each compiles into a directory of
        // its own and moves the result into place; the first one wins.
        std::string scratch_template = (directory / ".making-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, which then holds the real directory name.
        if (::mkdtemp(scratch_template.data()) == nullptr) {
            lookup.reason = "cannot make a directory in " + directory.string();
            return lookup;
        }
        const fs::path scratch = scratch_template;
        const int status = run_localedef(input, charmap, scratch / name);
        // localedef says 1 for warnings, with the locale written all the same.
        if ((status == 0 || status == 1) && fs::exists(scratch / name / "LC_CTYPE", error)) {
            // The scratch directory lies beside the target, so this is a rename within one
            // directory. It fails when another process has already put its result there; the error
            // is ignored, as the check after this block looks only at whether the locale exists.
            fs::rename(scratch / name, made, error);
        }
        fs::remove_all(scratch, error);
    }
    if (!fs::exists(made / "LC_CTYPE", error)) {
        lookup.reason = "the locale " + name + " is not installed and could not be compiled"
            + " (needs the package locales; `" + how + "` makes it)";
        return lookup;
    }
    lookup.available = true;
    lookup.environment.push_back("LOCPATH=" + directory.string());
    return lookup;
}

LocaleLookup locale_for_program(const std::string& name)
{
    LocaleLookup lookup = find_or_make_locale(name);
    std::vector<std::string> environment { "LC_ALL=" + name };
    // LC_ALL comes first, then LOCPATH if the locale was compiled. LC_ALL is there even when the
    // lookup failed, so callers must look at available.
    environment.insert(environment.end(), lookup.environment.begin(), lookup.environment.end());
    lookup.environment = std::move(environment);
    return lookup;
}

bool enter_locale(const std::string& name, std::string& reason)
{
    const LocaleLookup lookup = locale_for_program(name);
    if (!lookup.available) {
        reason = lookup.reason;
        return false;
    }
    // The variables must be set before setlocale, which looks at LOCPATH when it loads the locale.
    // They stay set for the rest of the process and are inherited by its children.
    for (const std::string& setting : lookup.environment) {
        // Split at the first equals sign, so a value may contain others.
        const std::size_t equals = setting.find('=');
        if (::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1) != 0) {
            reason = "cannot set " + setting;
            return false;
        }
    }
    // Only the character type category changes in this process; number formats and messages stay
    // as they were.
    if (std::setlocale(LC_CTYPE, name.c_str()) == nullptr) {
        reason = "the C library cannot select " + name;
        return false;
    }
    return true;
}

} // namespace lsq::testing
