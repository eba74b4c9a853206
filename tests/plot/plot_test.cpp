// The plot drawn once, from the real table and solver, in a child process
// (the console it writes to is a process-wide terminal) run by the
// pseudo-terminal harness: the calls it made, the screen it left and what it
// wrote to the console.
#include "graphics/graphics.hpp"
#include "model/model.hpp"
#include "plot/plot.hpp"
#include "solver/solver.hpp"
#include "state/state.hpp"
#include "support/pty_session.hpp"
#include "support/recording_driver.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"
#include "terminal/posix/posix_terminal.hpp"
#include "terminal/terminal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace lsq {
namespace {

using platform::Framebuffer;
using testing::CallList;

// The results that draw_once hands to the tests. The screen holds one byte per pixel with no
// separators. The screen and the calls both stay empty when the child sent less than a full
// screen.
struct PlotRun {
    CallList calls;
    std::string screen; // colour numbers, row by row
    std::string console;
    // Why the child could not draw in a UTF-8 locale; empty when it did.
    std::string locale_missing;
};

// Cuts at each '\n' and leaves it out. A final line end adds no empty line, but an empty line in
// the middle is kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further '\n' find returns npos, which min turns into the text's size. For "ab"
        // the line is both characters and start becomes 3, which ends the loop.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Must differ from 0 and 2, the other two results of draw_in_child, because draw_once recognises a
// missing locale by this status alone.
constexpr int no_locale_status = 3;

// The child fits the table, draws the plot against a recording driver with
// its console on standard output, closes it and leaves the screen and the
// calls on standard error.
int draw_in_child()
{
    std::string reason;
    // Entered before the terminal starts, as the console text is later compared as UTF-8 bytes. On
    // failure the reason travels on standard error, where draw_once otherwise expects the screen
    // and the calls.
    if (!testing::enter_locale("C.UTF-8", reason)) {
        const bool written
            = ::write(STDERR_FILENO, reason.data(), reason.size()) == static_cast<ssize_t>(reason.size());
        // A reason that was only partly written is not passed off as one: status 2 makes the
        // parent report a failed child.
        return written ? no_locale_status : 2;
    }
    // Shared with the driver, whose ownership goes to the platform below, so the list can still be
    // read here after the plot is closed.
    const auto calls = std::make_shared<CallList>();
    std::vector<std::unique_ptr<platform::GraphicsDriver>> drivers;
    drivers.push_back(std::make_unique<testing::RecordingDriver>(calls));
    platform::use_graphics_drivers(std::move(drivers));
    platform::terminal().start(platform::posix_terminal_on(STDIN_FILENO, STDOUT_FILENO));

    // The order matters: the equations are built from the table, then reduced, then solved for the
    // coefficients, and the curve is drawn from those.
    load_table();
    assemble_normal_equations();
    eliminate();
    back_substitute();
    draw_plot();
    close_plot();

    std::string result;
    // The pixels go first, as a block of known size. A pixel of colour 10 is the same byte as
    // '\n', so the parent can separate them from the calls only by length, not by looking for line
    // ends.
    for (int row = 0; row < Framebuffer::height; ++row) {
        result.append(
            reinterpret_cast<const char*>(platform::graphics_screen().row_data(row)), Framebuffer::width);
    }
    for (const std::string& call : *calls) {
        result += call;
        result += '\n';
    }
    std::string_view left = result;
    // One write may take only part of the bytes, so what went out is dropped from the front and
    // the rest is tried again.
    while (!left.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, left.data(), left.size());
        if (written <= 0) {
            return 2;
        }
        left.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// The child's console reads nothing and writes to a pipe, as to a file:
// what it wrote is the console's text alone.
PlotRun draw_once()
{
    PlotRun run;
    testing::SessionSetup setup;
    setup.controlling_terminal = false;
    setup.input = testing::Stream::null;
    setup.output = testing::Stream::pipe;
    // Carries the child's result, or its reason for not drawing, apart from the console text on
    // standard output.
    setup.error_output = testing::Stream::pipe;
    testing::PtySession child(setup, draw_in_child);
    const std::optional<int> status = child.wait_for_exit();
    if (!status) {
        ADD_FAILURE() << "the plot's child did not end";
        return run;
    }
    // Tested before the check for status 0 below, which would otherwise count a missing locale as
    // a failed plot.
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == no_locale_status) {
        run.locale_missing = child.error_output();
        return run;
    }
    // An expectation does not stop the function, so whatever the child did send is still
    // collected. The status shown is the raw one from the wait, not the exit code: on Linux, exit
    // code 2 appears as 512.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the plot's child ended with status " << *status;
    run.console = child.output();
    const std::string& result = child.error_output();
    constexpr std::size_t screen_size = static_cast<std::size_t>(Framebuffer::width) * Framebuffer::height;
    // A shorter result cannot be divided reliably, so both fields stay empty and SetUp stops each
    // test with a message.
    if (result.size() >= screen_size) {
        run.screen = result.substr(0, screen_size);
        run.calls = split_lines(result.substr(screen_size));
    }
    return run;
}

// Runs the child once for the whole suite. The tests share that one result and only read it, so
// they can run in any order or alone.
class Plot : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run_ = new PlotRun(draw_once()); }
    static void TearDownTestSuite()
    {
        delete run_;
        run_ = nullptr;
    }

    void SetUp() override
    {
        // Comes first because a missing locale leaves the screen empty too, and the next check
        // would then hide the real reason.
        LSQ_REQUIRE(run_->locale_missing);
        ASSERT_FALSE(run_->screen.empty()) << "the plot's child left no screen";
    }

    // Rows lie one after another, so the pixel is at row * width + column. Neither argument is
    // checked: callers must stay inside the screen. The cast keeps bytes above 127 from turning
    // negative.
    static int colour_at(int column, int row)
    {
        return static_cast<unsigned char>(run_->screen[static_cast<std::size_t>(row) * Framebuffer::width
            + static_cast<std::size_t>(column)]);
    }

    static PlotRun* run_;
};

