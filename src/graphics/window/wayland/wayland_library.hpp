// libwayland-client and libxkbcommon, loaded at run time: the program does
// not link them, so that it starts and reports on a machine without them.
// The window reaches libwayland-client through this table, and the generated
// protocol code reaches it through the forwarders that wayland_protocol.hpp
// names in place of the library's own functions. libxkbcommon is loaded
// apart, later: it is needed for the keys only, after the first frame.
#pragma once

#include "graphics/window/wayland/wayland_protocol.hpp"

#include <cstdint>
#include <string>
#include <xkbcommon/xkbcommon.h>

namespace lsq::platform {

// One line a function of libwayland-client, as the library names it without
// its wl_ prefix: the table and its loading both come from the list.
#define LSQ_WAYLAND_FUNCTIONS(X)                                                                             \
    X(display_connect)                                                                                       \
    X(display_disconnect)                                                                                    \
    X(display_get_fd)                                                                                        \
    X(display_get_error)                                                                                     \
    X(display_dispatch_pending)                                                                              \
    X(display_flush)                                                                                         \
    X(display_prepare_read)                                                                                  \
    X(display_cancel_read)                                                                                   \
    X(display_read_events)                                                                                   \
    X(proxy_marshal_array_flags)

struct WaylandFunctions {
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define LSQ_WAYLAND_DECLARE(name) decltype(&::wl_##name) name = nullptr;
    LSQ_WAYLAND_FUNCTIONS(LSQ_WAYLAND_DECLARE)
#undef LSQ_WAYLAND_DECLARE
    // These the generated code calls by their own names, which are the
    // forwarders' here.
    int (*proxy_add_listener)(wl_proxy*, void (**)(), void*) = nullptr;
    void (*proxy_destroy)(wl_proxy*) = nullptr;
    std::uint32_t (*proxy_get_version)(wl_proxy*) = nullptr;
    void (*proxy_set_user_data)(wl_proxy*, void*) = nullptr;
    void* (*proxy_get_user_data)(wl_proxy*) = nullptr;
};

// libwayland-client, loaded once for the process and kept; nullptr, with the
// reason in failure, when the library or one of its functions is missing.
const WaylandFunctions* load_wayland(std::string& failure);

// The display's connection, made through the loaded library; the display is
// the first object whose requests the forwarders pass on.
wl_display* connect_wayland_display(const WaylandFunctions& wayland);

#define LSQ_XKB_FUNCTIONS(X)                                                                                 \
    X(context_new)                                                                                           \
    X(context_unref)                                                                                         \
    X(keymap_new_from_string)                                                                                \
    X(keymap_unref)                                                                                          \
    X(keymap_key_by_name)                                                                                    \
    X(state_new)                                                                                             \
    X(state_unref)                                                                                           \
    X(state_update_mask)                                                                                     \
    X(state_key_get_one_sym)                                                                                 \
    X(state_mod_name_is_active)

// Each member as libxkbcommon names the function without its xkb_ prefix.
struct XkbFunctions {
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define LSQ_XKB_DECLARE(name) decltype(&::xkb_##name) name = nullptr;
    LSQ_XKB_FUNCTIONS(LSQ_XKB_DECLARE)
#undef LSQ_XKB_DECLARE
};

// libxkbcommon, loaded once for the process; nullptr when it is missing, and
// the keys are then read by their evdev codes.
const XkbFunctions* load_xkbcommon();

} // namespace lsq::platform
