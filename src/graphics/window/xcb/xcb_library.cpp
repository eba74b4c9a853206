// libxcb loaded at run time, once for the process: the library by its
// soname, then every function of the list in the header, or none of them.
#include "graphics/window/xcb/xcb_library.hpp"

#include <dlfcn.h>

namespace lsq::platform {
namespace {

constexpr const char* library_name = "libxcb.so.1";

template <typename Function> bool resolve(void* library, const char* symbol, Function& slot)
{
    void* address = dlsym(library, symbol);
    slot = reinterpret_cast<Function>(address);
    return address != nullptr;
}

struct Loaded {
    XcbFunctions functions {};
    bool complete = false;
    std::string failure;
};

Loaded load()
{
    Loaded loaded;
    void* library = dlopen(library_name, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        loaded.failure
            = std::string("cannot load ") + library_name + ": " + (reason != nullptr ? reason : "unknown");
        return loaded;
    }
    bool complete = true;
#define LSQ_XCB_RESOLVE(name) complete = complete && resolve(library, "xcb_" #name, loaded.functions.name);
    LSQ_XCB_FUNCTIONS(LSQ_XCB_RESOLVE)
#undef LSQ_XCB_RESOLVE
    if (!complete) {
        loaded.failure = std::string(library_name) + " lacks a function the window needs";
        // Nothing of it is in use; should the unloading fail, it merely stays
        // loaded.
        static_cast<void>(dlclose(library));
        return loaded;
    }
    loaded.complete = true;
    return loaded;
}

} // namespace

// Kept loaded once complete: a start abandoned on its thread may still be
// inside the library when the run ends.
const XcbFunctions* load_xcb(std::string& failure)
{
    static const Loaded loaded = load();
    if (!loaded.complete) {
        failure = loaded.failure;
        return nullptr;
    }
    return &loaded.functions;
}

} // namespace lsq::platform
