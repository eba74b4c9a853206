// The graphics screen in a window of the desktop, through SDL2. The program
// does not link SDL: the library is loaded when graphics start, so that the
// text report costs nothing on a machine without it or without a display.
//
// The driver's work is spread by concern: opening and closing
// (sdl_window_open.cpp), the start on a thread of its own
// (sdl_window_start.cpp) with the Wayland start tried in a child first
// (sdl_wayland_start_trial.cpp), the watch on the display's connection
// (sdl_connection_watch.cpp), putting the frame on the window
// (sdl_window_present.cpp) and the window's events in the console's waits
// (sdl_window_events.cpp); the close on a thread of its own
// (sdl_window_close.cpp). How the screen fills the window is
// window_image's, which needs no window library.
#pragma once

#include "graphics/framebuffer.hpp"
#include "graphics/graphics_driver.hpp"
#include "graphics/window/posix/standard_error_silenced.hpp"
#include "graphics/window/window_driver.hpp"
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

struct SdlFunctions;

class SdlWindowDriver final : public GraphicsDriver, public WaitCompanion {
public:
    explicit SdlWindowDriver(Terminal& console, WindowDriverOptions options = {});
    ~SdlWindowDriver() override;

    [[nodiscard]] std::string_view name() const override { return "window"; }
    bool open(const Framebuffer& screen) override;
    void changed() override { dirty_ = true; }
    void close() override;
    void no_driver_opened() override;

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
    // How long the window's close may wait for the window system before
    // the connection is given up. A close takes a few milliseconds where
    // the system answers; one given up too early costs nothing, as the
    // process ends next and the system takes the window away with it.
    static constexpr int close_bound_milliseconds = 1000;

private:
    enum class Started { window, failed, no_answer, lost };
    bool fail(std::string reason);
    Started start(const char* video_driver);
    bool survives_wayland_start();
    bool take_down(const SdlFunctions& sdl);
    void present();
    void fit_with_frame();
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
    // A start or a close that never came back still runs inside SDL:
    // nothing here may call SDL again in this process.
    bool sdl_abandoned_ = false;
    // The X server's connection broke amid the start: where no other driver
    // shows the plot, the run says so rather than report a failed start.
    bool display_lost_at_start_ = false;
    const Framebuffer* screen_ = nullptr;
    // What was last put on the window, so that a wait shows a change even
    // when nobody said changed().
    std::unique_ptr<Framebuffer> shown_;
    bool dirty_ = false;
    // The window has been made to fit the desktop with its frame, or there
    // is no frame to tell of.
    bool frame_fitted_ = false;
    int x11_descriptor_ = -1;
    // The X window's id, to know its destruction among the X events.
    unsigned long x11_window_ = 0;
    wl_display* wayland_display_ = nullptr;
    std::optional<StandardErrorSilenced> error_output_silenced_;
    std::string failure_;
};

} // namespace lsq::platform
