// A driver that shows nothing and, while it is the one open, writes down
// every call the graphics library draws, one readable line per call, such as
// "Line(100, 450, 100, 50)". Tests keep the shared list while the library
// owns the driver.
#pragma once

#include "graphics/graphics_calls.hpp"
#include "graphics/graphics_driver.hpp"

#include <memory>
#include <string>
#include <vector>

namespace lsq::testing {

using CallList = std::vector<std::string>;

class RecordingDriver : public platform::GraphicsDriver, public platform::GraphicsCallObserver {
public:
    // A driver that refuses to open records nothing but counts the attempts.
    explicit RecordingDriver(std::shared_ptr<CallList> calls, bool opens = true);
    ~RecordingDriver() override;

    [[nodiscard]] std::string_view name() const override { return "recording"; }
    bool open(const platform::Framebuffer& screen) override;
    void changed() override;
    void close() override;

    void on_init_graph(int driver, int mode, std::string_view driver_directory) override;
    void on_set_colour(int colour) override;
    void on_set_line_style(int style, int pattern, int thickness) override;
    void on_line(int x1, int y1, int x2, int y2) override;
    void on_put_pixel(int x, int y, int colour) override;
    void on_out_text(int x, int y, std::string_view text) override;

    [[nodiscard]] int open_attempts() const { return open_attempts_; }
    [[nodiscard]] int changes() const { return changes_; }
    [[nodiscard]] const platform::Framebuffer* screen() const { return screen_; }

private:
    std::shared_ptr<CallList> calls_;
    bool opens_;
    int open_attempts_ = 0;
    int changes_ = 0;
    const platform::Framebuffer* screen_ = nullptr;
};

} // namespace lsq::testing
