// The compositor's events to the Wayland window and the window's part in the
// console's waits: the globals bound, the outputs' scales and sizes, the
// configures acknowledged, the keyboard's keymap and keys, the pointer on the
// window's own title bar, the close, and a connection that breaks, which
// ends the run as a lost X display does.
#include "graphics/window/wayland/wayland_window_driver.hpp"

#include "graphics/window/wayland/wayland_library.hpp"
#include "graphics/window/window_image.hpp"
#include "terminal/posix/wait_sources.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/input-event-codes.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace lsq::platform {
namespace {

// How long a wait may block while requests wait for room in the socket.
constexpr int flush_retry_milliseconds = 100;

WaylandWindowDriver& driver_of(void* data)
{
    return *static_cast<WaylandWindowDriver*>(data);
}

const wl_output_listener output_listener = [] {
    wl_output_listener listener {};
    listener.geometry = [](void* /*data*/, wl_output* /*output*/, std::int32_t /*x*/, std::int32_t /*y*/,
                            std::int32_t /*width_mm*/, std::int32_t /*height_mm*/, std::int32_t /*subpixel*/,
                            const char* /*make*/, const char* /*model*/, std::int32_t /*transform*/) {};
    listener.mode = [](void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
                        std::int32_t height, std::int32_t /*refresh*/) {
        if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) {
            return;
        }
        for (auto& known : driver_of(data).outputs()) {
            if (known->output == output) {
                known->width = width;
                known->height = height;
            }
        }
    };
    listener.done = [](void* data, wl_output* /*output*/) { driver_of(data).output_changed(); };
    listener.scale = [](void* data, wl_output* output, std::int32_t factor) {
        for (auto& known : driver_of(data).outputs()) {
            if (known->output == output) {
                known->scale = std::max(1, factor);
            }
        }
        driver_of(data).output_changed();
    };
    listener.name = [](void* /*data*/, wl_output* /*output*/, const char* /*name*/) {};
    listener.description = [](void* /*data*/, wl_output* /*output*/, const char* /*description*/) {};
    return listener;
}();

const xdg_wm_base_listener wm_base_listener = [] {
    xdg_wm_base_listener listener {};
    listener.ping
        = [](void* /*data*/, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); };
    return listener;
}();

const wl_keyboard_listener keyboard_listener = [] {
    wl_keyboard_listener listener {};
    listener.keymap = [](void* data, wl_keyboard* /*keyboard*/, std::uint32_t format, std::int32_t descriptor,
                          std::uint32_t size) {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
            if (text != MAP_FAILED) {
                // The text ends in a zero byte, which the view leaves out.
                driver_of(data).keyboard().take_keymap(std::string_view(
                    static_cast<const char*>(text), ::strnlen(static_cast<const char*>(text), size)));
                ::munmap(text, size);
            }
        }
        // A descriptor of this client's own, only read.
        static_cast<void>(::close(descriptor));
    };
    listener.enter = [](void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
                         wl_surface* /*surface*/, wl_array* /*keys*/) {};
    listener.leave
        = [](void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/, wl_surface* /*surface*/) {};
    listener.key = [](void* data, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/, std::uint32_t /*time*/,
                       std::uint32_t key, std::uint32_t state) {
        WaylandWindowDriver& driver = driver_of(data);
        driver.note(driver.keyboard().key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED));
    };
    listener.modifiers
        = [](void* data, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/, std::uint32_t depressed,
              std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
              driver_of(data).keyboard().modifiers(depressed, latched, locked, group);
          };
    listener.repeat_info
        = [](void* /*data*/, wl_keyboard* /*keyboard*/, std::int32_t /*rate*/, std::int32_t /*delay*/) {};
    return listener;
}();

