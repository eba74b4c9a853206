// The terminal is asked, never guessed from TERM: the first query finds a
// multiplexer in between, the second the kind of image (through the
// multiplexer, the terminal outside it is asked), the third the size of the
// text area. The image is drawn
// when a wait for Enter is about to block, with the cursor saved around it so
// the echo of the wait stays on the row below the image. When the terminal is
// resized while the image shows, the wait lets the driver ask for the size
// again and draw the image anew at the size that now fits.
#include "graphics/terminal_image/terminal_image_driver.hpp"

#include "graphics/downscaler.hpp"
#include "graphics/terminal_image/image_encoder.hpp"
#include "graphics/terminal_image/passthrough.hpp"
#include "graphics/terminal_image/terminal_image_detection.hpp"
#include "terminal/terminal.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lsq::platform {
namespace {

using namespace std::chrono_literals;

// Every terminal measured answers within 30 ms and kitty's graphics reply
// within 140 ms; one that answers nothing must not hold the start for long.
// Once it has answered the first query it answers the others too, and they
// wait for that over a slow link as long as it takes (answer_patience).
constexpr auto identity_timeout = 750ms;
// Every terminal attached to a multiplexer answers what it passes on within
// a few milliseconds of the others.
constexpr auto other_clients_wait = 150ms;

constexpr std::string_view no_memory_message = "There is not enough memory for the plot's image.";

const std::string enter_alternate_screen = "\x1b[?1049h\x1b[H\x1b[2J";
const std::string leave_alternate_screen = "\x1b[?1049l";

class TerminalImageDriver final : public GraphicsDriver, public WaitCompanion {
    // Where the driver is between its open and its close:
    //   closed    --open-------> reserved   (the memory for the image held)
    //   reserved  --wait-------> shown      (the first image drawn)
    //   shown     --changed----> outdated
    //   outdated  --wait-------> shown      (drawn again)
    //   any       --close------> closed
    // A resize or a stop is followed only once an image is on the screen
    // (shown or outdated); where memory runs out while an image is made, it
    // is made again smaller, and the run ends where none fits at all.
    enum class State { closed, reserved, shown, outdated };

    // An image's output, and whether it had to be laid out smaller than the
    // one the text was last written below.
    struct Drawing {
        std::string output;
        bool relaid_out;
    };

public:
    explicit TerminalImageDriver(Terminal& console)
        : console_(console)
        , encoders_(image_encoders())
    {
    }

    [[nodiscard]] std::string_view name() const override
    {
        return encoder_ != nullptr ? encoder_->name() : "terminal image";
    }

    bool open(const Framebuffer& screen) override
    {
        // Only a terminal that can also answer is asked.
        if (!console_.is_terminal() || !console_.input_is_terminal()) {
            return false;
        }
        // A multiplexer is known first, and gets nothing it would take for a
        // title: the terminal outside it is asked through it, or nothing is.
        const std::string identity_replies
            = console_.query(identity_request(), capability_replies_complete, identity_timeout);
        const ImageCapabilities identity = parse_capability_replies(identity_replies);
        if (!identity.attributes_answered) {
            return false;
        }
        ImageCapabilities capabilities;
        if (identity.multiplexer) {
            // --- Through a multiplexer ---
            multiplexer_ = multiplexer_in(identity_replies);
            const std::optional<OuterAnswers> outer = ask_outer();
            if (!outer || several_attached()) {
                multiplexer_ = Multiplexer::none;
                return false;
            }
            capabilities = outer->capabilities;
        } else {
            capabilities = parse_capability_replies(
                console_.query(capability_request(), capability_replies_complete, answer_patience));
            // The device attributes of the first query told of sixel already.
            capabilities.sixel = capabilities.sixel || identity.sixel;
        }
        if (!capabilities.attributes_answered) {
            return false;
        }
        ImageEncoder* offered = nullptr;
        for (const std::unique_ptr<ImageEncoder>& encoder : encoders_) {
            if (encoder->offered(capabilities)) {
                offered = encoder.get();
                break;
            }
        }
        if (offered == nullptr) {
            return false;
        }
        // A resize before now changes nothing: the size is asked next.
        static_cast<void>(console_.take_resize());
        const TerminalGeometry geometry = ask_geometry(*offered);
        if (!offered->prepare(geometry)) {
            return false;
        }

        encoder_ = offered;
        screen_ = &screen;
        scale_limit_ = largest_scale;
        if (!lay_out_within_memory(geometry)) {
            encoder_ = nullptr;
            screen_ = nullptr;
            return false;
        }
        state_ = State::reserved;

        console_.set_restore_sequence(leave_sequence());
        console_.write_control(screen_entry());
        if (multiplexer_ != Multiplexer::none) {
            // The multiplexer redraws the pane's new screen once it has read
            // all it was sent; an image sent before that would be drawn over.
            static_cast<void>(console_.query("\x1b[c", capability_replies_complete, answer_patience));
        }
        // After a stop the alternate screen is entered again, blank, and
        // drawn again with the text written below the image from here on.
        console_.set_continue_sequence(screen_entry());
        console_.keep_text(true);
        console_.set_companion(this);
        return true;
    }

