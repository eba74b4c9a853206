// Opening and closing the window. The close only hangs up: the server takes
// the window away with the connection, and a server that has stopped
// answering cannot hold the run's end, as nothing waits for it.
#include "graphics/window/xcb/xcb_window_driver.hpp"

#include "graphics/window/display_lost.hpp"
#include "graphics/window/xcb/xcb_library.hpp"
#include "graphics/window/xcb/xcb_window.hpp"

#include <cstdlib>
#include <utility>

namespace lsq::platform {

// Null means no X11 window can be offered: DISPLAY is unset or empty, or the library does not
// load. No connection is tried here, so a driver that is returned may still fail to open.
std::unique_ptr<GraphicsDriver> make_x11_window_driver(Terminal& console)
{
    const char* display = std::getenv("DISPLAY");
    std::string failure;
    if (display == nullptr || *display == '\0' || load_xcb(failure) == nullptr) {
        return nullptr;
    }
    return std::make_unique<XcbWindowDriver>(console);
}

XcbWindowDriver::XcbWindowDriver(Terminal& console)
    : console_(console)
{
}

XcbWindowDriver::~XcbWindowDriver()
{
    close();
}

bool XcbWindowDriver::fail(std::string reason)
{
    failure_ = std::move(reason);
    return false;
}

bool XcbWindowDriver::open(const Framebuffer& screen)
{
    // Drops the window of an earlier open; without one this returns at once.
    close();
    failure_.clear();
    display_lost_at_start_ = false;
    xcb_ = load_xcb(failure_);
    if (xcb_ == nullptr) {
        return false;
    }
    // start() fills made_ only when it returns Started::window; on any other result it has set
    // failure_.
    const Started started = start();
    if (started != Started::window) {
        display_lost_at_start_ = started == Started::lost;
        return false;
    }
    context_ = xcb_->generate_id(made_.connection);
    // Zero turns off the GraphicsExpose and NoExpose events that copies through this context would
    // otherwise cause.
    const std::uint32_t no_exposures = 0;
    xcb_->create_gc(made_.connection, context_, made_.id, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    screen_ = &screen;
    shown_ = std::make_unique<Framebuffer>();
    // A frame_fitted_ left true would stop ask_frame_extents() from asking for the new window.
    reparented_ = false;
    focus_taken_ = false;
    mapping_request_.reset();
    extents_request_.reset();
    extents_changed_ = false;
    frame_fitted_ = false;
    present();
    // The requests above report no failure themselves, but a broken connection stays in error, so
    // one check after them is enough.
    if (xcb_->connection_has_error(made_.connection) != 0) {
        close();
        display_lost_at_start_ = true;
        return fail("the X server's connection was lost while the window started");
    }
    console_.set_companion(this);
    companion_ = true;
    return true;
}

void XcbWindowDriver::close()
{
    if (made_.connection == nullptr) {
        return;
    }
    // An open that failed before registering leaves the console's companion alone.
    if (std::exchange(companion_, false)) {
        console_.set_companion(nullptr);
    }
    // The null left here makes a later close, the destructor's included, do nothing.
    xcb_->disconnect(std::exchange(made_.connection, nullptr));
    made_ = X11Window {};
    context_ = 0;
    screen_ = nullptr;
    shown_.reset();
}

void XcbWindowDriver::no_driver_opened()
{
    // Stays false after a start that timed out or failed without losing the connection.
    if (display_lost_at_start_) {
        // Right behind the echo of the Enter that started the plot.
        lsq::platform::end_with_display_lost(console_, false);
    }
}

void XcbWindowDriver::end_with_display_lost()
{
    // Qualified, since the bare name would find this member instead of the free function.
    lsq::platform::end_with_display_lost(console_, true);
}

} // namespace lsq::platform