PlotRun* Plot::run_ = nullptr;

// The curve's rows, t = 1.0, 1.2, ..., 6.0, from the fitted model.
constexpr std::array<int, 26> curve_rows { 386, 389, 388, 385, 379, 371, 362, 351, 339, 327, 314, 300, 286,
    271, 256, 241, 226, 210, 194, 179, 163, 147, 131, 115, 99, 82 };

struct Point {
    int column;
    int row;
};

// The table's five points in pixels: column 100 + 50x, row 400 - 100y. The first point, (1.1,
// 0.1), gives 100 + 55 = 155 and 400 - 10 = 390.
constexpr std::array<Point, 5> marker_centres { { { 155, 390 }, { 205, 360 }, { 255, 310 }, { 305, 240 },
    { 355, 150 } } };

// A marker is a cross of five pixels: the centre, then below, right, above and left. The order
// counts, since the calls are compared as a sequence. For { 155, 390 } the second call is
// PutPixel(155, 391, 14).
std::vector<std::string> marker_calls(Point centre)
{
    std::vector<std::string> calls;
    const Point offsets[] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 0, -1 }, { -1, 0 } };
    for (const Point& offset : offsets) {
        calls.push_back("PutPixel(" + std::to_string(centre.column + offset.column) + ", "
            + std::to_string(centre.row + offset.row) + ", 14)");
    }
    return calls;
}

TEST_F(Plot, MakesTheCallsOfTheLayoutInOrder)
{
    CallList expected {
        R"(InitGraph(0, 0, "E:\BP\UNITS\"))",
        "SetColor(15)",
        "SetLineStyle(0, 0, 1)",
        "Line(100, 450, 100, 50)",
        "Line(50, 400, 600, 400)",
        "Line(100, 50, 95, 65)",
        "Line(100, 50, 105, 65)",
        "Line(600, 400, 580, 395)",
        "Line(600, 400, 580, 405)",
        R"(OutTextXY(90, 410, "0"))",
        R"(OutTextXY(87, 300, "1"))",
        R"(OutTextXY(87, 200, "2"))",
        R"(OutTextXY(87, 100, "3"))",
        "Line(95, 300, 105, 300)",
        "Line(95, 200, 105, 200)",
        "Line(95, 100, 105, 100)",
    };
    // One unit of x is 50 pixels from the vertical axis at column 100, so mark 3 stands at column
    // 250. Each number is written before its tick is drawn.
    for (int mark = 1; mark <= 5; ++mark) {
        const std::string column = std::to_string(100 + 50 * mark);
        expected.push_back("OutTextXY(" + column + ", 405, \"" + std::to_string(mark) + "\")");
        expected.push_back("Line(" + column + ", 395, " + column + ", 405)");
    }
    for (const Point& centre : marker_centres) {
        const std::vector<std::string> marker = marker_calls(centre);
        expected.insert(expected.end(), marker.begin(), marker.end());
    }
    const std::vector<std::string> legend_marker = marker_calls({ 370, 8 });
    expected.insert(expected.end(), legend_marker.begin(), legend_marker.end());
    // Light blue is chosen twice, since the white legend text comes between the legend line and
    // the curve.
    expected.insert(expected.end(),
        { R"(OutTextXY(380, 6, "-base pixel"))", "SetColor(9)", "Line(110, 8, 140, 8)", "SetColor(15)",
            "OutTextXY(150, 6, \"-phi(x)\")", "SetColor(9)" });
    // 26 samples make 25 segments, each starting where the last one ended. The first is Line(150,
    // 386, 160, 389), the last Line(390, 99, 400, 82).
    for (std::size_t sample = 1; sample < curve_rows.size(); ++sample) {
        expected.push_back("Line(" + std::to_string(140 + 10 * sample) + ", "
            + std::to_string(curve_rows[sample - 1]) + ", " + std::to_string(150 + 10 * sample) + ", "
            + std::to_string(curve_rows[sample]) + ")");
    }
    expected.push_back("CloseGraph()");
    EXPECT_EQ(run_->calls, expected);

    // Totals written out as plain numbers check the list above independently, since its loops
    // could be wrong in the same way as the plot.
    std::map<std::string, int> counts;
    std::vector<std::string> colours;
    for (const std::string& call : run_->calls) {
        const std::string name = call.substr(0, call.find('('));
        ++counts[name];
        if (name == "SetColor") {
            colours.push_back(call);
        }
    }
    // 2 axes, 4 arrow strokes, 3 + 5 ticks, 1 legend line and 25 curve segments.
    EXPECT_EQ(counts["Line"], 40);
    // Six markers, the legend's included, of five pixels each.
    EXPECT_EQ(counts["PutPixel"], 30);
    // Four numbers on the vertical axis, five on the horizontal one and two legend texts.
    EXPECT_EQ(counts["OutTextXY"], 11);
    EXPECT_EQ(counts["SetLineStyle"], 1);
    EXPECT_EQ(
        colours, (std::vector<std::string> { "SetColor(15)", "SetColor(9)", "SetColor(15)", "SetColor(9)" }));
}

