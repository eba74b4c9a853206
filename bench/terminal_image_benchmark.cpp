// The plot in a terminal, from the Enter that starts graphics to the whole
// image sent: the terminal image driver opens on a pseudo-terminal whose
// other side answers its queries at once, as a local terminal would, and the
// time stops when that side has read the last byte of the image. Each case
// reports the image stream's bytes. The encoding alone is measured beside it,
// without the terminal.
//
// The plot is the golden screen of the tests (tests/data/plot.pixels).
#include "graphics/downscaler.hpp"
#include "graphics/terminal_image/sixel_encoder.hpp"
#include "graphics/terminal_image/terminal_image_driver.hpp"
#include "terminal/escape_sequence.hpp"
#include "terminal/posix/posix_terminal.hpp"
#include "terminal/terminal.hpp"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

using lsq::platform::Framebuffer;
using Clock = std::chrono::steady_clock;

const Framebuffer& plot()
{
    static const std::unique_ptr<Framebuffer> screen = [] {
        auto loaded = std::make_unique<Framebuffer>();
        std::ifstream golden(LSQ_TEST_DATA "/plot.pixels");
        std::string line;
        while (std::getline(golden, line)) {
            std::istringstream fields(line);
            int column = 0;
            int row = 0;
            int colour = 0;
            if (line[0] != '#' && fields >> column >> row >> colour && Framebuffer::contains(column, row)) {
                loaded->set(column, row, static_cast<std::uint8_t>(colour));
            }
        }
        return loaded;
    }();
    return *screen;
}

// What the terminal is: kitty or sixel, its text area and cells, its
// colour registers.
struct TerminalModel {
    bool kitty;
    int width;
    int height;
    unsigned short rows;
    unsigned short columns;
    int colour_registers;
};

// The terminal's side of the pseudo-terminal: answers every query, and once
// the image has gone through (the cursor restored after it) notes the time
// and the image's size, and types Enter.
class FakeTerminal {
public:
    FakeTerminal(int master, const TerminalModel& terminal)
        : master_(master)
        , terminal_(terminal)
        , thread_([this] { serve(); })
    {
    }
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;
    ~FakeTerminal()
    {
        stop_ = true;
        thread_.join();
    }

    // Waits for the image of this round and gives the time it was complete.
    Clock::time_point image_done(std::size_t& bytes)
    {
        while (!done_) {
            std::this_thread::yield();
        }
        done_ = false;
        bytes = image_bytes_;
        return done_at_;
    }

private:
    void serve()
    {
        std::string output;
        std::size_t answered = 0;
        while (!stop_) {
            pollfd descriptor { master_, POLLIN, 0 };
            if (::poll(&descriptor, 1, 10) <= 0) {
                continue;
            }
            char bytes[65536];
            const ssize_t length = ::read(master_, bytes, sizeof bytes);
            if (length <= 0) {
                continue;
            }
            output.append(bytes, static_cast<std::size_t>(length));
            const std::size_t image = output.find("\x1b"
                                                  "7\x1b[H");
            const std::size_t end = image == std::string::npos ? image
                                                               : output.find("\x1b"
                                                                             "8",
                                                                   image);
            if (end != std::string::npos) {
                done_at_ = Clock::now();
                image_bytes_ = end - image;
                output.clear();
                answered = 0;
                done_ = true;
                write_all("\r");
                continue;
            }
            std::string reply;
            std::size_t position = answered;
            while (const auto request = lsq::platform::next_sequence(output, position)) {
                const std::string_view text = request->text;
                if (text.starts_with("\x1b_G") && terminal_.kitty) {
                    reply += "\x1b_Gi=7311;OK\x1b\\";
                } else if (text == "\x1b[14t") {
                    reply += "\x1b[4;" + std::to_string(terminal_.height) + ";"
                        + std::to_string(terminal_.width) + "t";
                } else if (request->final_byte == 'S' && request->body.starts_with("?1;1;")) {
                    reply += "\x1b[?1;0;" + std::to_string(terminal_.colour_registers) + "S";
                } else if (text == "\x1b[c") {
                    reply += terminal_.kitty ? "\x1b[?62;c" : "\x1b[?63;1;2;4;6;9;15;22c";
                }
                answered = position;
            }
            write_all(reply);
        }
    }

    void write_all(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(master_, bytes.data(), bytes.size());
            if (written <= 0) {
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    int master_;
    TerminalModel terminal_;
    std::atomic<bool> stop_ { false };
    std::atomic<bool> done_ { false };
    Clock::time_point done_at_;
    std::size_t image_bytes_ = 0;
    std::thread thread_;
};

void image_after_enter(benchmark::State& state, const TerminalModel& terminal)
{
    int master = -1;
    int slave = -1;
    winsize size { terminal.rows, terminal.columns, 0, 0 };
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    // One console for the whole run, as the program has.
    static lsq::platform::Terminal console;
    console.start(lsq::platform::posix_terminal_on(slave, slave));
    std::size_t bytes = 0;
    {
        FakeTerminal other_side(master, terminal);
        for (auto _ : state) {
            auto driver = lsq::platform::make_terminal_image_driver(console);
            const auto start = Clock::now();
            if (!driver->open(plot())) {
                state.SkipWithError("the driver did not open");
                break;
            }
            console.read_line();
            const auto done = other_side.image_done(bytes);
            state.SetIterationTime(std::chrono::duration<double>(done - start).count());
            driver->close();
        }
    }
    state.counters["image_bytes"] = static_cast<double>(bytes);
    console.restore();
    ::close(master);
    ::close(slave);
}

// xterm -ti vt340 in 80 x 24 cells of 6 x 13 pixels reports 1024 registers.
const TerminalModel sixel_80x24 { false, 480, 312, 24, 80, 1024 };
const TerminalModel sixel_80x24_sixteen { false, 480, 312, 24, 80, 16 };
const TerminalModel sixel_at_scale_one { false, 700, 500, 25, 80, 1024 };
const TerminalModel kitty_640x400 { true, 639, 396, 22, 71, 0 };
const TerminalModel kitty_at_scale_one { true, 700, 500, 25, 80, 0 };

BENCHMARK_CAPTURE(image_after_enter, sixel_scale_one, sixel_at_scale_one)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(image_after_enter, sixel_80x24_reduced, sixel_80x24)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(image_after_enter, sixel_80x24_reduced_16_registers, sixel_80x24_sixteen)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(image_after_enter, kitty_scale_one, kitty_at_scale_one)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(image_after_enter, kitty_640x400_reduced, kitty_640x400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The reduction and the sixel encoding alone, for an 80 x 24 xterm.
void reduced_sixel(benchmark::State& state)
{
    const int registers = static_cast<int>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const lsq::platform::ReducedImage image
            = lsq::platform::reduce_screen(plot(), lsq::platform::default_palette, 392, 294);
        const std::string stream
            = lsq::platform::encode_sixel(image, lsq::platform::default_palette, registers);
        bytes = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["image_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(reduced_sixel)->Arg(1024)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace
