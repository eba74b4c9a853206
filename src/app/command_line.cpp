// The answers to --help and --version: the usage text, which also names every
// exit status a run can end with, and the version the build was made from.
#include "app/command_line.hpp"

#include "runtime/fault.hpp"
#include "runtime/standard_output.hpp"

#include <string_view>

#ifndef LSQ_VERSION
#error "LSQ_VERSION is set by the build from the project's version"
#endif

namespace lsq {
namespace {

constexpr std::string_view usage
    = "Usage: lsqplot [--help | --version]\n"
      "\n"
      "Fits five built-in points by least squares with the basis 1, x and\n"
      "exp(-x), prints every stage of the method (in Russian), waits for Enter,\n"
      "then plots the points and the fitted curve in a window or inside the\n"
      "terminal, waits for Enter again and exits.\n"
      "\n"
      "Keys at a wait: Enter (or Ctrl-D on an empty line) goes on; Backspace\n"
      "erases a character, Ctrl-U the line; Ctrl-C ends the run.\n"
      "\n"
      "Exit status:\n"
      "  0    a complete run\n"
      "  1    the plot could not be shown, or its window's display was lost\n"
      "  100  reading the terminal failed\n"
      "  101  writing the terminal or standard output failed\n"
      "  200  division by zero\n"
      "  205  a result out of range\n"
      "  207  a conversion to an integer out of range\n"
      "  255  Ctrl-C\n"
      "\n"
      "See lsqplot(1).\n";

constexpr std::string_view version = "lsqplot " LSQ_VERSION "\n"
                                     "Free software under the MIT licence; there is NO WARRANTY.\n";

int print(std::string_view text)
{
    // A reader that has gone (`lsqplot --help | head -1`) is a failed write,
    // reported by the status.
    return write_standard_output(text) ? 0 : fault_console_write;
}

} // namespace

std::optional<int> answer_command_line(int argument_count, const char* const* arguments)
{
    for (int index = 1; index < argument_count; ++index) {
        const std::string_view argument = arguments[index];
        if (argument == "--help") {
            return print(usage);
        }
        if (argument == "--version") {
            return print(version);
        }
    }
    return std::nullopt;
}

} // namespace lsq