    void changed() override
    {
        if (state_ == State::shown) {
            state_ = State::outdated;
        }
    }

    void close() override
    {
        console_.set_companion(nullptr);
        console_.write_control(leave_sequence());
        console_.set_restore_sequence("");
        console_.set_continue_sequence("");
        console_.keep_text(false);
        encoder_ = nullptr;
        screen_ = nullptr;
        state_ = State::closed;
        multiplexer_ = Multiplexer::none;
    }

    void before_wait() override
    {
        if (state_ != State::reserved && state_ != State::outdated) {
            return;
        }
        // The memory held for the image is the image's now.
        reserved_.reset();
        // A stop has taken away what was there, the text too; a smaller
        // image than was laid out moves the text up to its new row.
        const bool blank = console_.take_screen_taken_back();
        const Drawing drawing = within_memory([this, blank](bool relaid_out) {
            if (blank || relaid_out) {
                return whole_screen(relaid_out);
            }
            // A second image under the same id replaces the first.
            return "\x1b"
                   "7"
                   "\x1b[H"
                + image()
                + "\x1b"
                  "8";
        });
        if (drawing.relaid_out) {
            console_.set_continue_sequence(screen_entry());
        }
        console_.write_control(outward(drawing.output));
        state_ = State::shown;
    }

    [[nodiscard]] int poll_timeout_milliseconds() const override { return -1; }

    Event pump() override
    {
        if (state_ == State::shown || state_ == State::outdated) {
            const bool blank = console_.take_screen_taken_back();
            if (console_.take_resize() || blank) {
                follow_resize(blank);
            }
        }
        return Event::none;
    }

private:
    [[nodiscard]] TerminalGeometry ask_geometry(const ImageEncoder& encoder)
    {
        TerminalGeometry geometry = parse_geometry_replies(
            console_.query(encoder.geometry_request(), capability_replies_complete, answer_patience));
        add_window_size(console_.window_size(), geometry);
        if (multiplexer_ != Multiplexer::none) {
            // The pane may have moved; the sixel canvas is the outer one's.
            if (const std::optional<OuterAnswers> outer = ask_outer()) {
                geometry.sixel_width = outer->geometry.sixel_width;
                geometry.sixel_height = outer->geometry.sixel_height;
                geometry.colour_registers = outer->geometry.colour_registers;
            }
        }
        return geometry;
    }

    // --- Through a multiplexer (passthrough.hpp) ---

    // The terminal outside, asked through the multiplexer, and where the
    // pane is on its screen; nothing where it does not answer in time (the
    // multiplexer passes nothing on) or more than one terminal answers.
    std::optional<OuterAnswers> ask_outer()
    {
        OuterAnswers answers = parse_outer_replies(
            console_.query(outer_request(multiplexer_), capability_replies_complete, answer_patience));
        if (!answers.answered || answers.several || !answers.origin) {
            return std::nullopt;
        }
        origin_ = *answers.origin;
        return answers;
    }

    // More than one terminal answers what the multiplexer passes on: the
    // image would show on each, at a place known for none. The others'
    // answers to the first question may come after the first's; a second
    // one waits for them.
    bool several_attached()
    {
        const std::string replies = console_.query(
            attached_request(multiplexer_),
            [](std::string_view answers) { return attributes_answers(answers) > 1; }, other_clients_wait);
        return attributes_answers(replies) > 1;
    }

    // The output with its images wrapped for the terminal outside.
    [[nodiscard]] std::string outward(const std::string& output) const
    {
        return multiplexer_ == Multiplexer::none ? output : passed_through(output, multiplexer_, origin_);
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
            return encoder_->enlarged(*screen_, layout_);
        }
        ReducedImage reduced
            = reduce_screen(*screen_, default_palette, layout_.image_width, layout_.image_height);
        if (layout_.width < reduced.width || layout_.height < reduced.height) {
            reduced = top_left(reduced, layout_.width, layout_.height);
        }
        return encoder_->reduced(reduced);
    }

