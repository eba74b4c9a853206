// The graphics screen in a window of an X server, through XCB. The program
// does not link libxcb: it is loaded when graphics start, so that the text
// report costs nothing on a machine without it or without a display.
//
// The driver's work is spread by concern: opening and closing
// (xcb_window_open.cpp), the start on a thread of its own with its bound
// (xcb_window_start.cpp), the requests that make the window
// (x11_window_creation.cpp), the frame and the window's events in the
// console's waits (xcb_window_events.cpp), the room made for a window
// manager's frame on a small screen (xcb_window_fit.cpp). What needs no server is apart:
// the keys (x11_keys.cpp) and the frame as rectangles (x11_frame.cpp).
#pragma once

#include "graphics/framebuffer.hpp"
#include "graphics/graphics_driver.hpp"
#include "graphics/window/xcb/x11_frame.hpp"
#include "graphics/window/xcb/x11_window_creation.hpp"
#include "terminal/terminal.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lsq::platform {

struct XcbFunctions;

class XcbWindowDriver final : public GraphicsDriver, public WaitCompanion {
public:
    explicit XcbWindowDriver(Terminal& console);
    ~XcbWindowDriver() override;

    [[nodiscard]] std::string_view name() const override { return "window"; }
    bool open(const Framebuffer& screen) override;
    void changed() override { dirty_ = true; }
    void close() override;
    void no_driver_opened() override;

    void before_wait() override;
    void watch(WaitSources& sources) const override;
    [[nodiscard]] int poll_timeout_milliseconds() const override;
    Event pump() override;

    // Why the last open failed, for a person reading a test's output.
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // The window's X id while open, 0 otherwise: for a look at what it shows.
    [[nodiscard]] xcb_window_t window() const { return made_.id; }

    // Returns once the server has drawn every frame sent: a round trip. For
    // the benchmark and the tests only, as the run itself must never wait
    // for a server that may have stopped answering.
    void wait_until_shown() const;

    // How long the X server may take to let the window open before it counts
    // as absent: a dead X forward over SSH takes the connection and never
    // answers.
    static constexpr int start_bound_milliseconds = 3000;

private:
    enum class Started { window, failed, no_answer, lost };
    bool fail(std::string reason);
    Started start();
    void present();
    void fill(std::uint32_t value, const std::vector<xcb_rectangle_t>& rectangles);
    void ask_frame_extents();
    void take_frame_extents();
    void fit_with_frame(int left, int right, int top, int bottom);
    Event handle(const xcb_generic_event_t& event, bool& redraw);
    void take_focus();
    [[noreturn]] void end_with_display_lost();

    Terminal& console_;
    const XcbFunctions* xcb_ = nullptr;
    X11Window made_;
    xcb_gcontext_t context_ = 0;
    const Framebuffer* screen_ = nullptr;
    // What was last put on the window, so that a wait shows a change even
    // when nobody said changed().
    std::unique_ptr<Framebuffer> shown_;
    ColourRectangles rectangles_;
    ReducedRectangles reduced_;
    bool dirty_ = false;
    // Whether the console's waits have the window as their companion.
    bool companion_ = false;
    // A write to the server may have read events into XCB's queue, where no
    // wait on the connection sees them.
    bool events_may_wait_ = false;
    bool reparented_ = false;
    bool focus_taken_ = false;
    // The keyboard mapping asked for again, its reply not read yet.
    std::optional<unsigned int> mapping_request_;
    // The window manager's frame asked for, its reply not read yet.
    std::optional<unsigned int> extents_request_;
    // The frame changed again while its first value was on the way.
    bool extents_changed_ = false;
    // The window has been made to fit the work area with its frame.
    bool frame_fitted_ = false;
    // The X server's connection broke amid the start: where no other driver
    // shows the plot, the run says so rather than report a failed start.
    bool display_lost_at_start_ = false;
    std::string failure_;
};

} // namespace lsq::platform
