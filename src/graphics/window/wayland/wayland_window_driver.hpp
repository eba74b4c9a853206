// The graphics screen in a window of a Wayland compositor, on
// libwayland-client and libxkbcommon, both loaded at run time so that the
// program starts and reports without them. The frame goes to the compositor
// in shared-memory buffers, at the whole scale counted in buffer pixels, so
// that each screen pixel stays a sharp square on a high-density output;
// the window is an xdg-shell toplevel, framed by the compositor where it
// offers server-side decorations, and where it does not, or asks the window
// to frame itself, with a title bar of the program's own above the plot,
// which the pointer moves and closes the window by.
//
// Nothing here blocks on the compositor: the start waits for its answers
// together with the run's signals and no longer than a bound, the waits for
// Enter poll its connection beside the terminal, and the close only sends.
//
// The driver's work is spread by concern: the start, the objects and the
// close (wayland_window_open.cpp), the compositor's events and the waits
// (wayland_window_events.cpp), the buffers and the frame
// (wayland_window_present.cpp), the title bar's pixels and pointer
// (wayland_window_frame.cpp), the keys (wayland_keys.cpp).
#pragma once

#include "graphics/framebuffer.hpp"
#include "graphics/graphics_driver.hpp"
#include "graphics/window/wayland/wayland_keys.hpp"
#include "graphics/window/wayland/wayland_window_frame.hpp"
#include "graphics/window/window_driver.hpp"
#include "terminal/terminal.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
struct wp_viewport;
struct wp_viewporter;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;

namespace lsq::platform {

struct WaylandFunctions;

// The Wayland window driver, or nullptr where the build has none.
std::unique_ptr<GraphicsDriver> make_wayland_window_driver(Terminal& console);

class WaylandWindowDriver final : public GraphicsDriver, public WaitCompanion {
public:
    explicit WaylandWindowDriver(Terminal& console);
    ~WaylandWindowDriver() override;

    [[nodiscard]] std::string_view name() const override { return "window"; }
    bool open(const Framebuffer& screen) override;
    void changed() override;
    void close() override;
    void no_driver_opened() override;

    void before_wait() override;
    void watch(WaitSources& sources) const override;
    [[nodiscard]] int poll_timeout_milliseconds() const override;
    Event pump() override;

    [[nodiscard]] const std::string& failure() const { return failure_; }

    // How long a compositor may take to let the window open before it
    // counts as absent, as for an X server.
    static constexpr int start_bound_milliseconds = 3000;

