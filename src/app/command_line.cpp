// The answers to --help and --version: the usage text of the system the
// program is built for, which also names every exit status a run can end
// with, and the version the build was made from.
#include "app/command_line.hpp"

#include "app/command_line_words.hpp"

#include "runtime/fault.hpp"
#include "runtime/standard_output.hpp"

#include <string>
#include <string_view>

#ifndef LSQ_VERSION
#error "LSQ_VERSION is set by the build from the project's version"
#endif

namespace lsq {
namespace {

std::string version()
{
    return "lsqplot " LSQ_VERSION + std::string(line_end)
        + "Free software under the MIT licence; there is NO WARRANTY." + std::string(line_end);
}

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
        if (asks_for_usage(argument)) {
            return print(usage_text);
        }
        if (argument == "--version") {
            return print(version());
        }
    }
    return std::nullopt;
}

} // namespace lsq
