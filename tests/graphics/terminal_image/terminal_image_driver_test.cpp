// The driver against a fake terminal on a pseudo-terminal: the program's side
// runs in a child process (the console is one per process), the test answers
// the queries on the master side as a given terminal would.
#include "graphics/terminal_image/terminal_image_driver.hpp"

#include "graphics/terminal_image/passthrough.hpp"
#include "graphics/terminal_image/sixel_encoder.hpp"
#include "graphics/terminal_image/terminal_image_test_screen.hpp"
#include "terminal/escape_sequence.hpp"
#include "terminal/posix/posix_terminal.hpp"
#include "terminal/terminal.hpp"

#include "support/case_name.hpp"
#include "support/pty_session.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace lsq::platform {
namespace {

using ::lsq::testing::case_name;
using ::lsq::testing::PrintTo;

using Clock = std::chrono::steady_clock;

// How the fake terminal answers; an empty answer is none at all.
struct FakeTerminal {
    std::string kitty_reply;
    std::string secondary_attributes;
    std::string primary_attributes;
    std::string registers_reply;
    std::chrono::milliseconds delay { 0 };
    std::string pixels_reply = "\x1b[4;500;700t"; // the text area, CSI 14 t
    std::string version_reply {}; // XTVERSION, CSI > q
    // As tmux with passthrough on: the terminals attached, which answer
    // what comes wrapped as outside does, the cursor at row 12, column 41;
    // the pane's own cursor is reported at its first cell.
    const FakeTerminal* outside = nullptr;
    int clients = 0;
};

const FakeTerminal kitty { "\x1b_Gi=7311;OK\x1b\\", "\x1b[>1;4000;29c", "\x1b[?62;c", "", {} };
const FakeTerminal sixel { "", "\x1b[>41;379;0c", "\x1b[?63;1;2;4;6;9;15;22c", "\x1b[?1;0;16S", {} };
const FakeTerminal both { "\x1b_Gi=7311;OK\x1b\\", "\x1b[>1;115;0c", "\x1b[?62;1;4c", "\x1b[?1;0;256S", {} };
const FakeTerminal silent {};

// What the child reports and what the terminal saw.
struct Session {
    std::string driver_name;
    bool opened = false;
    double open_milliseconds = 0;
    std::string output; // everything the program wrote to the terminal
    int status = 0;
};

enum class Ending { enter, terminate };

// What the program writes below the image before it waits, as the plot's
// legend.
constexpr std::string_view text_below = "legend ";

// The driver works with the terminal it is given, not the process's own:
// the child's standard input is the pseudo-terminal, its standard output
// the pipe that takes the report of the driver's start.
// resized_before: the terminal is resized before the plot, as during the
// report or the first wait.
int run_program(bool resized_before)
{
    Terminal console;
    console.start(posix_terminal_on(STDIN_FILENO, STDIN_FILENO));
    if (resized_before) {
        // A signal to oneself that is not blocked cannot fail.
        static_cast<void>(::raise(SIGWINCH));
    }
    const auto screen = testing_screen::make();
    auto driver = make_terminal_image_driver(console);
    const auto start = Clock::now();
    const bool opened = driver->open(*screen);
    const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::string report = std::string(opened ? "1 " : "0 ") + std::to_string(milliseconds) + " "
        + std::string(driver->name());
    if (::write(STDOUT_FILENO, report.data(), report.size()) != static_cast<ssize_t>(report.size())) {
        return 2;
    }
    // The report is whole: the test reads it to its end.
    static_cast<void>(::close(STDOUT_FILENO));
    if (opened) {
        console.write_text(text_below);
        console.read_line();
        driver->close();
    }
    console.restore();
    return opened ? 0 : 1;
}

// The requests as tmux reads them: those for itself, and the text of each
// "tmux;" wrap, its doubled ESCs made one, for the terminals outside.
struct TmuxInput {
    std::string own;
    std::string passed;
};

TmuxInput tmux_input(std::string_view output)
{
    TmuxInput input;
    std::size_t at = 0;
    while (at < output.size()) {
        if (!output.substr(at).starts_with("\x1bPtmux;")) {
            input.own += output[at++];
            continue;
        }
        at += 7;
        while (at + 1 < output.size() && !(output[at] == '\x1b' && output[at + 1] == '\\')) {
            at += output[at] == '\x1b' ? 1U : 0U;
            input.passed += output[at++];
        }
        at += 2;
    }
    return input;
}

std::string answers(const FakeTerminal& fake, std::string_view requests, bool& first_batch);

// What the terminals outside a multiplexer answer to what it passed on.
std::string outside_answers(const FakeTerminal& fake, std::string_view passed)
{
    std::string reply;
    for (int client = 0; client < fake.clients; ++client) {
        bool no_keys = false;
        const std::string answered = answers(*fake.outside, passed, no_keys);
        std::size_t position = 0;
        while (const auto request = next_sequence(passed, position)) {
            if (request->text == "\x1b[6n") {
                reply += "\x1b[12;41R";
            }
        }
        reply += answered;
    }
    return reply;
}

// Answers each request found in the new output.
std::string answers(const FakeTerminal& fake, std::string_view requests, bool& first_batch)
{
    std::string reply;
    if (fake.outside != nullptr) {
        const TmuxInput input = tmux_input(requests);
        // tmux answers its own at once, the terminals outside after it.
        FakeTerminal own = fake;
        own.outside = nullptr;
        reply = answers(own, input.own, first_batch) + outside_answers(fake, input.passed);
        if (input.own.find("\x1b[6n") != std::string::npos) {
            reply.insert(0, "\x1b[1;1R");
        }
        return reply;
    }
    std::size_t position = 0;
    while (const auto request = next_sequence(requests, position)) {
        const std::string_view text = request->text;
        if (text.starts_with("\x1b_G") && request->body.find("a=q") != std::string_view::npos) {
            reply += fake.kitty_reply;
        } else if (text == "\x1b[>c") {
            reply += fake.secondary_attributes;
        } else if (request->final_byte == 'q' && request->body.starts_with('>')) {
            reply += fake.version_reply;
        } else if (request->final_byte == 'S' && request->body.starts_with("?1;1;")) {
            reply += fake.registers_reply;
        } else if (text == "\x1b[14t" && !fake.primary_attributes.empty()) {
            reply += fake.pixels_reply;
        } else if (text == "\x1b[c") {
            reply += fake.primary_attributes;
        }
    }
    if (first_batch && !reply.empty()) {
        // Keys typed while the replies come, before and between them.
        reply.insert(reply.rfind("\x1b[?"), "b");
        reply.insert(0, "a");
        first_batch = false;
    }
    return reply;
}

// The window size the kernel keeps for the pseudo-terminal.
winsize window(
    unsigned short rows, unsigned short columns, unsigned short width = 0, unsigned short height = 0)
{
    return { rows, columns, width, height };
}

// The terminal resized once the image shows: the kernel's window size and
// the text area the terminal then reports.
struct Resize {
    winsize size;
    std::string pixels_reply;
};

std::size_t count(std::string_view text, std::string_view part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

// With a resize, the program is resized before the driver opens as well,
// and Enter is typed once the new size has been asked for and answered.
// With a stop, SIGTSTP is sent once the image shows, and Enter typed once
// the text below the image is back. (The program leads a session of its
// own, so the stop itself does not happen: it goes on at once, as after a
// continue.)
Session run_session(const FakeTerminal& fake, Ending ending, const winsize& size = window(25, 80),
    const Resize* resize = nullptr, bool stop = false)
{
    testing::SessionSetup setup;
    // The program leads a session of its own with the terminal open but not
    // as its controlling terminal, so that only the test's signals reach it.
    setup.controlling_terminal = false;
    setup.output = testing::Stream::pipe;
    setup.size = size;
    // A key typed ahead, before the program set up the terminal: the line
    // discipline is still canonical and echoes it.
    setup.typed_ahead = "t";
    testing::PtySession program(setup, [resize] { return run_program(resize != nullptr); });

    Session session;
    const std::string& output = program.screen();
    FakeTerminal terminal = fake;
    std::size_t resized_at = std::string::npos;
    std::size_t stopped_at = std::string::npos;
    bool first_batch = true;
    bool keys_sent = false;
    bool terminated = false;
    std::size_t answered = 0;
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    std::optional<int> status;
    while (!status && Clock::now() < give_up) {
        program.read_for(std::chrono::milliseconds(20));
        const std::string reply = answers(terminal, std::string_view(output).substr(answered), first_batch);
        answered = output.size();
        if (!reply.empty()) {
            std::this_thread::sleep_for(fake.delay);
            program.type(reply);
        }
        const std::size_t image = output.find("\x1b"
                                              "7\x1b[H");
        const bool image_shown = image != std::string::npos
            && output.find("\x1b"
                           "8",
                   image)
                != std::string::npos;
        if (image_shown && resize != nullptr && resized_at == std::string::npos) {
            program.resize(resize->size);
            terminal.pixels_reply = resize->pixels_reply;
            resized_at = output.size();
            program.send_signal(SIGWINCH);
        }
        if (image_shown && stop && stopped_at == std::string::npos) {
            stopped_at = output.size();
            program.send_signal(SIGTSTP);
        }
        const bool taken_back = !stop
            || (stopped_at != std::string::npos
                && output.find(text_below, output.find("\x1b[?1049h", stopped_at)) != std::string::npos);
        const bool resize_answered = resize == nullptr
            || (resized_at != std::string::npos
                && output.find("\x1b[c", output.find("\x1b[14t", resized_at)) != std::string::npos);
        if (image_shown && resize_answered && taken_back && !keys_sent && !terminated) {
            if (ending == Ending::enter) {
                program.type("x\r");
                keys_sent = true;
            } else {
                program.send_signal(SIGTERM);
                terminated = true;
            }
        }
        status = program.wait_for_exit(std::chrono::milliseconds(0));
    }
    if (!status) {
        ADD_FAILURE() << "the program did not end";
        return session;
    }
    session.output = output;
    session.status = *status;

    const std::string& line = program.output();
    if (line.size() > 2) {
        session.opened = line[0] == '1';
        const std::size_t name_start = line.find(' ', 2);
        session.open_milliseconds = std::stod(line.substr(2, name_start - 2));
        session.driver_name = line.substr(name_start + 1);
    }
    return session;
}

// What the program echoed after the image: the keys, as read_line shows them.
std::string echo_after_image(const std::string& output)
{
    const std::size_t image = output.find("\x1b"
                                          "7\x1b[H");
    const std::size_t image_end = output.find("\x1b"
                                              "8",
        image);
    const std::size_t leave = output.find("\x1b[?1049l", image_end);
    if (image == std::string::npos || image_end == std::string::npos || leave == std::string::npos) {
        return "(no image, or the alternate screen was not left)";
    }
    std::string echo = output.substr(image_end + 2, leave - image_end - 2);
    const std::size_t kitty_delete = echo.find("\x1b_Ga=d");
    return kitty_delete == std::string::npos ? echo : echo.substr(0, kitty_delete);
}

struct DriverCase {
    const char* name;
    FakeTerminal fake;
    const char* driver;
};

class FakeTerminalSession : public ::testing::TestWithParam<DriverCase> { };

TEST_P(FakeTerminalSession, ChoosesTheImageKindAndKeepsTypedKeys)
{
    const DriverCase& example = GetParam();
    const Session session = run_session(example.fake, Ending::enter);
    ASSERT_TRUE(session.opened) << "driver name " << session.driver_name;
    EXPECT_EQ(session.driver_name, example.driver);
    EXPECT_TRUE(WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0);

    // The image goes on the alternate screen; the cursor waits below it on
    // the last row (500 pixels in 25 rows: 20-pixel cells, 480 pixels above).
    const std::size_t enter = session.output.find("\x1b[?1049h");
    ASSERT_NE(enter, std::string::npos);
    EXPECT_NE(session.output.find("\x1b[25;1H", enter), std::string::npos);
    // Keys typed ahead and between the replies are echoed by the wait, and
    // nothing of the replies is.
    EXPECT_EQ(echo_after_image(session.output), "tabx\r\n");
    EXPECT_EQ(session.output.find("OK"), std::string::npos);
    EXPECT_EQ(session.output.find("62;"), std::string::npos);

    if (std::string_view(example.driver) == "sixel") {
        const auto screen = testing_screen::make();
        EXPECT_NE(session.output.find("\x1b"
                                      "7\x1b[H"
                      + encode_sixel(*screen, default_palette, 1, 640, 480)
                      + "\x1b"
                        "8"),
            std::string::npos)
            << "the framebuffer was not sent whole at scale 1";
    } else {
        EXPECT_NE(session.output.find("\x1b_Ga=T,f=24,s=640,v=480,"), std::string::npos);
        EXPECT_NE(session.output.find("\x1b_Ga=d,"), std::string::npos)
            << "the image was not deleted at close";
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, FakeTerminalSession,
    ::testing::Values(DriverCase { "kitty", kitty, "kitty" }, DriverCase { "sixel", sixel, "sixel" },
        DriverCase { "both_prefers_kitty", both, "kitty" },
        DriverCase { "slow_kitty",
            { kitty.kitty_reply, kitty.secondary_attributes, kitty.primary_attributes, "",
                std::chrono::milliseconds(200) },
            "kitty" }),
    case_name);

struct RefusalCase {
    const char* name;
    FakeTerminal fake;
};

class FakeTerminalRefusal : public ::testing::TestWithParam<RefusalCase> { };

TEST_P(FakeTerminalRefusal, FailsQuicklyAndLeavesTheScreenAlone)
{
    const Session session = run_session(GetParam().fake, Ending::enter);
    EXPECT_FALSE(session.opened);
    // The give-up time is about 0.75 s; the bound is loose for busy machines.
    EXPECT_LT(session.open_milliseconds, 3000.0);
    RecordProperty("open_milliseconds", std::to_string(session.open_milliseconds));
    EXPECT_EQ(session.output.find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(session.output.find("\x1b[?1;1;"), std::string::npos)
        << "the sixel query went to a terminal without sixel";
}

INSTANTIATE_TEST_SUITE_P(Terminals, FakeTerminalRefusal,
    ::testing::Values(RefusalCase { "silent", silent },
        RefusalCase {
            "plain_xterm", { "", "\x1b[>41;379;0c", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "", {} } },
        RefusalCase { "kitty_error", { "\x1b_Gi=7311;ENOTSUPPORTED:x\x1b\\", "", "\x1b[?62;c", "", {} } }),
    case_name);

// The output without the multiplexers' wraps: tmux's DCS "tmux;", whose
// ESCs inside come doubled, and screen's DCS around an escape sequence, or
// around the backslash that ends one.
std::string outside_wraps(std::string_view output)
{
    std::string outside;
    std::size_t at = 0;
    while (at < output.size()) {
        const bool tmux = output.substr(at).starts_with("\x1bPtmux;");
        const bool screen
            = output.substr(at).starts_with("\x1bP\x1b") || output.substr(at).starts_with("\x1bP\\");
        if (!tmux && !screen) {
            outside += output[at++];
            continue;
        }
        at += tmux ? 7 : 2;
        while (at + 1 < output.size() && !(output[at] == '\x1b' && output[at + 1] == '\\')) {
            at += tmux && output[at] == '\x1b' ? 2U : 1U;
        }
        at += 2;
    }
    return outside;
}

// A multiplexer answers the queries itself and would take the kitty query,
// a string, for the title of the user's pane (tmux) or for its status line
// (GNU screen): it is known by its answers to the questions sent first, and
// gets no string but its own wraps, for the terminal outside. One that
// passes nothing on (tmux's passthrough off) is given the time a terminal
// has to answer, and the start fails, without the alternate screen.
class Multiplexer : public ::testing::TestWithParam<RefusalCase> { };

TEST_P(Multiplexer, GetsNoStringItWouldTakeForATitle)
{
    const Session session = run_session(GetParam().fake, Ending::enter);
    EXPECT_FALSE(session.opened);
    EXPECT_LT(
        session.open_milliseconds, static_cast<double>((answer_patience + std::chrono::seconds(2)).count()));
    const std::string outside = outside_wraps(session.output);
    for (const char* title : { "\x1b_", "\x1b]", "\x1bk", "\x1bP", "\x1b^" }) {
        EXPECT_EQ(outside.find(title), std::string::npos)
            << "sent " << ::testing::PrintToString(session.output);
    }
    const bool outside_asked = session.output.find("tmux;\x1b\x1b[c") != std::string::npos
        || session.output.find("\x1bP\x1b[c\x1b\\") != std::string::npos;
    EXPECT_TRUE(outside_asked) << "the terminal outside was not asked";
    EXPECT_EQ(session.output.find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(outside.find("\x1b[?1;1;"), std::string::npos) << "the sixel query went to the multiplexer";
}

INSTANTIATE_TEST_SUITE_P(Terminals, Multiplexer,
    ::testing::Values(RefusalCase { "tmux", { "", "\x1b[>84;0;0c", "\x1b[?1;2c", "", {} } },
        RefusalCase { "tmux_in_kitty_known_by_its_version",
            { "\x1b_Gi=7311;OK\x1b\\", "\x1b[>1;4000;29c", "\x1b[?62;c", "", {}, "\x1b[4;500;700t",
                "\x1bP>|tmux 3.4\x1b\\" } },
        RefusalCase { "gnu_screen", { "", "\x1b[>83;40800;0c", "\x1b[?1;2c", "", {} } }),
    [](const ::testing::TestParamInfo<RefusalCase>& parameter) { return std::string(parameter.param.name); });

// tmux with passthrough on, the given terminals attached to it.
FakeTerminal tmux_passing_to(const FakeTerminal& outside, int clients)
{
    FakeTerminal tmux { "", "\x1b[>84;0;0c", "\x1b[?1;2c", "", {}, "", "\x1bP>|tmux 3.3a\x1b\\" };
    tmux.outside = &outside;
    tmux.clients = clients;
    return tmux;
}

// The pane's 80 x 25 cells of 10 x 20 pixels hold the image at 1.
TEST(ThroughTmux, TheSixelImageGoesOutsideWrappedAtThePanesFirstCell)
{
    const Session session = run_session(tmux_passing_to(sixel, 1), Ending::enter, window(25, 80, 800, 500));
    ASSERT_TRUE(session.opened);
    EXPECT_EQ(session.driver_name, "sixel");
    EXPECT_TRUE(WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0);
    const auto screen = testing_screen::make();
    EXPECT_NE(session.output.find(wrapped(encode_sixel(*screen, default_palette, 1, 640, 480),
                  ::lsq::platform::Multiplexer::tmux, PaneOrigin { 12, 41 })),
        std::string::npos)
        << "the framebuffer was not sent whole, wrapped, at the pane's first cell";
    EXPECT_EQ(outside_wraps(session.output).find("\x1bP"), std::string::npos);
    // tmux draws the pane anew as its alternate screen is left.
    EXPECT_NE(session.output.find("\x1b[?1049l"), std::string::npos);
}

TEST(ThroughTmux, TheKittyImageGoesOutsideInWrappedPiecesAndIsDeletedAtTheEnd)
{
    const Session session = run_session(tmux_passing_to(kitty, 1), Ending::enter, window(25, 80, 800, 500));
    ASSERT_TRUE(session.opened);
    EXPECT_EQ(session.driver_name, "kitty");
    EXPECT_TRUE(WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0);
    const std::string first = "\x1bPtmux;\x1b\x1b[12;41H\x1b\x1b_Ga=T,f=24,s=640,v=480,";
    const std::size_t image = session.output.find(first);
    ASSERT_NE(image, std::string::npos);
    const std::size_t removal = session.output.find("\x1bPtmux;\x1b\x1b[12;41H\x1b\x1b_Ga=d,", image);
    EXPECT_NE(removal, std::string::npos) << "the image was not deleted at close";
    // Every piece between carries the cursor's position.
    EXPECT_EQ(count(session.output.substr(image, removal - image), "\x1bPtmux;"),
        count(session.output.substr(image, removal - image), "\x1bPtmux;\x1b\x1b[12;41H\x1b\x1b_G"));
    EXPECT_EQ(outside_wraps(session.output).find("\x1b_"), std::string::npos);
}

// Two clients attached both answer: the image would show on both.
TEST(ThroughTmux, TwoTerminalsAttachedGetNoImage)
{
    const Session session = run_session(tmux_passing_to(sixel, 2), Ending::enter, window(25, 80, 800, 500));
    EXPECT_FALSE(session.opened);
    EXPECT_EQ(session.output.find("\x1b[?1049h"), std::string::npos);
}

TEST(FakeTerminalRefusal, SixelWithTooFewColourRegisters)
{
    FakeTerminal four_registers = sixel;
    four_registers.registers_reply = "\x1b[?1;0;4S";
    const Session session = run_session(four_registers, Ending::enter);
    EXPECT_FALSE(session.opened);
    EXPECT_EQ(session.output.find("\x1b[?1049h"), std::string::npos);
}

// The image sent fits the terminal: reduced where the screen does not fit
// at 1, nothing in a terminal of one text row. A size no terminal has, in a
// reply or in the window size, is unknown, and a real but enormous one is
// met at the largest scale: either way the image stays small enough to make
// and send at once.
struct SizeCase {
    const char* name;
    FakeTerminal fake;
    winsize size;
    const char* image_size; // the kitty keys, or the sixel raster, of the image sent
};

FakeTerminal with_pixels(FakeTerminal fake, const char* reply)
{
    fake.pixels_reply = reply;
    return fake;
}

class FakeTerminalSize : public ::testing::TestWithParam<SizeCase> { };

TEST_P(FakeTerminalSize, SendsTheImageAtTheSizeThatFits)
{
    const SizeCase& example = GetParam();
    const Session session = run_session(example.fake, Ending::enter, example.size);
    ASSERT_TRUE(session.opened);
    EXPECT_TRUE(WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0) << "status " << session.status;
    EXPECT_NE(session.output.find(example.image_size), std::string::npos) << "no image of that size";
    EXPECT_LT(session.output.size(), 4'000'000U);
}

INSTANTIATE_TEST_SUITE_P(Terminals, FakeTerminalSize,
    ::testing::Values(SizeCase { "kitty_reply_of_99999", with_pixels(kitty, "\x1b[4;99999;99999t"),
                          window(25, 80), "s=640,v=480," },
        SizeCase { "sixel_reply_of_99999", with_pixels(sixel, "\x1b[4;99999;99999t"), window(25, 80),
            "\"1;1;640;480#" },
        SizeCase {
            "kitty_window_of_65535", with_pixels(kitty, ""), window(25, 80, 65535, 65535), "s=640,v=480," },
        SizeCase { "kitty_reply_of_zero_uses_the_window", with_pixels(kitty, "\x1b[4;0;0t"),
            window(25, 80, 1400, 1000), "s=1280,v=960," },
        SizeCase { "kitty_huge_but_possible", with_pixels(kitty, "\x1b[4;12000;16000t"), window(200, 400),
            "s=2560,v=1920," },
        SizeCase { "sixel_huge_but_possible", with_pixels(sixel, "\x1b[4;12000;16000t"), window(200, 400),
            "\"1;1;2560;1920#" },
        SizeCase { "sixel_xterm_80x24_reduced", with_pixels(sixel, "\x1b[4;312;480t"), window(24, 80),
            "\"1;1;392;294#" },
        SizeCase {
            "kitty_640x400_reduced", with_pixels(kitty, "\x1b[4;396;639t"), window(22, 71), "s=504,v=378," },
        SizeCase { "kitty_below_the_smallest_clipped", with_pixels(kitty, "\x1b[4;100;120t"), window(10, 20),
            "s=120,v=90," },
        // Nothing between the cursor's save and restore.
        SizeCase { "sixel_one_text_row_shows_none", with_pixels(sixel, "\x1b[4;16;640t"), window(1, 80),
            "\x1b"
            "7\x1b[H\x1b"
            "8" }),
    case_name);

// From an 80 x 24 xterm of 6 x 13 cells, where the image is reduced, to a
// terminal where it fits at 1. The resize before the driver opened is not
// followed: the size is asked twice, at the start and after the resize.
const Resize to_scale_one { window(25, 80), "\x1b[4;500;700t" };

TEST(FakeTerminalResize, KittyReplacesTheImageByItsIdAtTheNewSize)
{
    const Session session
        = run_session(with_pixels(kitty, "\x1b[4;312;480t"), Ending::enter, window(24, 80), &to_scale_one);
    ASSERT_TRUE(session.opened);
    EXPECT_TRUE(WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0);
    const std::string& output = session.output;
    EXPECT_EQ(count(output, "\x1b[14t"), 2U);
    EXPECT_EQ(count(output, "\x1b_Ga=T"), 2U);
    const std::size_t first = output.find("\x1b_Ga=T,f=24,s=398,v=299,i=7312,");
    const std::size_t second = output.find("\x1b_Ga=T,f=24,s=640,v=480,i=7312,");
    ASSERT_NE(first, std::string::npos) << "the first image is not the reduced one";
    ASSERT_NE(second, std::string::npos) << "no image at the new size";
    ASSERT_LT(first, second);
    const std::string_view between = std::string_view(output).substr(first, second - first);
    EXPECT_EQ(between.find("\x1b_Ga=d"), std::string_view::npos)
        << "the image was deleted before its replacement";
    EXPECT_NE(between.find("\x1b[24;1H\x1b[J"), std::string_view::npos) << "the old text row was not cleared";
    EXPECT_NE(output.find("\x1b[25;1H" + std::string(text_below), second), std::string::npos)
        << "the text is not below the new image";
}

TEST(FakeTerminalResize, SixelClearsAndDrawsTheImageAtTheNewSize)
{
    const Session session
        = run_session(with_pixels(sixel, "\x1b[4;312;480t"), Ending::enter, window(24, 80), &to_scale_one);
    ASSERT_TRUE(session.opened);
    EXPECT_TRUE(WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0);
    EXPECT_EQ(count(session.output, "\x1b[14t"), 2U);
    EXPECT_EQ(count(session.output, "\x1bP"), 2U);
    const std::size_t first = session.output.find("\"1;1;392;294#");
    ASSERT_NE(first, std::string::npos) << "the first image is not the reduced one";
    EXPECT_NE(session.output.find("\x1b[H\x1b[2J"
                      + encode_sixel(*testing_screen::make(), default_palette, 1, 640, 480) + "\x1b[25;1H"
                      + std::string(text_below),
                  first),
        std::string::npos)
        << "the screen was not cleared and drawn again whole at scale 1, with the text below";
}

TEST(FakeTerminalResize, ASizeThatChangesNothingDrawsNothing)
{
    const Resize same { window(24, 80), "\x1b[4;312;480t" };
    const Session session
        = run_session(with_pixels(sixel, "\x1b[4;312;480t"), Ending::enter, window(24, 80), &same);
    ASSERT_TRUE(session.opened);
    EXPECT_TRUE(WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0);
    EXPECT_EQ(count(session.output, "\x1b[14t"), 2U);
    EXPECT_EQ(count(session.output, "\x1bP"), 1U);
    EXPECT_EQ(count(session.output, "\x1b[2J"), 1U) << "only entering the alternate screen clears it";
}

// A stop sent with kill gives the terminal back, the plot's alternate
// screen left; taken back, the screen is entered again and drawn whole,
// the image and the text below it, and the wait goes on.
TEST_P(FakeTerminalSession, DrawsTheScreenAgainAfterAStop)
{
    const DriverCase& example = GetParam();
    const Session session = run_session(example.fake, Ending::enter, window(25, 80), nullptr, true);
    ASSERT_TRUE(session.opened);
    EXPECT_TRUE(WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0) << "status " << session.status;
    const std::string& output = session.output;
    const std::size_t shown = output.find(text_below);
    const std::size_t left = output.find("\x1b[?1049l", shown);
    ASSERT_NE(left, std::string::npos) << "the stop did not leave the alternate screen";
    if (std::string_view(example.driver) == "kitty") {
        EXPECT_LT(output.find("\x1b_Ga=d,", shown), left) << "the image was not deleted for the stop";
    }
    const std::string entry = "\x1b[?1049h\x1b[H\x1b[2J\x1b[25;1H";
    const std::size_t entered = output.find(entry, left);
    ASSERT_NE(entered, std::string::npos) << "the alternate screen was not entered again";
    const std::string image = std::string_view(example.driver) == "sixel"
        ? encode_sixel(*testing_screen::make(), default_palette, 1, 640, 480)
        : "\x1b_Ga=T,f=24,s=640,v=480,";
    const std::size_t drawn = output.find("\x1b[H" + image, entered + entry.size());
    ASSERT_NE(drawn, std::string::npos) << "the image was not drawn again";
    // The keys echoed before the stop come back with the text.
    const std::size_t text = output.find("\x1b[25;1H" + std::string(text_below) + "tab", drawn);
    EXPECT_NE(text, std::string::npos) << "the text below the image was not written again";
    EXPECT_NE(output.find("x\r\n", text), std::string::npos) << "the wait did not go on";
}

TEST(FakeTerminalSession, TerminationLeavesTheAlternateScreen)
{
    const Session session = run_session(sixel, Ending::terminate);
    ASSERT_TRUE(session.opened);
    EXPECT_TRUE(WIFSIGNALED(session.status) && WTERMSIG(session.status) == SIGTERM);
    const std::size_t image_end = session.output.rfind("\x1b"
                                                       "8");
    ASSERT_NE(image_end, std::string::npos);
    EXPECT_NE(session.output.find("\x1b[?1049l", image_end), std::string::npos);
}

} // namespace
} // namespace lsq::platform