    // The objects the compositor's events arrive for, and what they tell;
    // public for the listeners, which are plain functions.
    struct Output {
        wl_output* output = nullptr;
        std::uint32_t name = 0;
        int scale = 1;
        int width = 0; // its current mode, in its pixels
        int height = 0;
    };
    // A frame's pixels, in shared memory that the program maps only while
    // it draws them: once sent, they are the compositor's to read.
    struct Buffer {
        wl_buffer* buffer = nullptr;
        int memory = -1;
        std::size_t bytes = 0;
        int width = 0;
        int height = 0;
        bool busy = false;
        bool unwanted = false;
    };
    void global_added(
        wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void global_removed(std::uint32_t name);
    void surface_configured(std::uint32_t serial);
    void toplevel_configured(int width, int height);
    void toplevel_bounds(int width, int height);
    void toplevel_closed() { note(Event::closed); }
    void seat_capabilities(std::uint32_t capabilities);
    // The decoration's mode as the compositor sets it.
    void decoration_configured(bool client_side);
    // The pointer on the window's surface, in surface units; the button is
    // evdev's code.
    void pointer_entered(std::uint32_t serial, wl_surface* surface, double x, double y);
    void pointer_moved(double x, double y) { title_bar_pointer_.moved(x, y); }
    void pointer_left() { title_bar_pointer_.left(); }
    void pointer_button(std::uint32_t serial, std::uint32_t button, bool pressed);
    void surface_entered(wl_output* output, bool entered);
    void buffer_released(wl_buffer* buffer);
    void output_changed() { rescale_ = true; }
    // The sync's answer, which destroyed its callback.
    void sync_done()
    {
        globals_known_ = true;
        sync_ = nullptr;
    }
    void note(Event event)
    {
        if (pending_ == Event::none) {
            pending_ = event;
        }
    }
    WaylandKeyboard& keyboard() { return keyboard_; }
    std::vector<std::unique_ptr<Output>>& outputs() { return outputs_; }

private:
    using Clock = std::chrono::steady_clock;
    bool fail(std::string reason);
    bool start(const Framebuffer& screen);
    void take_down();
    // Reads and handles the compositor's events until done says so or the
    // deadline passes; false at the deadline or a broken connection.
    template <typename Done> bool dispatch_until(Done done, Clock::time_point deadline);
    bool connection_broken();
    // Reads what the connection has, without waiting; false when it broke.
    bool read_available();
    // line_open: the cursor is behind text of the run's, which the message
    // must not join.
    [[noreturn]] void end_with_display_lost(bool line_open = true);
    void create_window();
    [[nodiscard]] int buffer_scale() const;
    void choose_size();
    // What the events handled have left to do: the configure acknowledged
    // and answered with a frame, a frame at a new scale or owed.
    void settle();
    [[nodiscard]] bool frame_current() const;
    void present();
    Buffer* free_buffer(int width, int height);
    // A blank screen as a single pixel that the compositor enlarges; false
    // where it cannot.
    bool present_blank();
    void destroy_buffer(Buffer& buffer);
    // Sets the arrow for the pointer's entry with this serial; nothing
    // where its memory cannot be had.
    void set_pointer_arrow(std::uint32_t serial);

    Terminal& console_;
    // The connection broke amid the start: where no other driver shows the
    // plot, the run says so rather than report a failed start.
    bool lost_at_start_ = false;
    const WaylandFunctions* wayland_ = nullptr;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_callback* sync_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_base_ = nullptr;
    zxdg_decoration_manager_v1* decoration_manager_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    // The blank screen's one pixel, and whether the viewport enlarges it.
    Buffer blank_ {};
    bool viewport_enlarges_ = false;
    wl_seat* seat_ = nullptr;
    std::uint32_t seat_version_ = 0;
    wl_keyboard* keyboard_object_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    // The pointer's arrow over the window, made the first time the pointer
    // comes, at the window's scale then.
    wl_surface* arrow_surface_ = nullptr;
    Buffer arrow_ {};
    int arrow_scale_ = 0;
    // The window draws its own title bar: the compositor offers no
    // server-side decorations, or asked for client-side ones.
    bool own_frame_ = false;
    TitleBarPointer title_bar_pointer_;
    std::uint32_t compositor_version_ = 0;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<wl_output*> entered_;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdg_surface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zxdg_toplevel_decoration_v1* decoration_ = nullptr;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    WaylandKeyboard keyboard_;

    bool globals_known_ = false;
    // A configure seen and not yet acknowledged, and whether one ever was.
    bool configure_pending_ = false;
    std::uint32_t configure_serial_ = 0;
    bool configured_ = false;
    // The size the compositor asks for, in surface units; 0 for the
    // window's own choice. The bounds: what the compositor says a window
    // should stay within.
    int asked_width_ = 0;
    int asked_height_ = 0;
    int bounds_width_ = 0;
    int bounds_height_ = 0;
    // The window's size in surface units, and its buffer scale.
    int width_ = 0;
    int height_ = 0;
    // The size before the compositor changed who draws the frame, which it
    // may ask for again; 0 otherwise.
    int unframed_width_ = 0;
    int unframed_height_ = 0;
    int scale_ = 1;
    // The size and scale of the frame last sent; 0 before the first.
    int sent_width_ = 0;
    int sent_height_ = 0;
    int sent_scale_ = 0;
    bool rescale_ = false;
    // A frame still to go out, as the buffers were all busy.
    bool frame_owed_ = false;
    bool flush_owed_ = false;
    bool write_failed_ = false;
    Event pending_ = Event::none;

    const Framebuffer* screen_ = nullptr;
    std::unique_ptr<Framebuffer> shown_;
    bool dirty_ = false;
    std::string failure_;
};

} // namespace lsq::platform