const wl_pointer_listener pointer_listener = [] {
    wl_pointer_listener listener {};
    listener.enter = [](void* data, wl_pointer* /*pointer*/, std::uint32_t serial, wl_surface* surface,
                         wl_fixed_t x, wl_fixed_t y) {
        driver_of(data).pointer_entered(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
    };
    listener.leave = [](void* data, wl_pointer* /*pointer*/, std::uint32_t /*serial*/,
                         wl_surface* /*surface*/) { driver_of(data).pointer_left(); };
    listener.motion
        = [](void* data, wl_pointer* /*pointer*/, std::uint32_t /*time*/, wl_fixed_t x, wl_fixed_t y) {
              driver_of(data).pointer_moved(wl_fixed_to_double(x), wl_fixed_to_double(y));
          };
    listener.button = [](void* data, wl_pointer* /*pointer*/, std::uint32_t serial, std::uint32_t /*time*/,
                          std::uint32_t button, std::uint32_t state) {
        driver_of(data).pointer_button(serial, button, state == WL_POINTER_BUTTON_STATE_PRESSED);
    };
    listener.axis = [](void* /*data*/, wl_pointer* /*pointer*/, std::uint32_t /*time*/,
                        std::uint32_t /*axis*/, wl_fixed_t /*value*/) {};
    listener.frame = [](void* /*data*/, wl_pointer* /*pointer*/) {};
    listener.axis_source = [](void* /*data*/, wl_pointer* /*pointer*/, std::uint32_t /*source*/) {};
    listener.axis_stop
        = [](void* /*data*/, wl_pointer* /*pointer*/, std::uint32_t /*time*/, std::uint32_t /*axis*/) {};
    listener.axis_discrete
        = [](void* /*data*/, wl_pointer* /*pointer*/, std::uint32_t /*axis*/, std::int32_t /*discrete*/) {};
    return listener;
}();

const wl_seat_listener seat_listener = [] {
    wl_seat_listener listener {};
    listener.capabilities = [](void* data, wl_seat* /*seat*/, std::uint32_t capabilities) {
        driver_of(data).seat_capabilities(capabilities);
    };
    listener.name = [](void* /*data*/, wl_seat* /*seat*/, const char* /*name*/) {};
    return listener;
}();

const wl_buffer_listener buffer_listener = [] {
    wl_buffer_listener listener {};
    listener.release = [](void* data, wl_buffer* buffer) { driver_of(data).buffer_released(buffer); };
    return listener;
}();

template <typename Proxy>
Proxy* bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface, std::uint32_t version)
{
    return static_cast<Proxy*>(wl_registry_bind(registry, name, &interface, version));
}

} // namespace

const wl_buffer_listener& window_buffer_listener()
{
    return buffer_listener;
}

// The versions bound are the oldest that give what the window uses: the
// buffer scale and buffer damage (wl_compositor 4), the bounds of a
// toplevel (xdg_wm_base 4), the keyboard's and pointer's release (wl_seat 5), the output's
// scale and its done (wl_output 2).
void WaylandWindowDriver::global_added(
    wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    const std::string_view offered(interface);
    if (offered == wl_compositor_interface.name && compositor_ == nullptr) {
        compositor_version_ = std::min<std::uint32_t>(version, 4);
        compositor_ = bind<wl_compositor>(registry, name, wl_compositor_interface, compositor_version_);
    } else if (offered == wl_shm_interface.name && shm_ == nullptr) {
        shm_ = bind<wl_shm>(registry, name, wl_shm_interface, 1);
    } else if (offered == xdg_wm_base_interface.name && wm_base_ == nullptr) {
        wm_base_
            = bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, std::min<std::uint32_t>(version, 4));
        xdg_wm_base_add_listener(wm_base_, &wm_base_listener, this);
    } else if (offered == zxdg_decoration_manager_v1_interface.name && decoration_manager_ == nullptr) {
        decoration_manager_
            = bind<zxdg_decoration_manager_v1>(registry, name, zxdg_decoration_manager_v1_interface, 1);
    } else if (offered == wp_viewporter_interface.name && viewporter_ == nullptr) {
        viewporter_ = bind<wp_viewporter>(registry, name, wp_viewporter_interface, 1);
    } else if (offered == wl_seat_interface.name && seat_ == nullptr) {
        seat_version_ = std::min<std::uint32_t>(version, 5);
        seat_ = bind<wl_seat>(registry, name, wl_seat_interface, seat_version_);
        wl_seat_add_listener(seat_, &seat_listener, this);
    } else if (offered == wl_output_interface.name && version >= 2) {
        auto output = std::make_unique<Output>();
        output->name = name;
        output->output = bind<wl_output>(registry, name, wl_output_interface, 2);
        wl_output_add_listener(output->output, &output_listener, this);
        outputs_.push_back(std::move(output));
    }
}

void WaylandWindowDriver::global_removed(std::uint32_t name)
{
    const auto gone = std::find_if(
        outputs_.begin(), outputs_.end(), [name](const auto& output) { return output->name == name; });
    if (gone != outputs_.end()) {
        std::erase(entered_, (*gone)->output);
        wl_output_destroy((*gone)->output);
        outputs_.erase(gone);
        rescale_ = true;
    }
}

