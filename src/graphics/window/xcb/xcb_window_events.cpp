// The frame on the window and the window's part in the console's waits:
// the frame goes out when the screen changed or the server asks for it,
// reduced where the window is smaller than the screen, and
// the window's events end the wait (Enter, Ctrl-C, the close) or the run
// (the window destroyed, the connection lost).
#include "graphics/window/xcb/xcb_window_driver.hpp"

#include "graphics/window/xcb/xcb_library.hpp"
#include "terminal/posix/wait_sources.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace lsq::platform {
namespace {

struct FreeEvent {
    void operator()(void* event) const { std::free(event); }
};

// A request's fixed part before its rectangles: its code, length, drawable
// and graphics context.
constexpr std::uint32_t fill_request_head_bytes = 12;

} // namespace

void XcbWindowDriver::fill(std::uint32_t value, const std::vector<xcb_rectangle_t>& rectangles)
{
    if (rectangles.empty()) {
        return;
    }
    const std::size_t most_rectangles = std::max<std::size_t>(
        1, (made_.most_request_bytes - fill_request_head_bytes) / sizeof(xcb_rectangle_t));
    xcb_->change_gc(made_.connection, context_, XCB_GC_FOREGROUND, &value);
    for (std::size_t first = 0; first < rectangles.size(); first += most_rectangles) {
        const std::size_t count = std::min(most_rectangles, rectangles.size() - first);
        xcb_->poly_fill_rectangle(made_.connection, made_.id, context_, static_cast<std::uint32_t>(count),
            rectangles.data() + first);
    }
}

void XcbWindowDriver::present()
{
    if (shows_reduced(made_.width, made_.height)) {
        const ReducedPlacement placement = place_reduced(made_.width, made_.height);
        reduced_rectangles(reduce_screen(*screen_, default_palette, placement.width, placement.height),
            made_.masks, made_.width, made_.height, placement, reduced_);
        for (const ValueRectangles& list : reduced_) {
            fill(list.value, list.rectangles);
        }
    } else {
        frame_rectangles(
            *screen_, made_.width, made_.height, place_image(made_.width, made_.height), rectangles_);
        for (std::size_t colour = 0; colour < rectangles_.size(); ++colour) {
            fill(made_.palette[colour], rectangles_[colour]);
        }
    }
    // A flush that fails has lost the connection, which the next look at
    // the window's events finds.
    static_cast<void>(xcb_->flush(made_.connection));
    events_may_wait_ = true;
    *shown_ = *screen_;
    dirty_ = false;
}

void XcbWindowDriver::wait_until_shown() const
{
    if (made_.connection != nullptr) {
        // The reply matters only as the end of the round trip.
        std::free(
            xcb_->get_input_focus_reply(made_.connection, xcb_->get_input_focus(made_.connection), nullptr));
    }
}

void XcbWindowDriver::before_wait()
{
    if (made_.connection == nullptr) {
        return;
    }
    if (dirty_ || *shown_ != *screen_) {
        present();
    }
}

void XcbWindowDriver::watch(WaitSources& sources) const
{
    if (made_.connection != nullptr) {
        sources.add_readable(xcb_->get_file_descriptor(made_.connection));
    }
}

int XcbWindowDriver::poll_timeout_milliseconds() const
{
    if (made_.connection == nullptr) {
        return -1;
    }
    return events_may_wait_ ? 0 : -1;
}

// Where a window manager takes part, it is asked to give the window the
// focus, and decides; where none has taken the window in, nobody else gives
// it the keys.
void XcbWindowDriver::take_focus()
{
    focus_taken_ = true;
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = made_.id;
    message.type = made_.active_window;
    // Asked by an application, at no particular time.
    message.data.data32[0] = 1;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_->send_event(made_.connection, 0, made_.root,
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char*>(&message));
    if (!reparented_) {
        xcb_->set_input_focus(made_.connection, XCB_INPUT_FOCUS_PARENT, made_.id, XCB_CURRENT_TIME);
    }
    // Fails only with the connection, which the events find.
    static_cast<void>(xcb_->flush(made_.connection));
}

WaitCompanion::Event XcbWindowDriver::handle(const xcb_generic_event_t& event, bool& redraw)
{
    // The top bit says another client sent the event, which counts the same.
    switch (event.response_type & 0x7FU) {
    case XCB_EXPOSE:
        redraw = redraw || reinterpret_cast<const xcb_expose_event_t&>(event).count == 0;
        break;
    case XCB_CONFIGURE_NOTIFY: {
        const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        if (configure.window == made_.id
            && (configure.width != made_.width || configure.height != made_.height)) {
            made_.width = configure.width;
            made_.height = configure.height;
            redraw = true;
        }
        break;
    }
    case XCB_REPARENT_NOTIFY:
        reparented_ = true;
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (property.window == made_.id && property.atom == made_.frame_extents
            && property.state == XCB_PROPERTY_NEW_VALUE) {
            ask_frame_extents();
        }
        break;
    }
    case XCB_MAP_NOTIFY:
        if (!focus_taken_) {
            take_focus();
        }
        break;
    case XCB_KEY_PRESS: {
        const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
        if ((key.state & XCB_MOD_MASK_CONTROL) != 0 && made_.keys.letter_c.test(key.detail)) {
            return Event::interrupt;
        }
        if (made_.keys.enter.test(key.detail)) {
            return Event::enter;
        }
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        if (message.type == made_.protocols && message.format == 32
            && message.data.data32[0] == made_.delete_window) {
            return Event::closed;
        }
        break;
    }
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == made_.id) {
            // Gone for good: nothing of it is left to show the plot in.
            end_with_display_lost();
        }
        break;
    case XCB_MAPPING_NOTIFY:
        if (reinterpret_cast<const xcb_mapping_notify_event_t&>(event).request == XCB_MAPPING_KEYBOARD) {
            mapping_request_ = request_key_mapping(*xcb_, made_);
            static_cast<void>(xcb_->flush(made_.connection));
        }
        break;
    default:
        // A failed request (about a window another client destroyed, say)
        // changes nothing the run needs.
        break;
    }
    return Event::none;
}

WaitCompanion::Event XcbWindowDriver::pump()
{
    if (made_.connection == nullptr) {
        return Event::none;
    }
    events_may_wait_ = false;
    Event result = Event::none;
    bool redraw = false;
    for (;;) {
        const std::unique_ptr<xcb_generic_event_t, FreeEvent> event(xcb_->poll_for_event(made_.connection));
        if (event == nullptr) {
            break;
        }
        const Event seen = handle(*event, redraw);
        if (result == Event::none) {
            result = seen;
        }
    }
    // XCB's own flag: the library never ends the process, it only says so.
    if (xcb_->connection_has_error(made_.connection) != 0) {
        end_with_display_lost();
    }
    if (mapping_request_) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_->poll_for_reply(made_.connection, *mapping_request_, &reply, &error) != 0) {
            mapping_request_.reset();
            const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeEvent> mapping(
                static_cast<xcb_get_keyboard_mapping_reply_t*>(reply));
            std::free(error);
            if (mapping != nullptr) {
                take_key_mapping(*xcb_, *mapping, made_);
            }
        }
    }
    if (extents_request_) {
        take_frame_extents();
    }
    if (redraw) {
        present();
    }
    return result;
}

} // namespace lsq::platform
