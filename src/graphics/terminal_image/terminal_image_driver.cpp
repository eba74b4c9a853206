// The terminal is asked, never guessed from TERM: the first query finds a
// multiplexer in between, the second the kind of image, the third the size
// of the text area. The image is drawn
// when a wait for Enter is about to block, with the cursor saved around it so
// the echo of the wait stays on the row below the image. When the terminal is
// resized while the image shows, the wait lets the driver ask for the size
// again and draw the image anew at the size that now fits.
#include "graphics/terminal_image/terminal_image_driver.hpp"

#include "graphics/terminal_image/downscaler.hpp"
#include "graphics/terminal_image/kitty_encoder.hpp"
#include "graphics/terminal_image/sixel_encoder.hpp"
#include "graphics/terminal_image/terminal_image_detection.hpp"
#include "terminal/terminal.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace lsq::platform {
namespace {

using namespace std::chrono_literals;

// Every terminal measured answers within 30 ms and kitty's graphics reply
// within 140 ms; one that answers nothing must not hold the start for long.
// Once it has answered the first query it answers the others too, and they
// wait for that over a slow link as long as it takes (answer_patience).
constexpr auto identity_timeout = 750ms;

constexpr int kitty_image_id = 7312;

const std::string enter_alternate_screen = "\x1b[?1049h\x1b[H\x1b[2J";
const std::string leave_alternate_screen = "\x1b[?1049l";

std::string delete_kitty_image()
{
    return "\x1b_Ga=d,d=I,i=" + std::to_string(kitty_image_id) + ",q=2\x1b\\";
}

class TerminalImageDriver final : public GraphicsDriver, public WaitCompanion {
public:
    explicit TerminalImageDriver(Terminal& console)
        : console_(console)
    {
    }

    [[nodiscard]] std::string_view name() const override
    {
        switch (kind_) {
        case Kind::kitty:
            return "kitty";
        case Kind::sixel:
            return "sixel";
        case Kind::none:
            break;
        }
        return "terminal image";
    }

    bool open(const Framebuffer& screen) override
    {
        // Only a terminal that can also answer is asked.
        if (!console_.is_terminal() || !console_.input_is_terminal()) {
            return false;
        }
        // A multiplexer is known first, and gets nothing it would take for a
        // title: the plot would not survive its next redraw anyway.
        const ImageCapabilities identity = parse_capability_replies(
            console_.query(identity_request(), capability_replies_complete, identity_timeout));
        if (!identity.attributes_answered || identity.multiplexer) {
            return false;
        }
        const ImageCapabilities capabilities = parse_capability_replies(
            console_.query(capability_request(), capability_replies_complete, answer_patience));
        if (!capabilities.attributes_answered) {
            return false;
        }
        const Kind kind = capabilities.kitty_graphics ? Kind::kitty
            : identity.sixel                          ? Kind::sixel
                                                      : Kind::none;
        if (kind == Kind::none) {
            return false;
        }
        // A resize before now changes nothing: the size is asked next.
        static_cast<void>(console_.take_resize());
        const TerminalGeometry geometry = ask_geometry(kind);
        if (kind == Kind::sixel && geometry.colour_registers > 0
            && geometry.colour_registers < Framebuffer::colours) {
            return false;
        }

        kind_ = kind;
        screen_ = &screen;
        layout_ = image_layout(geometry, kind == Kind::sixel);
        colour_registers_ = geometry.colour_registers;
        zlib_ = kind == Kind::kitty ? Zlib::load() : nullptr;
        shown_ = false;
        changed_ = true;

        console_.set_restore_sequence(leave_sequence());
        console_.write_control(screen_entry());
        // After a stop the alternate screen is entered again, blank, and
        // drawn again with the text written below the image from here on.
        console_.set_continue_sequence(screen_entry());
        console_.keep_text(true);
        console_.set_companion(this);
        return true;
    }

    void changed() override { changed_ = true; }

    void close() override
    {
        console_.set_companion(nullptr);
        console_.write_control(leave_sequence());
        console_.set_restore_sequence("");
        console_.set_continue_sequence("");
        console_.keep_text(false);
        kind_ = Kind::none;
        screen_ = nullptr;
    }

    void before_wait() override
    {
        if (screen_ == nullptr || !changed_) {
            return;
        }
        if (console_.take_screen_taken_back()) {
            // A stop has taken away what was there: the text too.
            draw_whole_screen();
        } else {
            // A second image under the same id replaces the first.
            console_.write_control("\x1b"
                                   "7"
                                   "\x1b[H"
                + image()
                + "\x1b"
                  "8");
        }
        shown_ = true;
        changed_ = false;
    }

    [[nodiscard]] int poll_timeout_milliseconds() const override { return -1; }

