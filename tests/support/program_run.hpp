// What every test of the running program needs: the golden report, a person
// at a terminal without a display, the first wait and the accepted ways a
// run may end after it.
#pragma once

#include "support/pty_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lsq::testing {

// Without a display the plot cannot start; the run then ends with this
// line and status 1 instead of waiting a second time.
inline constexpr std::string_view graphics_failure = "BGI Error: Graphics not initialized (use InitGraph)";

// The plot's two legend texts, which it writes to the terminal in UTF-8
// behind the first wait's line end.
inline constexpr std::string_view legend_texts = "     - аппроксимирующая ф-я"
                                                 "       -  заданные точки";

// The report's 30 lines in UTF-8, CR LF between them, the last one open.
const std::string& golden_report();
// Its last line, behind which the first wait echoes.
std::string_view residual_line();

// Bytes converted with iconv; nothing when a character has no form there.
std::optional<std::string> converted(std::string_view text, const char* from, const char* to);

// The program at a terminal, no display, in the given locale.
SessionSetup at_terminal(const std::vector<std::string>& locale_settings = { "LC_ALL=C" });

// Reads until the report's last line is on the screen; the screen offset
// right behind it, where the first wait echoes, or nothing on timeout.
std::optional<std::size_t> reach_first_wait(PtySession& session, std::string_view last_line = residual_line(),
    std::chrono::milliseconds timeout = patience);

// What the screen shows between the start-up's clearing of the screen and
// the first wait at screen offset wait; nothing when it was never cleared.
std::optional<std::string> shown_after_clearing(const PtySession& session, std::size_t wait);

// Presses Enter for the second wait and waits for the end: exit status 0
// after a complete run, or 1 with the graphics failure on the screen or
// the output.
::testing::AssertionResult finishes_after_first_wait(PtySession& session);

// A wait status against what a run that ended after the first wait may
// give, looking for the graphics failure in text.
::testing::AssertionResult is_end_after_first_wait(std::optional<int> status, std::string_view text);

// The program's mode at a wait: the console does its own echo and editing,
// Ctrl-C stays an interrupt.
::testing::AssertionResult is_program_mode(const termios& mode);

} // namespace lsq::testing
