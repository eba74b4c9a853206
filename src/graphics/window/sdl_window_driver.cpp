#include "graphics/window/sdl_window_driver.hpp"

#include "graphics/window/sdl_library.hpp"
#include "graphics/window/window_image.hpp"
#include "terminal/signals.hpp"

#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lsq::platform {

namespace {

// How long a wait blocks between looks at the window when there is no
// descriptor to wait on, and, with one, how late a missed wake-up is caught.
constexpr int wayland_poll_milliseconds = 100;
constexpr int x11_poll_milliseconds = 1000;

void discard_log(void* /*data*/, int /*category*/, SDL_LogPriority /*priority*/, const char* /*message*/)
{
}

bool environment_names(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// SDL's stand-ins for a display: a window on them is seen by nobody.
bool is_stand_in(std::string_view driver)
{
    return driver.find("offscreen") != std::string_view::npos
        || driver.find("dummy") != std::string_view::npos;
}

bool is_window_system(std::string_view driver)
{
    return driver == "x11" || driver == "wayland";
}

// The X connection's descriptor, from the X library SDL has already loaded.
int x11_connection_descriptor(void* display)
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOLOAD | RTLD_LAZY);
    if (x11 == nullptr) {
        return -1;
    }
    int (*connection_number)(void*) = nullptr;
    const int descriptor
        = resolve_symbol(x11, "XConnectionNumber", connection_number) ? connection_number(display) : -1;
    dlclose(x11); // Drops only the reference taken here.
    return descriptor;
}

} // namespace

std::unique_ptr<GraphicsDriver> make_window_driver(Terminal& console, WindowDriverOptions options)
{
    return std::make_unique<WindowDriver>(console, options);
}

WindowDriver::WindowDriver(Terminal& console, WindowDriverOptions options)
    : console_(console)
    , options_(options)
{
}

WindowDriver::~WindowDriver()
{
    close();
}

bool WindowDriver::fail(std::string reason)
{
    failure_ = std::move(reason);
    return false;
}

bool WindowDriver::open(const Framebuffer& screen)
{
    close();
    failure_.clear();
    if (!options_.offscreen) {
        if (!environment_names("DISPLAY") && !environment_names("WAYLAND_DISPLAY")) {
            return fail("no window system: neither DISPLAY nor WAYLAND_DISPLAY is set");
        }
        const char* forced = std::getenv("SDL_VIDEODRIVER");
        if (forced != nullptr && is_stand_in(forced)) {
            return fail(std::string("SDL_VIDEODRIVER asks for ") + forced + ", which is no window system");
        }
    }
    sdl_ = load_sdl(failure_);
    if (sdl_ == nullptr) {
        return false;
    }

    // From here until close the window libraries may talk on standard error.
    error_output_silenced_.emplace();
    sdl_->LogSetOutputFunction(discard_log, nullptr);

    // The threads the window libraries start take this mask with them, so
    // that Ctrl-C and the ending signals always reach the main thread, whose
    // console acts on them between whole writes.
    const bool started = [this] {
        const SignalsHeld held;
        return start_video() && create_window();
    }();
    if (!started) {
        close();
        return false;
    }

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl_->GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        x11_descriptor_ = x11_connection_descriptor(info.info.x11.display);
    }

    screen_ = &screen;
    shown_ = std::make_unique<Framebuffer>();
    present();
    console_.set_companion(this);
    return true;
}

bool WindowDriver::start_video()
{
    const auto set_hint = [this](const char* hint, const char* value) {
        sdl_->SetHintWithPriority(hint, value, SDL_HINT_OVERRIDE);
    };
    // Pixels go straight to the window: no renderer, so no OpenGL stack.
    set_hint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Ctrl-C belongs to the terminal, which turns it into Ctrl-Break.
    set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Showing a plot is no reason to keep the screen saver away.
    set_hint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

    // Try only the window systems the environment names (a user's own
    // SDL_VIDEODRIVER wins), so that SDL never takes the console's screen
    // through KMS/DRM or settles on a stand-in by itself.
    std::vector<const char*> candidates;
    if (options_.offscreen) {
        candidates.push_back("offscreen");
    } else if (environment_names("SDL_VIDEODRIVER")) {
        candidates.push_back(nullptr);
    } else {
        if (environment_names("DISPLAY")) {
            candidates.push_back("x11");
        }
        if (environment_names("WAYLAND_DISPLAY")) {
            candidates.push_back("wayland");
        }
    }
    for (const char* candidate : candidates) {
        if (candidate != nullptr) {
            set_hint(SDL_HINT_VIDEODRIVER, candidate);
        }
        if (sdl_->InitSubSystem(SDL_INIT_VIDEO) != 0) {
            failure_ = std::string("cannot start SDL video: ") + sdl_->GetError();
            continue;
        }
        const char* current = sdl_->GetCurrentVideoDriver();
        const std::string_view driver = current != nullptr ? current : "";
        if (options_.offscreen ? driver == "offscreen" : is_window_system(driver)) {
            return true;
        }
        failure_ = "SDL video runs on " + std::string(driver) + ", which is no window system";
        sdl_->QuitSubSystem(SDL_INIT_VIDEO);
    }
    return false;
}

