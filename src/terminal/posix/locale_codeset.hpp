// The codeset of the user's terminal, as the locale names it: the one thing
// the environment tells about how to write the program's texts.
#pragma once

#include <string>

namespace lsq::platform {

// The codeset's name as nl_langinfo gives it, "UTF-8" for the C locale.
std::string locale_codeset();

} // namespace lsq::platform
