// The window's part in the console's waits for Enter: how long a wait may
// block, and what the window's events mean to the run (Enter, Ctrl-C, the
// window closed or destroyed, a redraw, the display lost, the window
// manager's frame made room for).
#include "graphics/window/sdl/sdl_window_driver.hpp"

#include "graphics/window/sdl/sdl_connection_watch.hpp"
#include "graphics/window/sdl/sdl_library.hpp"
#include "graphics/window/window_image.hpp"
#include "terminal/posix/wait_sources.hpp"

namespace lsq::platform {
namespace {

// How long a wait blocks between looks at the window when there is no
// descriptor to wait on, and, with one, how late a missed wake-up is caught.
constexpr int wayland_poll_milliseconds = 100;
constexpr int x11_poll_milliseconds = 1000;

} // namespace

void SdlWindowDriver::watch(WaitSources& sources) const
{
    sources.add_readable(x11_descriptor_);
}

int SdlWindowDriver::poll_timeout_milliseconds() const
{
    if (window_ == nullptr) {
        return -1;
    }
    if (sdl_->HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) {
        return 0;
    }
    return x11_descriptor_ >= 0 ? x11_poll_milliseconds : wayland_poll_milliseconds;
}

// A window manager's frame takes room of its own, which is known only once
// the manager has framed the shown window. Where the frame and the window
// together overflow the desktop's usable area, the window takes, once, the
// size that the rest holds (the screen reduced in it where that is smaller
// than the screen), centred; a size the user gives it later stays.
void SdlWindowDriver::fit_with_frame()
{
    if (frame_fitted_) {
        return;
    }
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    // Fails where the window system tells of no frames (Wayland).
    if (sdl_->GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) {
        frame_fitted_ = true;
        return;
    }
    // No frame yet, or no window manager to make one.
    if (top == 0 && left == 0 && bottom == 0 && right == 0) {
        return;
    }
    frame_fitted_ = true;
    SDL_Rect usable {};
    if (sdl_->GetDisplayUsableBounds(0, &usable) != 0) {
        return;
    }
    int width = 0;
    int height = 0;
    sdl_->GetWindowSize(window_, &width, &height);
    const int room_width = usable.w - left - right;
    const int room_height = usable.h - top - bottom;
    if ((width <= room_width && height <= room_height) || room_width <= 0 || room_height <= 0) {
        return;
    }
    const OpeningSize size = opening_size(room_width, room_height, largest_opening_scale);
    sdl_->SetWindowSize(window_, size.width, size.height);
    sdl_->SetWindowPosition(window_, usable.x + left + (room_width - size.width) / 2,
        usable.y + top + (room_height - size.height) / 2);
}

WaitCompanion::Event SdlWindowDriver::pump()
{
    if (window_ == nullptr) {
        return Event::none;
    }
    Event result = Event::none;
    bool redraw = false;
    SDL_Event event;
    while (sdl_->PollEvent(&event) == 1) {
        Event seen = Event::none;
        switch (event.type) {
        case SDL_QUIT:
            seen = Event::closed;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                seen = Event::closed;
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                redraw = true;
                fit_with_frame();
                break;
            case SDL_WINDOWEVENT_MOVED:
                fit_with_frame();
                break;
            default:
                break;
            }
            break;
        case SDL_SYSWMEVENT: {
            const SDL_SysWMmsg* message = event.syswm.msg;
            if (message != nullptr && message->subsystem == SDL_SYSWM_X11
                && message->msg.x11.event.type == DestroyNotify
                && message->msg.x11.event.xdestroywindow.window == x11_window_) {
                // Gone for good: nothing of it is left to show the plot in.
                end_with_display_lost(console_);
            }
            break;
        }
        case SDL_KEYDOWN: {
            const SDL_Keysym& key = event.key.keysym;
            const bool control = (key.mod & KMOD_CTRL) != 0;
            // The scancode keeps Ctrl-C working under a Cyrillic layout.
            if (control && (key.sym == SDLK_c || key.scancode == SDL_SCANCODE_C)) {
                seen = Event::interrupt;
            } else if (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) {
                seen = Event::enter;
            }
            break;
        }
        default:
            break;
        }
        if (result == Event::none) {
            result = seen;
        }
    }
    if (result == Event::closed && wayland_display_ != nullptr
        && wayland_connection_failed(wayland_display_)) {
        end_with_display_lost(console_);
    }
    if (redraw) {
        present();
        // The update waits for the server and may read events meanwhile;
        // queued where poll_timeout_milliseconds sees them, they are not lost.
        sdl_->PumpEvents();
    }
    return result;
}

} // namespace lsq::platform
