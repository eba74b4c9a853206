// The graphics screen in a window of the Windows desktop, drawn with GDI: the
// framebuffer itself is an 8-bit device-independent bitmap of the 16
// colours, stretched by a whole number onto the window, so every screen
// pixel is a sharp square and nothing is converted on the way.
#pragma once

#include "graphics/framebuffer.hpp"
#include "graphics/graphics_driver.hpp"
#include "graphics/window/window_driver.hpp"
#include "terminal/terminal.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

struct HWND__;
struct HDC__;

namespace lsq::platform {

class GdiWindowDriver final : public GraphicsDriver, public WaitCompanion {
public:
    explicit GdiWindowDriver(Terminal& console);
    ~GdiWindowDriver() override;

    [[nodiscard]] std::string_view name() const override { return "window"; }
    // Fails where there is no desktop to make a window on.
    bool open(const Framebuffer& screen) override;
    void changed() override { dirty_ = true; }
    void close() override;

    void before_wait() override;
    // The console's wait wakes for the window's messages by itself.
    [[nodiscard]] int poll_timeout_milliseconds() const override { return -1; }
    Event pump() override;

    // What the window procedure makes of one message; false when it is
    // none of the driver's.
    bool handle(unsigned message, std::uintptr_t parameter);
    void paint();

private:
    void paint_reduced(HDC__* context, int width, int height);

    Terminal& console_;
    HWND__* window_ = nullptr;
    const Framebuffer* screen_ = nullptr;
    bool dirty_ = false;
    // What the messages dispatched so far ask of the wait; the first one
    // counts.
    Event pending_ = Event::none;
};

} // namespace lsq::platform
