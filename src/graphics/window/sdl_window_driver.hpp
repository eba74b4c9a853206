// The graphics screen in a window of the desktop, through SDL2. The program
// does not link SDL: the library is loaded when graphics start, so that the
// text report costs nothing on a machine without it or without a display.
#pragma once

#include "graphics/framebuffer.hpp"
#include "graphics/graphics_driver.hpp"
#include "graphics/window/standard_error_silenced.hpp"
#include "terminal/terminal.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct wl_display;

namespace lsq::platform {

struct WindowDriverOptions {
    // Use SDL's offscreen video driver, which needs no display, and accept it
    // as a window: for tests only. Otherwise only a real window system counts.
    bool offscreen = false;
};

// The window driver, or nullptr when the program was built without it. While
// open, the window takes part in the console's waits for Enter.
std::unique_ptr<GraphicsDriver> make_window_driver(Terminal& console, WindowDriverOptions options = {});

#ifdef LSQ_HAVE_SDL2

struct SdlFunctions;

class WindowDriver final : public GraphicsDriver, public WaitCompanion {
public:
    explicit WindowDriver(Terminal& console, WindowDriverOptions options = {});
    ~WindowDriver() override;

    [[nodiscard]] std::string_view name() const override { return "window"; }
    bool open(const Framebuffer& screen) override;
    void changed() override { dirty_ = true; }
    void close() override;

    void before_wait() override;
    // The X connection, which the terminal's waits watch; -1 without one.
    [[nodiscard]] int poll_descriptor() const { return x11_descriptor_; }
    void watch(WaitSources& sources) const override;
    [[nodiscard]] int poll_timeout_milliseconds() const override;
    Event pump() override;

    // Why the last open failed, for a person reading a test's output.
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // The video driver SDL runs on ("x11", "wayland", "offscreen"), or empty.
    [[nodiscard]] std::string video_driver() const;

    // The window while open, nullptr otherwise: for a look at what it shows
    // (the tests read its surface back through SDL).
    [[nodiscard]] SDL_Window* sdl_window() const { return window_; }

    // How long a window system may take to let the window open before it
    // counts as absent.
    static constexpr int start_bound_milliseconds = 3000;

private:
    enum class Started { window, failed, no_answer };
    bool fail(std::string reason);
    Started start(const char* video_driver);
    bool survives_wayland_start();
    void present();
    void present_surface();
    void present_texture();

    Terminal& console_;
    WindowDriverOptions options_;
    const SdlFunctions* sdl_ = nullptr;
    SDL_Window* window_ = nullptr;
    // Where the window has no surface of its own (Wayland), the frame goes
    // through a texture of the screen's size, drawn scaled.
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    // A start that never came back still runs inside SDL: nothing here may
    // call SDL again in this process.
    bool start_abandoned_ = false;
    const Framebuffer* screen_ = nullptr;
    // What was last put on the window, so that a wait shows a change even
    // when nobody said changed().
    std::unique_ptr<Framebuffer> shown_;
    bool dirty_ = false;
    int x11_descriptor_ = -1;
    wl_display* wayland_display_ = nullptr;
    std::optional<StandardErrorSilenced> error_output_silenced_;
    std::string failure_;
};

#endif

} // namespace lsq::platform
