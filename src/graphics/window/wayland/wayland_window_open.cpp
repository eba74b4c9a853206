// The Wayland window's start and close. The start binds what the compositor
// offers, makes an xdg-shell toplevel, asks for server-side decorations where
// they are offered (and draws its own title bar where not), and waits for the first configure, which it
// acknowledges before the first frame goes out. Every wait for the compositor is a poll of its connection
// together with the run's signals, no longer than the start's bound: a compositor that never answers neither
// holds Ctrl-C back nor keeps the run waiting. The close sends the objects' destruction and disconnects,
// which never waits for the compositor.
#include "graphics/window/wayland/wayland_window_driver.hpp"

#include "graphics/window/display_lost.hpp"
#include "graphics/window/posix/readable_wait.hpp"
#include "graphics/window/wayland/wayland_library.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <utility>

namespace lsq::platform {

std::unique_ptr<GraphicsDriver> make_wayland_window_driver(Terminal& console)
{
    return std::make_unique<WaylandWindowDriver>(console);
}

WaylandWindowDriver::WaylandWindowDriver(Terminal& console)
    : console_(console)
{
}

WaylandWindowDriver::~WaylandWindowDriver()
{
    close();
}

bool WaylandWindowDriver::fail(std::string reason)
{
    failure_ = std::move(reason);
    return false;
}

// The library counts a write to a closed connection as no error of its own,
// leaving it to the next read; the start may not read again.
bool WaylandWindowDriver::connection_broken()
{
    return write_failed_ || wayland_->display_get_error(display_) != 0;
}

bool WaylandWindowDriver::read_available()
{
    while (wayland_->display_prepare_read(display_) != 0) {
        if (wayland_->display_dispatch_pending(display_) < 0) {
            return false;
        }
    }
    pollfd connection { wayland_->display_get_fd(display_), POLLIN, 0 };
    if (::poll(&connection, 1, 0) > 0) {
        if (wayland_->display_read_events(display_) < 0) {
            return false;
        }
    } else {
        wayland_->display_cancel_read(display_);
    }
    return wayland_->display_dispatch_pending(display_) >= 0;
}

template <typename Done> bool WaylandWindowDriver::dispatch_until(Done done, Clock::time_point deadline)
{
    for (;;) {
        if (wayland_->display_dispatch_pending(display_) < 0) {
            return false;
        }
        settle();
        if (done()) {
            return true;
        }
        // What does not fit the socket now goes with the next flush; the
        // requests of a start are far fewer than its buffer holds.
        if (wayland_->display_flush(display_) < 0 && errno != EAGAIN) {
            write_failed_ = true;
            return false;
        }
        while (wayland_->display_prepare_read(display_) != 0) {
            if (wayland_->display_dispatch_pending(display_) < 0) {
                return false;
            }
        }
        if (!wait_readable(console_, wayland_->display_get_fd(display_), deadline)) {
            wayland_->display_cancel_read(display_);
            return false;
        }
        if (wayland_->display_read_events(display_) < 0) {
            return false;
        }
    }
}

bool WaylandWindowDriver::open(const Framebuffer& screen)
{
    close();
    return start(screen);
}

void WaylandWindowDriver::changed()
{
    dirty_ = true;
}

void WaylandWindowDriver::no_driver_opened()
{
    if (lost_at_start_) {
        // Right behind the echo of the Enter that started the plot.
        end_with_display_lost(false);
    }
}

void WaylandWindowDriver::close()
{
    take_down();
}

bool WaylandWindowDriver::start(const Framebuffer& screen)
{
    failure_.clear();
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    if (socket == nullptr || *socket == '\0') {
        return fail("no Wayland compositor: WAYLAND_DISPLAY is not set");
    }
    wayland_ = load_wayland(failure_);
    if (wayland_ == nullptr) {
        return false;
    }
    display_ = connect_wayland_display(*wayland_);
    if (display_ == nullptr) {
        return fail(std::string("cannot connect to the Wayland compositor ") + socket);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(start_bound_milliseconds);
    screen_ = &screen;
    shown_ = std::make_unique<Framebuffer>();
    create_window();
    const bool started = dispatch_until([this] { return globals_known_; }, deadline);
    if (started && (compositor_ == nullptr || shm_ == nullptr || wm_base_ == nullptr)) {
        take_down();
        return fail("the Wayland compositor offers no xdg-shell windows with shared memory");
    }
    if (started) {
        create_window();
    }
    if (!started || !dispatch_until([this] { return configured_; }, deadline)) {
        const bool broken = connection_broken();
        lost_at_start_ = broken;
        take_down();
        return fail(broken ? "the Wayland connection broke while the window started"
                           : "the Wayland compositor gave no answer within "
                    + std::to_string(start_bound_milliseconds / 1000) + " s");
    }
    // The first frame is out: the keymap is compiled only now, as nobody can
    // type into a window before it shows.
    if (wayland_->display_flush(display_) < 0 && errno == EAGAIN) {
        flush_owed_ = true;
    }
    static_cast<void>(keyboard_.start_keysyms());
    console_.set_companion(this);
    return true;
}

// Called twice: first, with nothing bound yet, to ask for the globals and a
// sync that says they are all told; then, with them bound, for the window.
void WaylandWindowDriver::create_window()
{
    if (registry_ == nullptr) {
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener registry_listener = [] {
            wl_registry_listener listener {};
            listener.global = [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                                  std::uint32_t version) {
                static_cast<WaylandWindowDriver*>(data)->global_added(registry, name, interface, version);
            };
            listener.global_remove = [](void* data, wl_registry* /*registry*/, std::uint32_t name) {
                static_cast<WaylandWindowDriver*>(data)->global_removed(name);
            };
            return listener;
        }();
        wl_registry_add_listener(registry_, &registry_listener, this);
        sync_ = wl_display_sync(display_);
        static const wl_callback_listener sync_listener = [] {
            wl_callback_listener listener {};
            listener.done = [](void* data, wl_callback* callback, std::uint32_t /*time*/) {
                wl_callback_destroy(callback);
                auto* driver = static_cast<WaylandWindowDriver*>(data);
                driver->sync_done();
            };
            return listener;
        }();
        wl_callback_add_listener(sync_, &sync_listener, this);
        return;
    }
    surface_ = wl_compositor_create_surface(compositor_);
    static const wl_surface_listener surface_listener = [] {
        wl_surface_listener listener {};
        listener.enter = [](void* data, wl_surface* /*surface*/, wl_output* output) {
            static_cast<WaylandWindowDriver*>(data)->surface_entered(output, true);
        };
        listener.leave = [](void* data, wl_surface* /*surface*/, wl_output* output) {
            static_cast<WaylandWindowDriver*>(data)->surface_entered(output, false);
        };
        return listener;
    }();
    wl_surface_add_listener(surface_, &surface_listener, this);
    if (viewporter_ != nullptr) {
        viewport_ = wp_viewporter_get_viewport(viewporter_, surface_);
    }
    xdg_surface_ = xdg_wm_base_get_xdg_surface(wm_base_, surface_);
    static const xdg_surface_listener shell_surface_listener = [] {
        xdg_surface_listener listener {};
        listener.configure = [](void* data, xdg_surface* /*surface*/, std::uint32_t serial) {
            static_cast<WaylandWindowDriver*>(data)->surface_configured(serial);
        };
        return listener;
    }();
    xdg_surface_add_listener(xdg_surface_, &shell_surface_listener, this);
    toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
    static const xdg_toplevel_listener toplevel_listener = [] {
        xdg_toplevel_listener listener {};
        listener.configure = [](void* data, xdg_toplevel* /*toplevel*/, std::int32_t width,
                                 std::int32_t height, wl_array* /*states*/) {
            static_cast<WaylandWindowDriver*>(data)->toplevel_configured(width, height);
        };
        listener.close = [](void* data, xdg_toplevel* /*toplevel*/) {
            static_cast<WaylandWindowDriver*>(data)->toplevel_closed();
        };
        listener.configure_bounds
            = [](void* data, xdg_toplevel* /*toplevel*/, std::int32_t width, std::int32_t height) {
                  static_cast<WaylandWindowDriver*>(data)->toplevel_bounds(width, height);
              };
        listener.wm_capabilities
            = [](void* /*data*/, xdg_toplevel* /*toplevel*/, wl_array* /*capabilities*/) {};
        return listener;
    }();
    xdg_toplevel_add_listener(toplevel_, &toplevel_listener, this);
    xdg_toplevel_set_title(toplevel_, "lsqplot");
    xdg_toplevel_set_app_id(toplevel_, "lsqplot");
    // Without server-side decorations, the window frames itself; a
    // compositor that offers them may still answer that it should.
    own_frame_ = decoration_manager_ == nullptr;
    if (decoration_manager_ != nullptr) {
        decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(decoration_manager_, toplevel_);
        static const zxdg_toplevel_decoration_v1_listener decoration_listener = [] {
            zxdg_toplevel_decoration_v1_listener listener {};
            listener.configure
                = [](void* data, zxdg_toplevel_decoration_v1* /*decoration*/, std::uint32_t mode) {
                      static_cast<WaylandWindowDriver*>(data)->decoration_configured(
                          mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
                  };
            return listener;
        }();
        zxdg_toplevel_decoration_v1_add_listener(decoration_, &decoration_listener, this);
        zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    // The first commit, without a buffer, asks for the first configure.
    wl_surface_commit(surface_);
}

void WaylandWindowDriver::take_down()
{
    if (display_ == nullptr) {
        wayland_ = nullptr;
        return;
    }
    console_.set_companion(nullptr);
    for (auto& buffer : buffers_) {
        destroy_buffer(*buffer);
    }
    buffers_.clear();
    destroy_buffer(blank_);
    blank_ = {};
    viewport_enlarges_ = false;
    if (viewport_ != nullptr) {
        wp_viewport_destroy(viewport_);
        viewport_ = nullptr;
    }
    if (viewporter_ != nullptr) {
        wp_viewporter_destroy(viewporter_);
        viewporter_ = nullptr;
    }
    if (keyboard_object_ != nullptr) {
        if (seat_version_ >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
            wl_keyboard_release(keyboard_object_);
        } else {
            wl_keyboard_destroy(keyboard_object_);
        }
    }
    destroy_buffer(arrow_);
    arrow_ = {};
    arrow_scale_ = 0;
    if (arrow_surface_ != nullptr) {
        wl_surface_destroy(arrow_surface_);
        arrow_surface_ = nullptr;
    }
    if (pointer_ != nullptr) {
        if (seat_version_ >= WL_POINTER_RELEASE_SINCE_VERSION) {
            wl_pointer_release(pointer_);
        } else {
            wl_pointer_destroy(pointer_);
        }
    }
    if (decoration_ != nullptr) {
        zxdg_toplevel_decoration_v1_destroy(decoration_);
    }
    if (toplevel_ != nullptr) {
        xdg_toplevel_destroy(toplevel_);
    }
    if (xdg_surface_ != nullptr) {
        xdg_surface_destroy(xdg_surface_);
    }
    if (surface_ != nullptr) {
        wl_surface_destroy(surface_);
    }
    for (auto& output : outputs_) {
        wl_output_destroy(output->output);
    }
    if (seat_ != nullptr) {
        wl_seat_destroy(seat_);
    }
    if (decoration_manager_ != nullptr) {
        zxdg_decoration_manager_v1_destroy(decoration_manager_);
    }
    if (wm_base_ != nullptr) {
        xdg_wm_base_destroy(wm_base_);
    }
    if (shm_ != nullptr) {
        wl_shm_destroy(shm_);
    }
    if (compositor_ != nullptr) {
        wl_compositor_destroy(compositor_);
    }
    if (sync_ != nullptr) {
        wl_callback_destroy(sync_);
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    // The window goes at the flush; a compositor that takes nothing more
    // takes it away with the connection, which the disconnect closes.
    static_cast<void>(wayland_->display_flush(display_));
    wayland_->display_disconnect(display_);
    display_ = nullptr;
    registry_ = nullptr;
    sync_ = nullptr;
    compositor_ = nullptr;
    shm_ = nullptr;
    wm_base_ = nullptr;
    decoration_manager_ = nullptr;
    seat_ = nullptr;
    keyboard_object_ = nullptr;
    pointer_ = nullptr;
    own_frame_ = false;
    title_bar_pointer_ = TitleBarPointer();
    outputs_.clear();
    entered_.clear();
    surface_ = nullptr;
    xdg_surface_ = nullptr;
    toplevel_ = nullptr;
    decoration_ = nullptr;
    write_failed_ = false;
    globals_known_ = configure_pending_ = configured_ = rescale_ = frame_owed_ = flush_owed_ = false;
    asked_width_ = asked_height_ = bounds_width_ = bounds_height_ = width_ = height_ = 0;
    unframed_width_ = unframed_height_ = 0;
    scale_ = 1;
    sent_width_ = sent_height_ = sent_scale_ = 0;
    pending_ = Event::none;
    screen_ = nullptr;
    shown_.reset();
    wayland_ = nullptr;
}

void WaylandWindowDriver::end_with_display_lost(bool line_open)
{
    lsq::platform::end_with_display_lost(console_, line_open);
}

} // namespace lsq::platform
