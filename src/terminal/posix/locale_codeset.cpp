// The codeset of the user's terminal, read from the locale's name where
// that settles it, from the loaded locale otherwise.
#include "terminal/posix/locale_codeset.hpp"

#include <clocale>
#include <cstdlib>
#include <initializer_list>
#include <langinfo.h>
#include <string_view>

namespace lsq::platform {
namespace {

// The locale a program would take for its characters: the first of LC_ALL,
// LC_CTYPE and LANG that is set.
std::string_view character_locale_name()
{
    for (const char* variable : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

// True when the locale's name says UTF-8 ("ru_RU.UTF-8", "C.utf8", ...).
bool names_utf8_locale(std::string_view name)
{
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string_view codeset = name.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    std::string folded;
    for (const char letter : codeset) {
        if (letter != '-' && letter != '_') {
            folded.push_back(static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter));
        }
    }
    return folded == "utf8";
}

} // namespace

// Loading a locale costs as much as the rest of start-up together, so the
// names that settle the question are read directly: no locale, C and POSIX,
// and every UTF-8 locale all come out as UTF-8 (a UTF-8 locale that is not
// installed would fall back to C, which is written as UTF-8 too). Only other
// names are loaded and asked for their codeset.
std::string locale_codeset()
{
    const std::string_view name = character_locale_name();
    if (name.empty() || name == "C" || name == "POSIX" || names_utf8_locale(name)) {
        return "UTF-8";
    }
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        // A locale that is not installed: the C locale's codeset is the
        // answer. C is always there, so this cannot fail.
        [[maybe_unused]] const char* const plain = std::setlocale(LC_CTYPE, "C");
    }
    return nl_langinfo(CODESET);
}

} // namespace lsq::platform