    Event pump() override
    {
        if (screen_ != nullptr && shown_) {
            const bool blank = console_.take_screen_taken_back();
            if (console_.take_resize() || blank) {
                follow_resize(blank);
            }
        }
        return Event::none;
    }

private:
    enum class Kind { none, kitty, sixel };

    [[nodiscard]] TerminalGeometry ask_geometry(Kind kind)
    {
        TerminalGeometry geometry = parse_geometry_replies(console_.query(
            geometry_request(kind == Kind::sixel), capability_replies_complete, answer_patience));
        add_window_size(console_.window_size(), geometry);
        return geometry;
    }

    // Fills in from the window size what the replies left out. Its rows win
    // over the reply to CSI 18 t, which some terminals get wrong (tmux 3.3a
    // swaps rows and columns); the kernel's rows are what the screen scrolls by.
    static void add_window_size(const std::optional<WindowSize>& size, TerminalGeometry& geometry)
    {
        if (!size) {
            return;
        }
        const TerminalGeometry window
            = plausible({ size->pixel_width, size->pixel_height, size->rows, size->columns });
        if (geometry.pixel_width <= 0 && window.pixel_width > 0) {
            geometry.pixel_width = window.pixel_width;
            geometry.pixel_height = window.pixel_height;
        }
        if (window.rows > 0) {
            geometry.rows = window.rows;
            geometry.columns = window.columns;
        }
    }

    // The screen as the layout shows it: enlarged, or reduced and clipped.
    [[nodiscard]] std::string image() const
    {
        if (layout_.width <= 0 || layout_.height <= 0) {
            return {}; // A terminal of one text row has no room for any.
        }
        if (!layout_.reduced()) {
            return kind_ == Kind::kitty
                ? encode_kitty(*screen_, default_palette, layout_.scale, layout_.width, layout_.height,
                    kitty_image_id, zlib_)
                : encode_sixel(*screen_, default_palette, layout_.scale, layout_.width, layout_.height);
        }
        ReducedImage reduced
            = reduce_screen(*screen_, default_palette, layout_.image_width, layout_.image_height);
        if (layout_.width < reduced.width || layout_.height < reduced.height) {
            reduced = top_left(reduced, layout_.width, layout_.height);
        }
        return kind_ == Kind::kitty ? encode_kitty(reduced, kitty_image_id, zlib_)
                                    : encode_sixel(reduced, default_palette, colour_registers_);
    }

    // The terminal's new size may call for another image, and a screen
    // entered again after a stop is blank. Kitty replaces the image in
    // place, so only the text rows below it are cleared; a sixel image stays
    // painted until the screen is cleared. The text below the image is
    // written again on its new row.
    void follow_resize(bool blank)
    {
        const ImageLayout layout = image_layout(ask_geometry(kind_), kind_ == Kind::sixel);
        if (layout == layout_ && !blank) {
            return;
        }
        const int text_row = std::min(layout.cursor_row, layout_.cursor_row);
        layout_ = layout;
        console_.set_continue_sequence(screen_entry());
        if (blank) {
            draw_whole_screen();
            return;
        }
        std::string output;
        if (kind_ == Kind::kitty) {
            const std::string replacement = image();
            output = "\x1b[" + std::to_string(text_row) + ";1H\x1b[J\x1b[H"
                + (replacement.empty() ? delete_kitty_image() : replacement);
        } else {
            output = "\x1b[H\x1b[2J" + image();
        }
        console_.write_control(output + text_position() + std::string(console_.kept_text()));
    }

    // On a blank screen: the image, and the text below it again.
    void draw_whole_screen()
    {
        console_.write_control("\x1b[H" + image() + text_position() + std::string(console_.kept_text()));
    }

    // The alternate screen, blank, with the cursor on the first text row
    // below the image.
    [[nodiscard]] std::string screen_entry() const { return enter_alternate_screen + text_position(); }

    // The first text row below the image, where the cursor waits.
    [[nodiscard]] std::string text_position() const
    {
        return "\x1b[" + std::to_string(layout_.cursor_row) + ";1H";
    }

    [[nodiscard]] std::string leave_sequence() const
    {
        return (kind_ == Kind::kitty ? delete_kitty_image() : std::string()) + leave_alternate_screen;
    }

    Terminal& console_;
    Kind kind_ = Kind::none;
    const Framebuffer* screen_ = nullptr;
    ImageLayout layout_;
    int colour_registers_ = 0;
    const Zlib* zlib_ = nullptr;
    bool shown_ = false;
    bool changed_ = true;
};

} // namespace

std::unique_ptr<GraphicsDriver> make_terminal_image_driver(Terminal& console)
{
    return std::make_unique<TerminalImageDriver>(console);
}

} // namespace lsq::platform
