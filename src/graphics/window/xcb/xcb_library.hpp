// The XCB functions the X11 window driver calls, looked up in libxcb when
// graphics first start: the program does not link it, so that a run that
// never opens a window does not pay for loading it, and a machine without it
// still runs the report. The headers give only the functions' types.
#pragma once

#include <xcb/xcb.h>
// The reply of a request whose cookie was not kept: xcb_poll_for_reply.
#include <xcb/xcbext.h>

#include <string>

namespace lsq::platform {

// One line a function: the table and its loading both come from this list,
// so that a function cannot be declared and then left unloaded.
#define LSQ_XCB_FUNCTIONS(X)                                                                                 \
    X(connect)                                                                                               \
    X(disconnect)                                                                                            \
    X(connection_has_error)                                                                                  \
    X(get_setup)                                                                                             \
    X(get_file_descriptor)                                                                                   \
    X(generate_id)                                                                                           \
    X(flush)                                                                                                 \
    X(poll_for_event)                                                                                        \
    X(poll_for_reply)                                                                                        \
    X(get_maximum_request_length)                                                                            \
    X(prefetch_maximum_request_length)                                                                       \
    X(setup_roots_iterator)                                                                                  \
    X(screen_next)                                                                                           \
    X(screen_allowed_depths_iterator)                                                                        \
    X(depth_next)                                                                                            \
    X(depth_visuals_iterator)                                                                                \
    X(visualtype_next)                                                                                       \
    X(intern_atom)                                                                                           \
    X(intern_atom_reply)                                                                                     \
    X(get_property)                                                                                          \
    X(get_property_reply)                                                                                    \
    X(get_property_value)                                                                                    \
    X(get_property_value_length)                                                                             \
    X(get_keyboard_mapping)                                                                                  \
    X(get_keyboard_mapping_reply)                                                                            \
    X(get_keyboard_mapping_keysyms)                                                                          \
    X(get_keyboard_mapping_keysyms_length)                                                                   \
    X(create_window)                                                                                         \
    X(map_window)                                                                                            \
    X(configure_window)                                                                                      \
    X(change_property)                                                                                       \
    X(create_gc)                                                                                             \
    X(change_gc)                                                                                             \
    X(poly_fill_rectangle)                                                                                   \
    X(set_input_focus)                                                                                       \
    X(send_event)                                                                                            \
    X(get_input_focus)                                                                                       \
    X(get_input_focus_reply)

// Each member is named as XCB names the function, without its xcb_ prefix.
struct XcbFunctions {
// The argument is the name the member is declared with, which parentheses
// would turn into something that reads as a cast.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define LSQ_XCB_DECLARE(name) decltype(&::xcb_##name) name = nullptr;
    LSQ_XCB_FUNCTIONS(LSQ_XCB_DECLARE)
#undef LSQ_XCB_DECLARE
};

// libxcb, loaded once for the process and kept; nullptr, with the reason in
// failure, when the library or one of its functions is missing.
const XcbFunctions* load_xcb(std::string& failure);

} // namespace lsq::platform
