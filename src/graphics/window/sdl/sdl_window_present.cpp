// Putting the frame on the window: straight into the window's own surface
// where it has one (X), through a streaming texture that the renderer
// enlarges where it has none (Wayland); reduced where the window is smaller
// than the screen. The frame goes out again when the screen changed or the
// window system asks for it.
#include "graphics/window/sdl/sdl_window_driver.hpp"

#include "graphics/window/sdl/sdl_library.hpp"
#include "graphics/window/window_image.hpp"
#include "terminal/posix/signals.hpp"

#include <cstdint>
#include <cstring>

namespace lsq::platform {

void SdlWindowDriver::present()
{
    if (texture_ != nullptr) {
        present_texture();
    } else {
        present_surface();
    }
    *shown_ = *screen_;
    dirty_ = false;
}

void SdlWindowDriver::present_surface()
{
    SDL_Surface* surface = sdl_->GetWindowSurface(window_);
    if (surface == nullptr) {
        return;
    }
    const bool must_lock = SDL_MUSTLOCK(surface);
    if (must_lock && sdl_->LockSurface(surface) != 0) {
        return;
    }
    const PixelLayout layout { surface->w, surface->h, surface->pitch, surface->format->BytesPerPixel };
    if (shows_reduced(surface->w, surface->h)) {
        const ReducedPlacement placement = place_reduced(surface->w, surface->h);
        reduced_into(
            reduce_screen(*screen_, default_palette, placement.width, placement.height),
            [this, surface](
                const Rgb& rgb) { return sdl_->MapRGB(surface->format, rgb.red, rgb.green, rgb.blue); },
            static_cast<std::uint8_t*>(surface->pixels), layout, placement);
    } else {
        PixelPalette palette {};
        for (std::size_t colour = 0; colour < palette.size(); ++colour) {
            const Rgb rgb = default_palette[colour];
            palette[colour] = sdl_->MapRGB(surface->format, rgb.red, rgb.green, rgb.blue);
        }
        scale_into(*screen_, palette, static_cast<std::uint8_t*>(surface->pixels), layout,
            place_image(surface->w, surface->h));
    }
    if (must_lock) {
        sdl_->UnlockSurface(surface);
    }
    // An update fails when a resize has taken the surface away; the resize
    // comes as a window event, which draws the frame again.
    static_cast<void>(sdl_->UpdateWindowSurface(window_));
}

// The texture holds the screen one to one; the renderer enlarges it to the
// placement, nearest neighbour, and fills the margins with colour 0. An
// output smaller than the screen gets the reduced screen in the texture's
// top-left corner, copied one to one.
void SdlWindowDriver::present_texture()
{
    // The OpenGL library may start threads of its own at a frame; like
    // those of the start, they must take the mask that keeps the signals
    // for this thread.
    const SignalsHeld held;
    int width = 0;
    int height = 0;
    if (sdl_->GetRendererOutputSize(renderer_, &width, &height) != 0) {
        return;
    }
    const auto argb = [](const Rgb& rgb) {
        return 0xFF000000U | std::uint32_t { rgb.red } << 16U | std::uint32_t { rgb.green } << 8U
            | std::uint32_t { rgb.blue };
    };
    const bool reduced = shows_reduced(width, height);
    const ReducedPlacement reduction = place_reduced(width, height);
    void* pixels = nullptr;
    int pitch = 0;
    if (sdl_->LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
        if (reduced) {
            reduced_into(reduce_screen(*screen_, default_palette, reduction.width, reduction.height), argb,
                static_cast<std::uint8_t*>(pixels), { reduction.width, reduction.height, pitch, 4 },
                { reduction.width, reduction.height, 0, 0 });
        } else {
            PixelPalette palette {};
            for (std::size_t colour = 0; colour < palette.size(); ++colour) {
                palette[colour] = argb(default_palette[colour]);
            }
            scale_into(*screen_, palette, static_cast<std::uint8_t*>(pixels),
                { Framebuffer::width, Framebuffer::height, pitch, 4 }, { 1, 0, 0 });
        }
        sdl_->UnlockTexture(texture_);
    }
    const ImagePlacement placement = place_image(width, height);
    const Rgb margin = default_palette[0];
    // A frame that fails in part is drawn whole again at the next one the
    // window asks for (an expose or a resize); within it nothing can be done.
    static_cast<void>(
        sdl_->SetRenderDrawColor(renderer_, margin.red, margin.green, margin.blue, SDL_ALPHA_OPAQUE));
    static_cast<void>(sdl_->RenderClear(renderer_));
    if (reduced) {
        const SDL_Rect source { 0, 0, reduction.width, reduction.height };
        const SDL_Rect target { reduction.left, reduction.top, reduction.width, reduction.height };
        static_cast<void>(sdl_->RenderCopy(renderer_, texture_, &source, &target));
    } else {
        const SDL_Rect target { placement.left, placement.top, Framebuffer::width * placement.scale,
            Framebuffer::height * placement.scale };
        static_cast<void>(sdl_->RenderCopy(renderer_, texture_, nullptr, &target));
    }
    sdl_->RenderPresent(renderer_);
}

void SdlWindowDriver::before_wait()
{
    if (window_ == nullptr) {
        return;
    }
    if (dirty_
        || std::memcmp(shown_->row_data(0), screen_->row_data(0),
               static_cast<std::size_t>(Framebuffer::width) * Framebuffer::height)
            != 0) {
        present();
    }
    // Events the X library read while the frame went out would not wake
    // the wait on its descriptor.
    sdl_->PumpEvents();
}

} // namespace lsq::platform
