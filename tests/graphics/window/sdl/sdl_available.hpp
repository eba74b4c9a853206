// Whether the window library can be loaded here, as the window driver loads
// it when graphics start; on a machine without it the window's tests fail,
// saying what to install.
#pragma once

#include <dlfcn.h>
#include <string>

namespace lsq::test {

// Why SDL cannot be loaded, or "" when it can.
inline std::string sdl_unavailable()
{
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        return std::string("libSDL2-2.0.so.0 cannot be loaded (Debian: apt-get install libsdl2-2.0-0): ")
            + (error != nullptr ? error : "");
    }
    // Only the reference taken here goes.
    static_cast<void>(dlclose(library));
    return "";
}

} // namespace lsq::test