void WaylandWindowDriver::seat_capabilities(std::uint32_t capabilities)
{
    const bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has_keyboard && keyboard_object_ == nullptr) {
        keyboard_object_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_object_, &keyboard_listener, this);
    } else if (!has_keyboard && keyboard_object_ != nullptr) {
        if (seat_version_ >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
            wl_keyboard_release(keyboard_object_);
        } else {
            wl_keyboard_destroy(keyboard_object_);
        }
        keyboard_object_ = nullptr;
    }
    const bool has_pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (has_pointer && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &pointer_listener, this);
    } else if (!has_pointer && pointer_ != nullptr) {
        if (seat_version_ >= WL_POINTER_RELEASE_SINCE_VERSION) {
            wl_pointer_release(pointer_);
        } else {
            wl_pointer_destroy(pointer_);
        }
        pointer_ = nullptr;
        title_bar_pointer_.left();
    }
}

void WaylandWindowDriver::pointer_entered(std::uint32_t serial, wl_surface* surface, double x, double y)
{
    if (surface == surface_) {
        set_pointer_arrow(serial);
        title_bar_pointer_.entered();
        title_bar_pointer_.moved(x, y);
    }
}

// The press's serial is what lets the compositor start the move: it moves
// a window only while the button that a press of its own began is held.
void WaylandWindowDriver::pointer_button(std::uint32_t serial, std::uint32_t button, bool pressed)
{
    if (!own_frame_ || button != BTN_LEFT) {
        return;
    }
    switch (title_bar_pointer_.button(pressed, width_)) {
    case TitleBarPointer::Action::move:
        xdg_toplevel_move(toplevel_, seat_, serial);
        break;
    case TitleBarPointer::Action::close:
        toplevel_closed();
        break;
    case TitleBarPointer::Action::none:
        break;
    }
}

void WaylandWindowDriver::surface_entered(wl_output* output, bool entered)
{
    std::erase(entered_, output);
    if (entered) {
        entered_.push_back(output);
    }
    rescale_ = true;
}

void WaylandWindowDriver::surface_configured(std::uint32_t serial)
{
    configure_serial_ = serial;
    configure_pending_ = true;
}

void WaylandWindowDriver::toplevel_configured(int width, int height)
{
    asked_width_ = std::max(0, width);
    asked_height_ = std::max(0, height);
}

void WaylandWindowDriver::toplevel_bounds(int width, int height)
{
    bounds_width_ = std::max(0, width);
    bounds_height_ = std::max(0, height);
}

void WaylandWindowDriver::settle()
{
    if (configure_pending_) {
        configure_pending_ = false;
        choose_size();
        xdg_surface_ack_configure(xdg_surface_, configure_serial_);
        configured_ = true;
        rescale_ = false;
        // A configure that changes nothing (a floating window's, once it is
        // placed) is answered by a commit of the frame there is.
        if (frame_current()) {
            wl_surface_commit(surface_);
        } else {
            present();
        }
        return;
    }
    if (configured_ && ((rescale_ && buffer_scale() != scale_) || frame_owed_)) {
        scale_ = buffer_scale();
        present();
    }
    rescale_ = false;
}

void WaylandWindowDriver::before_wait()
{
    if (display_ == nullptr) {
        return;
    }
    if (dirty_ || *shown_ != *screen_) {
        present();
    }
    flush_owed_ = wayland_->display_flush(display_) < 0;
    if (flush_owed_ && errno != EAGAIN) {
        end_with_display_lost();
    }
}

void WaylandWindowDriver::watch(WaitSources& sources) const
{
    if (display_ != nullptr) {
        sources.add_readable(wayland_->display_get_fd(display_));
    }
}

int WaylandWindowDriver::poll_timeout_milliseconds() const
{
    if (display_ == nullptr) {
        return -1;
    }
    return pending_ != Event::none ? 0 : (flush_owed_ ? flush_retry_milliseconds : -1);
}

WaitCompanion::Event WaylandWindowDriver::pump()
{
    if (display_ == nullptr) {
        return Event::none;
    }
    if (!read_available()) {
        end_with_display_lost();
    }
    settle();
    before_wait();
    return std::exchange(pending_, Event::none);
}

} // namespace lsq::platform