TEST_F(Plot, WritesTheTwoLegendTextsToTheConsoleWithoutLineEnds)
{
    // Equality covers every byte, so a control sequence or line end in the output would fail here
    // too.
    EXPECT_EQ(run_->console, "     - аппроксимирующая ф-я       -  заданные точки");
}

TEST_F(Plot, ShowsTheMarkersTheCurveAndTheAxesInTheirColours)
{
    int yellow = 0;
    for (const Point& centre : { marker_centres[0], marker_centres[1], marker_centres[2], marker_centres[3],
             marker_centres[4], Point { 370, 8 } }) {
        for (const Point& offset :
            { Point { 0, 0 }, Point { 0, 1 }, Point { 1, 0 }, Point { 0, -1 }, Point { -1, 0 } }) {
            EXPECT_EQ(colour_at(centre.column + offset.column, centre.row + offset.row), 14)
                << "marker at " << centre.column << ", " << centre.row;
            ++yellow;
        }
    }
    // Sample n is t = 1 + 0.2n at column 100 + 50t, or 150 + 10n. The model gives about 0.1357 at
    // t = 1, and 400 - 13.57 lands on row 386.
    for (std::size_t sample = 0; sample < curve_rows.size(); ++sample) {
        EXPECT_EQ(colour_at(150 + 10 * static_cast<int>(sample), curve_rows[sample]), 9)
            << "sample " << sample;
    }
    for (int row = 50; row <= 450; ++row) {
        EXPECT_EQ(colour_at(100, row), 15) << "vertical axis, row " << row;
    }
    for (int column = 50; column <= 600; ++column) {
        EXPECT_EQ(colour_at(column, 400), 15) << "horizontal axis, column " << column;
    }
    for (int column = 110; column <= 140; ++column) {
        EXPECT_EQ(colour_at(column, 8), 9) << "legend line, column " << column;
    }

    std::map<int, int> pixels_of_colour;
    for (const char pixel : run_->screen) {
        ++pixels_of_colour[static_cast<unsigned char>(pixel)];
    }
    // Each marker pixel was already found yellow and the markers do not overlap, so an equal total
    // of 30 leaves no yellow elsewhere.
    EXPECT_EQ(pixels_of_colour[14], yellow) << "yellow beyond the markers";
    for (const auto& [colour, count] : pixels_of_colour) {
        EXPECT_TRUE(colour == 0 || colour == 9 || colour == 14 || colour == 15) << "colour " << colour;
    }
    // The legend texts are white, the curve and the legend line light blue.
    for (int row = 0; row < Framebuffer::height; ++row) {
        for (int column = 0; column < Framebuffer::width; ++column) {
            if (colour_at(column, row) == 9) {
                const bool legend_line = row == 8 && column >= 110 && column <= 140;
                // The box around the curve: columns of the first and last sample, rows of the
                // smallest and largest entry in curve_rows.
                const bool curve = column >= 150 && column <= 400 && row >= 82 && row <= 389;
                EXPECT_TRUE(legend_line || curve) << "light blue at " << column << ", " << row;
            }
        }
    }
    EXPECT_EQ(colour_at(381, 9), 15) << "the '-' of \"-base pixel\"";
    EXPECT_EQ(colour_at(151, 9), 15) << "the '-' of \"-phi(x)\"";
}

