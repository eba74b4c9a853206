// Room for a window manager's frame on a small screen. The frame takes room
// of its own, which the manager tells only once it has framed the window
// (_NET_FRAME_EXTENTS): where the frame and the window together overflow the
// work area, the window takes, once, the size the rest holds, with the screen
// reduced in it, and moves to its middle; a size the user gives it later
// stays. The extents are asked for without waiting, as every request the
// run's own thread makes.
#include "graphics/window/xcb/xcb_window_driver.hpp"

#include "graphics/window/window_image.hpp"
#include "graphics/window/xcb/xcb_library.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace lsq::platform {
namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// The extents are four numbers: left, right, top and bottom.
constexpr std::uint32_t extent_count = 4;

} // namespace

void XcbWindowDriver::ask_frame_extents()
{
    if (frame_fitted_) {
        return;
    }
    // A manager may tell of no frame first and of the frame a moment later,
    // both before the first reply: the later value is asked for again.
    if (extents_request_) {
        extents_changed_ = true;
        return;
    }
    extents_request_ = xcb_->get_property(made_.connection, 0, made_.id, made_.frame_extents,
                               XCB_ATOM_CARDINAL, 0, extent_count)
                           .sequence;
    // Fails only with the connection, which the events find. The write may
    // have read the reply already, where no wait on the connection sees it.
    static_cast<void>(xcb_->flush(made_.connection));
    events_may_wait_ = true;
}

void XcbWindowDriver::take_frame_extents()
{
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_->poll_for_reply(made_.connection, *extents_request_, &reply, &error) == 0) {
        return;
    }
    extents_request_.reset();
    if (std::exchange(extents_changed_, false)) {
        std::free(reply);
        std::free(error);
        ask_frame_extents();
        return;
    }
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> extents(
        static_cast<xcb_get_property_reply_t*>(reply));
    std::free(error);
    if (extents == nullptr || extents->format != 32
        || xcb_->get_property_value_length(extents.get()) < static_cast<int>(4 * extent_count)) {
        return;
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_->get_property_value(extents.get()));
    // Beyond any screen: a manager's mistake, which nothing can make room for.
    const auto extent = [values](std::size_t index) {
        return static_cast<int>(std::min<std::uint32_t>(values[index], 32767));
    };
    fit_with_frame(extent(0), extent(1), extent(2), extent(3));
}

void XcbWindowDriver::fit_with_frame(int left, int right, int top, int bottom)
{
    // No frame yet: a manager may say so before it frames the window.
    if (left == 0 && right == 0 && top == 0 && bottom == 0) {
        return;
    }
    frame_fitted_ = true;
    const ScreenArea& area = made_.area;
    const int room_width = area.width - left - right;
    const int room_height = area.height - top - bottom;
    if ((made_.width <= room_width && made_.height <= room_height) || room_width <= 0 || room_height <= 0) {
        return;
    }
    const OpeningSize size = opening_size(room_width, room_height, largest_opening_scale);
    // The place is the frame's, as the manager reads it for a window that
    // keeps the usual gravity: its top-left corner.
    const int frame_left = area.left + (room_width - size.width) / 2;
    const int frame_top = area.top + (room_height - size.height) / 2;
    // The one size the window may have goes first, or the manager would
    // refuse the new one; the frame follows at the next configure.
    set_size_hints(*xcb_, made_, { frame_left, frame_top, size.width, size.height });
    const std::array<std::uint32_t, 4> values { static_cast<std::uint32_t>(frame_left),
        static_cast<std::uint32_t>(frame_top), static_cast<std::uint32_t>(size.width),
        static_cast<std::uint32_t>(size.height) };
    xcb_->configure_window(made_.connection, made_.id,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
        values.data());
    // Fails only with the connection, which the events find.
    static_cast<void>(xcb_->flush(made_.connection));
    events_may_wait_ = true;
}

} // namespace lsq::platform
