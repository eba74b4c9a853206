// The report as a person at a terminal sees it: the start-up that makes the
// screen readable, then the 30 lines, the last one open, in the terminal's
// encoding.
#include "support/case_name.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"
#include "terminal/escape_sequence.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace lsq::testing {
namespace {

constexpr std::string_view clear = "\x1b[H\x1b[2J";

// True when bytes hold nothing but escape sequences and shift-in, so that
// nothing of them shows on the screen.
bool only_control_sequences(std::string_view bytes)
{
    std::size_t index = 0;
    while (index < bytes.size()) {
        if (bytes[index] == '\x0f') {
            ++index;
            continue;
        }
        const auto sequence = platform::sequence_at(bytes.substr(index));
        if (!sequence) {
            return false;
        }
        index += sequence->text.size();
    }
    return true;
}

// The first line where two texts differ, both shown, for a failure message.
std::string first_difference(std::string_view expected, std::string_view actual)
{
    std::size_t line = 1;
    std::size_t start = 0;
    for (;;) {
        const std::size_t expected_end = std::min(expected.find("\r\n", start), expected.size());
        const std::size_t actual_end = std::min(actual.find("\r\n", start), actual.size());
        const std::string_view expected_line = expected.substr(start, expected_end - start);
        const std::size_t actual_start = std::min(start, actual.size());
        const std::string_view actual_line = actual.substr(actual_start, actual_end - actual_start);
        if (expected_line != actual_line || expected_end != actual_end) {
            return "line " + std::to_string(line) + ":\n  expected |" + visible(expected_line)
                + "|\n  actual   |" + visible(actual_line) + "|";
        }
        if (expected_end == expected.size()) {
            return "the texts agree";
        }
        start = expected_end + 2;
        ++line;
    }
}

// Runs to the first wait and returns what the screen received before it:
// a key typed there is echoed right behind the last line, so nothing else
// comes between the report and the wait.
std::optional<std::string> screen_up_to_first_wait(PtySession& session, std::string_view last_line)
{
    const std::optional<std::size_t> wait = reach_first_wait(session, last_line);
    if (!wait) {
        ADD_FAILURE() << "no report; the screen was:\n" << visible(session.screen());
        return std::nullopt;
    }
    session.type("#");
    const std::optional<std::string> echo = session.read_through("#", *wait);
    EXPECT_EQ(echo, "#") << "the first wait must echo right behind the report";
    return session.screen().substr(0, *wait);
}

TEST(ConsoleReport, TheScreenIsClearedAndShowsTheGoldenReportUpToTheFirstWait)
{
    PtySession session(at_terminal());
    const std::optional<std::string> screen = screen_up_to_first_wait(session, residual_line());
    ASSERT_TRUE(screen);
    const std::size_t cleared = screen->find(clear);
    ASSERT_NE(cleared, std::string::npos) << "the screen is not cleared:\n" << visible(*screen);

    const std::string_view start_up = std::string_view(*screen).substr(0, cleared);
    EXPECT_TRUE(only_control_sequences(start_up)) << visible(start_up);
    struct Reset {
        const char* what;
        std::vector<std::string_view> sequences;
    };
    const Reset resets[] = {
        { "leaves an alternate screen", { "\x1b[?1049l" } },
        { "shows the cursor", { "\x1b[?25h" } },
        { "selects the ASCII character set", { "\x1b(B" } },
        { "resets the attributes", { "\x1b[0m", "\x1b[m" } },
        { "removes scrolling margins", { "\x1b[r" } },
        { "turns mouse reports off", { "\x1b[?1000l" } },
        { "turns mouse motion reports off", { "\x1b[?1003l" } },
        { "sets normal cursor keys", { "\x1b[?1l" } },
        { "sets the numeric keypad", { "\x1b>" } },
    };
    for (const Reset& reset : resets) {
        bool found = false;
        for (const std::string_view sequence : reset.sequences) {
            found = found || start_up.find(sequence) != std::string_view::npos;
        }
        EXPECT_TRUE(found) << "the start-up never " << reset.what << ": " << visible(start_up);
    }

    const std::string_view report = std::string_view(*screen).substr(cleared + clear.size());
    EXPECT_EQ(report, golden_report()) << first_difference(golden_report(), report);
    session.type("\r");
    EXPECT_TRUE(finishes_after_first_wait(session));
}

struct EncodingCase {
    std::string name;
    std::vector<std::string> settings;
    // The locale the case needs, or nullptr for one every system has.
    const char* locale;
    // What iconv calls the bytes the terminal must receive.
    const char* codeset;
};

class ConsoleEncoding : public ::testing::TestWithParam<EncodingCase> { };

TEST_P(ConsoleEncoding, ReportAndEchoComeInTheLocalesCodeset)
{
    const EncodingCase& row = GetParam();
    std::vector<std::string> settings = row.settings;
    if (row.locale != nullptr) {
        const LocaleLookup lookup = find_or_make_locale(row.locale);
        LSQ_REQUIRE(lookup.reason);
        settings.insert(settings.end(), lookup.environment.begin(), lookup.environment.end());
    }
    const std::optional<std::string> report = converted(golden_report(), "UTF-8", row.codeset);
    const std::optional<std::string> last_line = converted(residual_line(), "UTF-8", row.codeset);
    // Three letters whose bytes look like UTF-8 continuation bytes in one
    // single-byte codeset or the other: erasing one must not take two.
    const std::optional<std::string> typed = converted("пёп", "UTF-8", row.codeset);
    ASSERT_TRUE(report && last_line && typed) << "iconv cannot convert to " << row.codeset;

    PtySession session(at_terminal(settings));
    const std::optional<std::size_t> wait = reach_first_wait(session, *last_line);
    ASSERT_TRUE(wait) << visible(session.screen());
    const std::optional<std::string> shown = shown_after_clearing(session, *wait);
    ASSERT_TRUE(shown) << "the screen is not cleared:\n" << visible(session.screen());
    EXPECT_EQ(*shown, *report) << first_difference(*report, *shown);

    session.type(*typed + "\x7f\x7f\x7f\x7f\r");
    const std::optional<std::string> echo = session.read_through("\r\n", *wait);
    EXPECT_EQ(echo, *typed + "\b \b\b \b\b \b\r\n");
    EXPECT_TRUE(finishes_after_first_wait(session));
}

INSTANTIATE_TEST_SUITE_P(Locales, ConsoleEncoding,
    ::testing::Values(
        // Nobody chose a codeset: today's terminals speak UTF-8.
        EncodingCase { "CLocale", { "LC_ALL=C" }, nullptr, "UTF-8" },
        EncodingCase { "PosixLocale", { "LC_ALL=POSIX" }, nullptr, "UTF-8" },
        EncodingCase { "NoLocaleSettings", {}, nullptr, "UTF-8" },
        EncodingCase { "UnknownLocale", { "LC_ALL=xx_XX.NOTHING" }, nullptr, "UTF-8" },
        EncodingCase { "CUtf8", { "LC_ALL=C.UTF-8" }, "C.UTF-8", "UTF-8" },
        EncodingCase { "RussianUtf8", { "LC_ALL=ru_RU.UTF-8" }, "ru_RU.UTF-8", "UTF-8" },
        EncodingCase { "Koi8rFromLang", { "LANG=ru_RU.KOI8-R" }, "ru_RU.KOI8-R", "KOI8-R" },
        EncodingCase {
            "Koi8rFromLcAllOverLang", { "LANG=C.UTF-8", "LC_ALL=ru_RU.KOI8-R" }, "ru_RU.KOI8-R", "KOI8-R" },
        // The console's own code page goes out as it is.
        EncodingCase {
            "Ibm866FromLcCtype", { "LANG=C", "LC_CTYPE=ru_RU.IBM866" }, "ru_RU.IBM866", "IBM866" }),
    case_name);

} // namespace
} // namespace lsq::testing
