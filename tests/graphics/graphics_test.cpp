// The graphics library over its drivers: detection takes the first that
// opens, every call reaches the driver with its arguments, and a call
// without a started screen ends the process with status 1.
#include "graphics/graphics.hpp"
#include "support/case_name.hpp"
#include "support/recording_driver.hpp"
#include "terminal/posix/posix_terminal.hpp"
#include "terminal/terminal.hpp"

#include "graphics/canvas.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace lsq::platform {
namespace {

using ::lsq::testing::CallList;
using ::lsq::testing::case_name;
using ::lsq::testing::PrintTo;
using ::lsq::testing::RecordingDriver;

using test::set_pixels;

// Each pointer must come from new and be handed over once, since the returned list deletes it. Raw
// pointers are taken because an initializer list cannot give up unique_ptrs, and so that a test
// can keep its pointer and question the driver after use_graphics_drivers has taken the list.
std::vector<std::unique_ptr<GraphicsDriver>> drivers_of(std::vector<RecordingDriver*> drivers)
{
    std::vector<std::unique_ptr<GraphicsDriver>> owned;
    for (RecordingDriver* driver : drivers) {
        owned.emplace_back(driver);
    }
    return owned;
}

TEST(Graphics, DetectionTakesTheFirstDriverThatOpens)
{
    // The lists are shared with the drivers, so reading them does not depend on how long a driver
    // lives.
    const auto refused_calls = std::make_shared<CallList>();
    const auto first_calls = std::make_shared<CallList>();
    const auto second_calls = std::make_shared<CallList>();
    auto* refusing = new RecordingDriver(refused_calls, false);
    auto* first = new RecordingDriver(first_calls);
    auto* second = new RecordingDriver(second_calls);
    use_graphics_drivers(drivers_of({ refusing, first, second }));

    Integer driver = 0;
    Integer mode = 0;
    InitGraph(driver, mode, "E:\\BP\\UNITS\\");
    // Both variables start at 0 and are overwritten with what the opened driver reports, here 9
    // and 2.
    EXPECT_EQ(driver, 9);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(refusing->open_attempts(), 1);
    EXPECT_EQ(first->open_attempts(), 1);
    // Detection stops at the first success, so the third driver is not even tried.
    EXPECT_EQ(second->open_attempts(), 0);
    // Compared by address: the driver must show the library's own framebuffer, not a copy of it.
    EXPECT_EQ(first->screen(), &graphics_screen());
    CloseGraph();
    EXPECT_TRUE(refused_calls->empty());
    EXPECT_TRUE(second_calls->empty());
    // The recorded call holds the values passed in, 0 and 0, not the 9 and 2 written back. A
    // refused open counts as an attempt but leaves no record.
    EXPECT_EQ(*first_calls, (CallList { R"(InitGraph(0, 0, "E:\BP\UNITS\"))", "CloseGraph()" }));
}

TEST(Graphics, ForwardsEveryCallWithItsArgumentsAndReportsEachDrawing)
{
    const auto calls = std::make_shared<CallList>();
    auto* recorder = new RecordingDriver(calls);
    use_graphics_drivers(drivers_of({ recorder }));
    Integer driver = 0;
    Integer mode = 7;
    InitGraph(driver, mode, "");
    const int changes_after_start = recorder->changes();
    SetColor(9);
    SetLineStyle(4, -21846, 3);
    // Both ends lie outside the 640 columns, and the driver must still receive them unclipped.
    Line(-5, 2, 700, 3);
    PutPixel(10, 20, 14);
    OutTextXY(30, 40, " -phi(x) ");
    CloseGraph();
    EXPECT_EQ(*calls,
        (CallList { R"(InitGraph(0, 7, ""))", "SetColor(9)", "SetLineStyle(4, -21846, 3)",
            "Line(-5, 2, 700, 3)", "PutPixel(10, 20, 14)", R"(OutTextXY(30, 40, " -phi(x) "))",
            "CloseGraph()" }));
    EXPECT_EQ(changes_after_start, 1) << "the cleared screen is shown at the start";
    // Line, PutPixel and OutTextXY report one change each; setting the colour or line style and
    // closing report none.
    EXPECT_EQ(recorder->changes(), changes_after_start + 3);
}

// A second start finds the screen cleared and the defaults back, whatever
// the first one left: white solid lines one pixel wide.
TEST(Graphics, EveryStartClearsTheScreenAndRestoresTheDefaults)
{
    use_graphics_drivers(drivers_of({ new RecordingDriver(std::make_shared<CallList>()) }));
    Integer driver = 0;
    Integer mode = 0;
    InitGraph(driver, mode, "");
    SetColor(4);
    // Style and thickness both differ from the defaults, so either one surviving the restart would
    // alter the line counted below.
    SetLineStyle(1, 0, 3);
    Line(0, 0, 639, 479);
    PutPixel(5, 5, 2);
    CloseGraph();
    EXPECT_GT(set_pixels(graphics_screen()), 0) << "the pixels stay readable after closing";

    InitGraph(driver, mode, "");
    EXPECT_EQ(set_pixels(graphics_screen()), 0);
    Line(10, 10, 20, 10);
    // Columns 10 to 20 inclusive in a single row make 11 pixels; a broken or thicker line would
    // give another count.
    EXPECT_EQ(set_pixels(graphics_screen()), 11);
    EXPECT_EQ(graphics_screen().at(15, 10), 15);
    CloseGraph();
}

TEST(Graphics, AFailedStartReportsNotDetectedAndModeZero)
{
    const auto calls = std::make_shared<CallList>();
    use_graphics_drivers(drivers_of({ new RecordingDriver(calls, false) }));
    Integer driver = 0;
    Integer mode = 5;
    InitGraph(driver, mode, "E:\\BP\\UNITS\\");
    EXPECT_EQ(driver, driver_not_detected);
    // The 5 passed in must be overwritten, not left as it was.
    EXPECT_EQ(mode, 0);
    EXPECT_TRUE(calls->empty());
}

struct GraphicsCall {
    const char* name;
    std::function<void()> call;
};

// CloseGraph is listed too: closing without a started screen is as fatal as drawing.
const GraphicsCall graphics_calls[] = {
    { "SetColor", [] { SetColor(15); } },
    { "SetLineStyle", [] { SetLineStyle(0, 0, 1); } },
    { "Line", [] { Line(0, 0, 10, 10); } },
    { "PutPixel", [] { PutPixel(1, 1, 14); } },
    { "OutTextXY", [] { OutTextXY(0, 0, "0"); } },
    { "CloseGraph", [] { CloseGraph(); } },
};

// The console is started on standard error, so that the message reaches
// the death test's capture.
void call_with_console_on_standard_error(const std::function<void()>& call)
{
    // Reading /dev/null gives end of file at once, so nothing here can wait for a key.
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    terminal().start(posix_terminal_on(input, STDERR_FILENO));
    call();
}

// EXPECT_EXIT takes this as a regular expression, hence the escaped parentheses.
constexpr const char* not_initialised = "BGI Error: Graphics not initialized \\(use InitGraph\\)\r\n";

class GraphicsWithoutScreen : public ::testing::TestWithParam<GraphicsCall> { };

TEST_P(GraphicsWithoutScreen, EndsTheProcessWithStatusOneAfterAFailedStart)
{
    // In this style the child process runs the test again from its beginning up to the
    // EXPECT_EXIT, so the failed start below happens in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no drivers InitGraph cannot succeed, yet it returns normally; only the next graphics
    // call ends the process.
    use_graphics_drivers({});
    Integer driver = 0;
    Integer mode = 0;
    InitGraph(driver, mode, "E:\\BP\\UNITS\\");
    EXPECT_EXIT(
        call_with_console_on_standard_error(GetParam().call), ::testing::ExitedWithCode(1), not_initialised);
}

TEST_P(GraphicsWithoutScreen, EndsTheProcessWithStatusOneBeforeAnyStartAndAfterClosing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    use_graphics_drivers(drivers_of({ new RecordingDriver(std::make_shared<CallList>()) }));
    // The child runs this test alone, so no start has happened in it, whatever other tests did in
    // the parent.
    EXPECT_EXIT(
        call_with_console_on_standard_error(GetParam().call), ::testing::ExitedWithCode(1), not_initialised);

    Integer driver = 0;
    Integer mode = 0;
    InitGraph(driver, mode, "");
    CloseGraph();
    // The child for this second check skips the first EXPECT_EXIT, then starts and closes the
    // screen itself before making the call.
    EXPECT_EXIT(
        call_with_console_on_standard_error(GetParam().call), ::testing::ExitedWithCode(1), not_initialised);
}

// Six calls through two tests give twelve cases, each labelled by case_name.
INSTANTIATE_TEST_SUITE_P(Graphics, GraphicsWithoutScreen, ::testing::ValuesIn(graphics_calls), case_name);

} // namespace
} // namespace lsq::platform
