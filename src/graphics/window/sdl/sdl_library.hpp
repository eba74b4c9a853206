// The SDL functions the window driver calls, looked up in the library when
// graphics first start: the program does not link SDL, so that a run that
// never opens a window does not pay for loading it. The headers give only the
// functions' types.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <dlfcn.h>
#include <string>

namespace lsq::platform {

// One line a function: the table and its loading both come from this list,
// so that a function cannot be declared and then left unloaded.
#define LSQ_SDL_FUNCTIONS(X)                                                                                 \
    X(SetHintWithPriority)                                                                                   \
    X(LogSetOutputFunction)                                                                                  \
    X(InitSubSystem)                                                                                         \
    X(QuitSubSystem)                                                                                         \
    X(Quit)                                                                                                  \
    X(GetError)                                                                                              \
    X(GetCurrentVideoDriver)                                                                                 \
    X(GetDisplayUsableBounds)                                                                                \
    X(CreateWindow)                                                                                          \
    X(DestroyWindow)                                                                                         \
    X(GetWindowBordersSize)                                                                                  \
    X(GetWindowSize)                                                                                         \
    X(SetWindowSize)                                                                                         \
    X(SetWindowPosition)                                                                                     \
    X(GetWindowSurface)                                                                                      \
    X(UpdateWindowSurface)                                                                                   \
    X(GetWindowWMInfo)                                                                                       \
    X(CreateRenderer)                                                                                        \
    X(DestroyRenderer)                                                                                       \
    X(GetRendererOutputSize)                                                                                 \
    X(CreateTexture)                                                                                         \
    X(DestroyTexture)                                                                                        \
    X(LockTexture)                                                                                           \
    X(UnlockTexture)                                                                                         \
    X(SetRenderDrawColor)                                                                                    \
    X(RenderClear)                                                                                           \
    X(RenderCopy)                                                                                            \
    X(RenderPresent)                                                                                         \
    X(GL_MakeCurrent)                                                                                        \
    X(CreateThread)                                                                                          \
    X(DetachThread)                                                                                          \
    X(LockSurface)                                                                                           \
    X(UnlockSurface)                                                                                         \
    X(MapRGB)                                                                                                \
    X(PollEvent)                                                                                             \
    X(PumpEvents)                                                                                            \
    X(HasEvents)                                                                                             \
    X(EventState)

// Each member is named as SDL names the function, without its SDL_ prefix.
struct SdlFunctions {
// The argument is the name the member is declared with, which parentheses
// would turn into something that reads as a cast.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define LSQ_SDL_DECLARE(name) decltype(&::SDL_##name) name = nullptr;
    LSQ_SDL_FUNCTIONS(LSQ_SDL_DECLARE)
#undef LSQ_SDL_DECLARE
};

// SDL, loaded once for the process and kept; nullptr, with the reason in
// failure, when the library or one of its functions is missing.
const SdlFunctions* load_sdl(std::string& failure);

// The video driver SDL's video runs on ("x11", "wayland", "offscreen"), or
// empty before it starts.
std::string current_video_driver(const SdlFunctions& sdl);

// Looks a function up in a loaded library; false when it is not there.
template <typename Function> bool resolve_symbol(void* library, const char* symbol, Function& slot)
{
    void* address = dlsym(library, symbol);
    slot = reinterpret_cast<Function>(address);
    return address != nullptr;
}

} // namespace lsq::platform
