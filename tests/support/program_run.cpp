// What the tests of the running program share: the golden report read once
// from the test data, conversions of it with iconv, and the person at a
// terminal with no display.
#include "support/program_run.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <sys/wait.h>

namespace lsq::testing {

const std::string& golden_report()
{
    // The lambda runs on the first call only. If it throws, the static stays uninitialised and the
    // next call tries the file again. Once built, the string lives as long as the process, so
    // views into it stay valid.
    static const std::string report = [] {
        constexpr const char* path = LSQ_TEST_DATA "/report.utf8.txt";
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        // A failed size query gives an empty string, which the check below turns into the same
        // exception as a failed open or a short read.
        std::string text(error ? 0 : size, '\0');
        std::ifstream file(path, std::ios::binary);
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        if (text.empty() || !file) {
            throw std::runtime_error(std::string("cannot read ") + path);
        }
        return text;
    }();
    return report;
}

std::string_view residual_line()
{
    const std::string_view report = golden_report();
    // The views rest on the report holding at least one CR LF. For "a\r\nbc" rfind gives 1, and
    // the line starts at 3: "bc".
    return report.substr(report.rfind("\r\n") + 2);
}

std::optional<std::string> converted(std::string_view text, const char* from, const char* to)
{
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // iconv does not grow its output, so the room is fixed beforehand at four bytes for each input
    // byte. Running out of it counts as a failed conversion too.
    std::string result(text.size() * 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* out = result.data();
    std::size_t out_left = result.size();
    const std::size_t status = iconv(converter, &in, &in_left, &out, &out_left);
    iconv_close(converter);
    if (status == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    // out_left is the room not used: 10 bytes of input get 40, and if 20 are left over the result
    // shrinks to 20.
    result.resize(result.size() - out_left);
    return result;
}

SessionSetup at_terminal(const std::vector<std::string>& locale_settings)
{
    SessionSetup setup;
    // The child is started with exactly this environment, so a DISPLAY set for the test process
    // does not reach it.
    setup.environment = environment_without_display(locale_settings);
    return setup;
}

std::optional<std::size_t> reach_first_wait(
    PtySession& session, std::string_view last_line, std::chrono::milliseconds timeout)
{
    if (!session.read_through(last_line, 0, timeout)) {
        return std::nullopt;
    }
    // read_through gives the text but not its place, so the line is looked up again. This finds
    // its first occurrence, which must be there after the successful read.
    return session.screen().find(last_line) + last_line.size();
}

std::optional<std::string> shown_after_clearing(const PtySession& session, std::size_t wait)
{
    constexpr std::string_view clear = "\x1b[H\x1b[2J";
    // Cutting at the wait first means that a clearing after it does not count.
    const std::string_view screen = std::string_view(session.screen()).substr(0, wait);
    const std::size_t cleared = screen.find(clear);
    if (cleared == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(screen.substr(cleared + clear.size()));
}

::testing::AssertionResult is_end_after_first_wait(std::optional<int> status, std::string_view text)
{
    if (!status) {
        return ::testing::AssertionFailure() << "the program did not end";
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
        return ::testing::AssertionSuccess();
    }
    // Status 1 alone is not enough: without the graphics failure in the text it is reported as an
    // unexpected end.
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 1
        && text.find(graphics_failure) != std::string_view::npos) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure();
    if (WIFSIGNALED(*status)) {
        failure << "killed by signal " << WTERMSIG(*status);
    } else {
        failure << "exit status " << WEXITSTATUS(*status);
    }
    return failure << ", expected 0, or 1 after \"" << graphics_failure << "\"; the text was:\n"
                   << visible(text);
}

::testing::AssertionResult finishes_after_first_wait(PtySession& session)
{
    session.type("\r");
    // wait_for_exit also collects what the program left on the terminal and in the pipes, so the
    // screen and output must be looked at only after it.
    const std::optional<int> status = session.wait_for_exit();
    return is_end_after_first_wait(status, session.screen() + session.output());
}

::testing::AssertionResult is_program_mode(const termios& mode)
{
    auto failure = ::testing::AssertionFailure();
    bool failed = false;
    // Each failed check adds its words instead of returning, so one run names everything wrong
    // with the mode, such as "canonical input is on; the terminal echoes; ".
    const auto check = [&](bool good, const char* what) {
        if (!good) {
            failure << what << "; ";
            failed = true;
        }
    };
    check((mode.c_lflag & ICANON) == 0, "canonical input is on");
    check((mode.c_lflag & ECHO) == 0, "the terminal echoes");
    check((mode.c_lflag & ISIG) != 0, "signal keys are off");
    check(mode.c_cc[VINTR] == 0x03, "Ctrl-C is not the interrupt key");
    return failed ? failure : ::testing::AssertionSuccess();
}

} // namespace lsq::testing
