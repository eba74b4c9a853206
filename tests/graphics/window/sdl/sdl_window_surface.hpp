// What a window's surface holds, read back through SDL: the pixels the
// window driver has put there, as the window library will show them.
// It brings the X headers with SDL's window-system header: include it last.
#pragma once

#include "graphics/rgb_image.hpp"
#include "graphics/window/sdl/sdl_library.hpp"

#include <cstdint>
#include <cstring>
#include <dlfcn.h>

namespace lsq::test {

// Empty for no window, or when the surface cannot be read.
inline RgbImage read_window_surface(SDL_Window* window)
{
    RgbImage image;
    if (window == nullptr) {
        return image;
    }
    // A window means the driver has loaded SDL, and it stays loaded: only
    // the functions are looked up here, in the same library.
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) {
        return image;
    }
    decltype(&::SDL_GetWindowSurface) get_window_surface = nullptr;
    decltype(&::SDL_LockSurface) lock_surface = nullptr;
    decltype(&::SDL_UnlockSurface) unlock_surface = nullptr;
    decltype(&::SDL_GetRGB) get_rgb = nullptr;
    const bool complete = platform::resolve_symbol(library, "SDL_GetWindowSurface", get_window_surface)
        && platform::resolve_symbol(library, "SDL_LockSurface", lock_surface)
        && platform::resolve_symbol(library, "SDL_UnlockSurface", unlock_surface)
        && platform::resolve_symbol(library, "SDL_GetRGB", get_rgb);
    SDL_Surface* surface = complete ? get_window_surface(window) : nullptr;
    if (surface != nullptr && lock_surface(surface) == 0) {
        image.width = surface->w;
        image.height = surface->h;
        image.pixels.reserve(static_cast<std::size_t>(surface->w) * static_cast<std::size_t>(surface->h));
        const int bytes = surface->format->BytesPerPixel;
        for (int row = 0; row < surface->h; ++row) {
            const auto* line = static_cast<const std::uint8_t*>(surface->pixels)
                + static_cast<std::ptrdiff_t>(row) * surface->pitch;
            for (int column = 0; column < surface->w; ++column) {
                std::uint32_t value = 0;
                std::memcpy(&value, line + static_cast<std::ptrdiff_t>(column) * bytes,
                    static_cast<std::size_t>(bytes));
                platform::Rgb rgb {};
                get_rgb(value, surface->format, &rgb.red, &rgb.green, &rgb.blue);
                image.pixels.push_back(rgb);
            }
        }
        unlock_surface(surface);
    }
    // Drops only the reference taken here.
    static_cast<void>(dlclose(library));
    return image;
}

} // namespace lsq::test
