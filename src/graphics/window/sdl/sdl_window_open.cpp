// Opening and closing the window: which window systems to try and in what
// order, SDL's settings for a window that only shows pixels and reads keys,
// and everything given back at the end.
#include "graphics/window/sdl/sdl_window_driver.hpp"

#include "graphics/window/sdl/sdl_connection_watch.hpp"
#include "graphics/window/sdl/sdl_library.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lsq::platform {
namespace {

void discard_log(void* /*data*/, int /*category*/, SDL_LogPriority /*priority*/, const char* /*message*/)
{
}

bool environment_names(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// The window systems a list in SDL's own syntax names, in its order: names
// apart by commas, in any case. The other names, SDL's stand-ins for a
// display among them (a window on them is seen by nobody), are passed over.
std::vector<std::string> window_systems_listed(std::string_view list)
{
    std::vector<std::string> systems;
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        std::string name(list.substr(0, comma));
        std::transform(name.begin(), name.end(), name.begin(),
            [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
        if ((name == "x11" || name == "wayland")
            && std::find(systems.begin(), systems.end(), name) == systems.end()) {
            systems.push_back(std::move(name));
        }
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return systems;
}

// SDL's X start opens an input method, and the X library's own one reads
// the whole Compose table of the locale first (5,726 lines for a UTF-8
// locale, half the window's start). The window reads keys, never text, so
// where the user names no input method the start asks for one that no
// server offers: the X library then opens none, and SDL reads the keys
// without it. A user's own XMODIFIERS stays as it is. Set once and left: the
// first start comes before any thread that could read the environment, and
// the run starts no program that would inherit it.
void skip_x_input_method()
{
    static bool decided = false;
    if (decided) {
        return;
    }
    decided = true;
    if (std::getenv("XMODIFIERS") == nullptr) {
        // Fails only without memory for the variable; the start then opens
        // the input method and is slower, nothing more.
        static_cast<void>(::setenv("XMODIFIERS", "@im=lsqplot-reads-keys-only", 0));
    }
}

} // namespace

std::unique_ptr<GraphicsDriver> make_window_driver(Terminal& console, WindowDriverOptions options)
{
    return std::make_unique<SdlWindowDriver>(console, options);
}

SdlWindowDriver::SdlWindowDriver(Terminal& console, WindowDriverOptions options)
    : console_(console)
    , options_(options)
{
}

SdlWindowDriver::~SdlWindowDriver()
{
    close();
}

bool SdlWindowDriver::fail(std::string reason)
{
    failure_ = std::move(reason);
    return false;
}

bool SdlWindowDriver::open(const Framebuffer& screen)
{
    close();
    failure_.clear();
    if (sdl_abandoned_) {
        return fail("an earlier start or close of the window never came back");
    }
    if (!options_.offscreen) {
        if (!environment_names("DISPLAY") && !environment_names("WAYLAND_DISPLAY")) {
            return fail("no window system: neither DISPLAY nor WAYLAND_DISPLAY is set");
        }
    }

    // Try only the window systems the environment names (a user's own
    // SDL_VIDEODRIVER wins, tried in its order as SDL would), so that SDL
    // never takes the console's screen through KMS/DRM or settles on a
    // stand-in by itself. Where both are named, as in a GNOME or KDE session
    // with XWayland, X comes first: its window takes the pixels without
    // OpenGL, and SDL's Wayland start is the one known to crash under some
    // compositors.
    std::vector<std::string> candidates;
    if (options_.offscreen) {
        candidates.emplace_back("offscreen");
    } else if (const char* list = std::getenv("SDL_VIDEODRIVER"); list != nullptr && *list != '\0') {
        const std::string listed = list;
        candidates = window_systems_listed(listed);
        if (candidates.empty()) {
            return fail("SDL_VIDEODRIVER asks for " + listed + ", which names no window system");
        }
    } else {
        if (environment_names("DISPLAY")) {
            candidates.emplace_back("x11");
        }
        if (environment_names("WAYLAND_DISPLAY")) {
            candidates.emplace_back("wayland");
        }
    }
    sdl_ = load_sdl(failure_);
    if (sdl_ == nullptr) {
        return false;
    }

    // From here until close the window libraries may talk on standard error.
    error_output_silenced_.emplace();
    sdl_->LogSetOutputFunction(discard_log, nullptr);

    // At the highest priority a hint is never refused.
    const auto set_hint = [this](const char* hint, const char* value) {
        static_cast<void>(sdl_->SetHintWithPriority(hint, value, SDL_HINT_OVERRIDE));
    };
    // Pixels go straight to an X window: no renderer, so no OpenGL stack.
    set_hint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Ctrl-C belongs to the terminal, which turns it into Ctrl-Break.
    set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Showing a plot is no reason to keep the screen saver away.
    set_hint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    skip_x_input_method();

    bool opened = false;
    for (const std::string& candidate : candidates) {
        const Started started = start(candidate.c_str());
        opened = started == Started::window;
        if (opened || started == Started::no_answer || started == Started::lost) {
            break;
        }
    }
    if (!opened) {
        close();
        return false;
    }

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl_->GetWindowWMInfo(window_, &info) == SDL_TRUE) {
        if (info.subsystem == SDL_SYSWM_X11) {
            x11_descriptor_ = x11_connection_descriptor(info.info.x11.display);
            // SDL makes nothing of the window's destruction by another
            // client; the X events themselves show it.
            x11_window_ = info.info.x11.window;
            // Returns the state before, which was off.
            static_cast<void>(sdl_->EventState(SDL_SYSWMEVENT, SDL_ENABLE));
        } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
            wayland_display_ = info.info.wl.display;
        }
    }

    screen_ = &screen;
    shown_ = std::make_unique<Framebuffer>();
    frame_fitted_ = false;
    present();
    console_.set_companion(this);
    return true;
}

void SdlWindowDriver::close()
{
    if (sdl_ == nullptr) {
        return;
    }
    // Taken first: a way out of the process from inside SDL comes back here
    // and must find nothing left to close.
    const SdlFunctions* sdl = std::exchange(sdl_, nullptr);
    if (window_ != nullptr) {
        console_.set_companion(nullptr);
    }
    // After a start that never came back, SDL is still inside that start.
    // The window and SDL's video go down on a thread of their own
    // (sdl_window_close.cpp).
    if (!sdl_abandoned_) {
        if (texture_ != nullptr) {
            sdl->DestroyTexture(texture_);
        }
        if (renderer_ != nullptr) {
            sdl->DestroyRenderer(renderer_);
        }
        if (take_down(*sdl)) {
            stop_watching_x_connection();
        } else {
            sdl_abandoned_ = true;
        }
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    screen_ = nullptr;
    shown_.reset();
    x11_descriptor_ = -1;
    x11_window_ = 0;
    wayland_display_ = nullptr;
    error_output_silenced_.reset();
}

void SdlWindowDriver::no_driver_opened()
{
    if (display_lost_at_start_) {
        // Right behind the echo of the Enter that started the plot.
        end_with_display_lost(console_, false);
    }
}

std::string SdlWindowDriver::video_driver() const
{
    return sdl_ != nullptr && window_ != nullptr ? current_video_driver(*sdl_) : "";
}

} // namespace lsq::platform