// The whole screen against a stored picture: one line per pixel that is not
// black, "column row colour", row by row. LSQ_UPDATE_GOLDEN=1 rewrites it.
std::string non_black_pixels(const std::string& screen)
{
    // The heading is part of the compared text, so changing its wording requires a rewritten
    // golden file.
    std::string text = "# lsqplot plot: column row colour of every pixel that is not black\n";
    for (int row = 0; row < Framebuffer::height; ++row) {
        for (int column = 0; column < Framebuffer::width; ++column) {
            const int colour
                = static_cast<unsigned char>(screen[static_cast<std::size_t>(row) * Framebuffer::width
                    + static_cast<std::size_t>(column)]);
            if (colour != 0) {
                text += std::to_string(column) + " " + std::to_string(row) + " " + std::to_string(colour)
                    + "\n";
            }
        }
    }
    return text;
}

// Returns nothing because ASSERT_NE needs a void function. A failed assertion leaves only this
// function; the caller goes on.
void write_file(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << "cannot create " << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size()) << "cannot write " << path;
    // Buffered bytes may reach the file only on closing, so a failure here counts as a failed
    // write.
    EXPECT_EQ(std::fclose(file), 0) << "cannot write " << path;
}

TEST_F(Plot, MatchesTheGoldenScreen)
{
    const std::string golden_path = std::string(LSQ_TEST_DATA) + "/plot.pixels";
    const std::string observed = non_black_pixels(run_->screen);
    const char* update = std::getenv("LSQ_UPDATE_GOLDEN");
    // After a rewrite the file is still read back and compared, so an update that did not arrive
    // intact is noticed.
    if (update != nullptr && std::string(update) == "1") {
        write_file(golden_path, observed);
    }
    std::FILE* golden_file = std::fopen(golden_path.c_str(), "rb");
    ASSERT_NE(golden_file, nullptr) << "cannot open " << golden_path;
    std::string golden;
    std::array<char, 65536> bytes {};
    for (std::size_t length = 0; (length = std::fread(bytes.data(), 1, bytes.size(), golden_file)) > 0;) {
        golden.append(bytes.data(), length);
    }
    // fread gives 0 both at the end of the file and on an error; only ferror tells them apart.
    EXPECT_EQ(std::ferror(golden_file), 0) << "cannot read " << golden_path;
    // Read only: nothing is lost if it fails.
    static_cast<void>(std::fclose(golden_file));
    if (observed != golden) {
        // The observed screen goes to the temporary directory, leaving the golden file untouched
        // for comparison.
        const std::string observed_path = ::testing::TempDir() + "plot.pixels";
        write_file(observed_path, observed);
        const std::vector<std::string> expected_lines = split_lines(golden);
        const std::vector<std::string> observed_lines = split_lines(observed);
        std::size_t line = 0;
        // Stops at the first differing line or where the shorter list ends; the side that has run
        // out is then shown as "the end". Texts that differ only in a final line end show it on
        // both sides.
        while (line < expected_lines.size() && line < observed_lines.size()
            && expected_lines[line] == observed_lines[line]) {
            ++line;
        }
        const auto at = [line](const std::vector<std::string>& lines) {
            return line < lines.size() ? "\"" + lines[line] + "\"" : std::string("the end");
        };
        ADD_FAILURE() << "the screen differs from " << golden_path << " first at line " << line + 1
                      << ": expected " << at(expected_lines) << ", observed " << at(observed_lines)
                      << "; the observed screen is in " << observed_path;
    }
}

// A marker's column or row beyond the 32-bit range ends the run with fault
// 207 at its conversion, before anything of the legend.
TEST(PlotFaults, AnOutOfRangePixelEndsTheRunWith207)
{
    // This style starts the test program anew for the child, so the state left by earlier tests
    // does not reach it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto draw_with_huge_ordinate = [] {
        std::vector<std::unique_ptr<platform::GraphicsDriver>> drivers;
        drivers.push_back(std::make_unique<testing::RecordingDriver>(std::make_shared<CallList>()));
        platform::use_graphics_drivers(std::move(drivers));
        load_table();
        // Set after load_table, which would overwrite it. The row, 400 - 100 * 2^40, lies far
        // below -2^31. The solver is not needed, as the markers are drawn before the curve.
        state::y[3] = Real::from_exact(0x1p40);
        draw_plot();
    };
    EXPECT_EXIT(draw_with_huge_ordinate(), ::testing::ExitedWithCode(207), "");
}

} // namespace
} // namespace lsq
