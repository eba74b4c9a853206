// Whether a window library can be loaded here, as the window drivers load
// theirs when graphics start; on a machine without it the window's tests
// fail, saying what to install.
#pragma once

#include <dlfcn.h>
#include <string>

namespace lsq::test {

// Why the library cannot be loaded, with the Debian package it comes in, or
// "" when it can.
inline std::string window_library_unavailable(const char* library, const char* package)
{
    void* loaded = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    if (loaded == nullptr) {
        const char* error = dlerror();
        return std::string(library) + " cannot be loaded (Debian: apt-get install " + package
            + "): " + (error != nullptr ? error : "");
    }
    // Only the reference taken here goes.
    static_cast<void>(dlclose(loaded));
    return "";
}

// The X11 window's library, and the Wayland window's.
inline std::string xcb_unavailable()
{
    return window_library_unavailable("libxcb.so.1", "libxcb1");
}
inline std::string wayland_unavailable()
{
    return window_library_unavailable("libwayland-client.so.0", "libwayland-client0");
}

} // namespace lsq::test
