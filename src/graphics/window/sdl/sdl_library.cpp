// SDL loaded at run time, once for the process: the library by its soname,
// then every function of the list in the header, or none of them.
#include "graphics/window/sdl/sdl_library.hpp"

namespace lsq::platform {
namespace {

constexpr const char* library_name = "libSDL2-2.0.so.0";

} // namespace

// Unloading a library that has loaded others (the X libraries, D-Bus) is not
// worth its risks, so SDL stays loaded once it is complete.
const SdlFunctions* load_sdl(std::string& failure)
{
    static SdlFunctions functions {};
    static bool loaded = false;
    if (loaded) {
        return &functions;
    }
    void* library = dlopen(library_name, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        failure
            = std::string("cannot load ") + library_name + ": " + (reason != nullptr ? reason : "unknown");
        return nullptr;
    }
    SdlFunctions candidate {};
    bool complete = true;
#define LSQ_SDL_RESOLVE(name) complete = complete && resolve_symbol(library, "SDL_" #name, candidate.name);
    LSQ_SDL_FUNCTIONS(LSQ_SDL_RESOLVE)
#undef LSQ_SDL_RESOLVE
    if (!complete) {
        failure = std::string(library_name) + " lacks a function the window needs";
        // Nothing of it is in use yet; should the unloading fail, it merely
        // stays loaded.
        static_cast<void>(dlclose(library));
        return nullptr;
    }
    functions = candidate;
    loaded = true;
    return &functions;
}

std::string current_video_driver(const SdlFunctions& sdl)
{
    const char* driver = sdl.GetCurrentVideoDriver();
    return driver != nullptr ? driver : "";
}

} // namespace lsq::platform