bool WindowDriver::create_window()
{
    SDL_Rect usable { 0, 0, Framebuffer::width, Framebuffer::height };
    if (sdl_->GetDisplayUsableBounds(0, &usable) != 0) {
        usable = { 0, 0, Framebuffer::width, Framebuffer::height };
    }
    // Sized in the desktop's points; on a high-density display the surface
    // has more pixels than that and present scales to them.
    const int scale = whole_scale_fitting(usable.w, usable.h);
    window_ = sdl_->CreateWindow("lsqplot", static_cast<int>(SDL_WINDOWPOS_CENTERED),
        static_cast<int>(SDL_WINDOWPOS_CENTERED), Framebuffer::width * scale, Framebuffer::height * scale,
        SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) {
        return fail(std::string("cannot create the window: ") + sdl_->GetError());
    }
    if (sdl_->GetWindowSurface(window_) == nullptr) {
        return fail(std::string("cannot get the window's surface: ") + sdl_->GetError());
    }
    return true;
}

void WindowDriver::present()
{
    SDL_Surface* surface = sdl_->GetWindowSurface(window_);
    if (surface == nullptr) {
        return;
    }
    const bool must_lock = SDL_MUSTLOCK(surface);
    if (must_lock && sdl_->LockSurface(surface) != 0) {
        return;
    }
    PixelPalette palette {};
    for (std::size_t colour = 0; colour < palette.size(); ++colour) {
        const Rgb rgb = default_palette[colour];
        palette[colour] = sdl_->MapRGB(surface->format, rgb.red, rgb.green, rgb.blue);
    }
    scale_into(*screen_, palette, static_cast<std::uint8_t*>(surface->pixels),
        { surface->w, surface->h, surface->pitch, surface->format->BytesPerPixel },
        place_image(surface->w, surface->h));
    if (must_lock) {
        sdl_->UnlockSurface(surface);
    }
    // An update fails when a resize has taken the surface away; the resize
    // comes as a window event, which draws the frame again.
    sdl_->UpdateWindowSurface(window_);
    *shown_ = *screen_;
    dirty_ = false;
}

void WindowDriver::before_wait()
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

int WindowDriver::poll_timeout_milliseconds() const
{
    if (window_ == nullptr) {
        return -1;
    }
    if (sdl_->HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) {
        return 0;
    }
    return x11_descriptor_ >= 0 ? x11_poll_milliseconds : wayland_poll_milliseconds;
}

WaitCompanion::Event WindowDriver::pump()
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
                break;
            default:
                break;
            }
            break;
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
    if (redraw) {
        present();
        // The update waits for the server and may read events meanwhile;
        // queued where poll_timeout_milliseconds sees them, they are not lost.
        sdl_->PumpEvents();
    }
    return result;
}

void WindowDriver::close()
{
    if (sdl_ == nullptr) {
        return;
    }
    if (window_ != nullptr) {
        console_.set_companion(nullptr);
        sdl_->DestroyWindow(window_);
        window_ = nullptr;
    }
    sdl_->QuitSubSystem(SDL_INIT_VIDEO);
    sdl_->Quit();
    sdl_ = nullptr;
    screen_ = nullptr;
    shown_.reset();
    x11_descriptor_ = -1;
    error_output_silenced_.reset();
}

std::string WindowDriver::video_driver() const
{
    const char* driver = sdl_ != nullptr ? sdl_->GetCurrentVideoDriver() : nullptr;
    return driver != nullptr ? driver : "";
}

} // namespace lsq::platform