    // The terminal's new size may call for another image, and a screen
    // entered again after a stop is blank. The format says how the new image
    // takes the old one's place; the text below the image is written again
    // on its new row.
    void follow_resize(bool blank)
    {
        geometry_ = ask_geometry(*encoder_);
        const ImageLayout layout = encoder_->layout(geometry_, scale_limit_);
        // A multiplexer has moved the pane, or drawn it anew over the image.
        if (layout == layout_ && !blank && multiplexer_ == Multiplexer::none) {
            return;
        }
        const int text_row = std::min(layout.cursor_row, layout_.cursor_row);
        layout_ = layout;
        const Drawing drawing = within_memory([this, blank, text_row](bool relaid_out) {
            if (blank || relaid_out) {
                return whole_screen(relaid_out);
            }
            std::string replacement = encoder_->replacing(image(), text_row);
            return replacement + text_position() + std::string(console_.kept_text());
        });
        console_.set_continue_sequence(screen_entry());
        console_.write_control(outward(drawing.output));
    }

    // For a blank screen, or one whose image is smaller than the one shown
    // (which is cleared away first): the image, and the text below it again.
    [[nodiscard]] std::string whole_screen(bool smaller_than_shown) const
    {
        std::string picture = image();
        return (smaller_than_shown ? "\x1b[H\x1b[2J" : "\x1b[H") + picture + text_position()
            + std::string(console_.kept_text());
    }

    // --- Memory ---

    // The layout of the largest image whose memory can be had now, held
    // until the image is drawn; false where not even the smallest fits.
    bool lay_out_within_memory(const TerminalGeometry& geometry)
    {
        geometry_ = geometry;
        for (;;) {
            layout_ = encoder_->layout(geometry_, scale_limit_);
            reserved_.reset(new (std::nothrow) char[encoder_->working_bytes(layout_)]);
            if (reserved_ != nullptr) {
                return true;
            }
            if (layout_.scale <= 1) {
                return false;
            }
            scale_limit_ = layout_.scale - 1;
        }
    }

    // What make(relaid_out) gives, made again at a smaller scale for as
    // long as the memory runs out; where not even the smallest image fits,
    // the run ends with a message of its own. make is told whether the
    // layout has become smaller than the one the text was written below.
    template <typename Make> Drawing within_memory(const Make& make)
    {
        bool relaid_out = false;
        for (;;) {
            try {
                std::string output = make(relaid_out);
                return { std::move(output), relaid_out };
            } catch (const std::bad_alloc&) {
                if (layout_.scale <= 1) {
                    end_without_memory();
                }
                scale_limit_ = layout_.scale - 1;
                layout_ = encoder_->layout(geometry_, scale_limit_);
                relaid_out = true;
            }
        }
    }

    // Where the plot was laid out: the screen is left first, so that the
    // message stays for the user to read.
    [[noreturn]] void end_without_memory()
    {
        console_.set_companion(nullptr);
        console_.write_control(leave_sequence());
        console_.set_restore_sequence("");
        console_.keep_text(false);
        console_.end_run(no_memory_message, 1);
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
        return outward(encoder_ != nullptr ? encoder_->removal() : std::string()) + leave_alternate_screen
            + redraw_request(multiplexer_);
    }

    Terminal& console_;
    // The formats, best first, and the one shown while open.
    std::vector<std::unique_ptr<ImageEncoder>> encoders_;
    ImageEncoder* encoder_ = nullptr;
    const Framebuffer* screen_ = nullptr;
    ImageLayout layout_;
    // The geometry last asked, and the largest scale whose image has fitted
    // in memory so far.
    TerminalGeometry geometry_;
    int scale_limit_ = largest_scale;
    // The memory the image takes, held from the start until it is drawn.
    std::unique_ptr<char[]> reserved_;
    State state_ = State::closed;
    // The multiplexer the images pass through, and where its pane is.
    Multiplexer multiplexer_ = Multiplexer::none;
    PaneOrigin origin_;
};

} // namespace

std::unique_ptr<GraphicsDriver> make_terminal_image_driver(Terminal& console)
{
    return std::make_unique<TerminalImageDriver>(console);
}

} // namespace lsq::platform
