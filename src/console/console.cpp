// The console operations over the terminal layer. Each one but the start
// is one run-time operation of the fault location, counted before it does
// its work, so that a fault in the middle of it is counted with it.
#include "console/console.hpp"

#include "console/fixed_point.hpp"
#include "runtime/fault.hpp"
#include "terminal/terminal.hpp"

#include <string>

namespace lsq {

void start_console()
{
    platform::terminal().start();
    platform::terminal().ask_identity();
}

void clear_screen()
{
    location::count_operation();
    platform::terminal().clear_screen();
}

void write_text(std::string_view cp866)
{
    location::count_operation();
    platform::terminal().write_text(cp866);
}

void write_real(Real value, int width, int decimals)
{
    location::count_operation();
    const std::string digits = fixed_point_text(value, decimals);
    std::string field;
    if (static_cast<int>(digits.size()) < width) {
        field.assign(static_cast<std::size_t>(width) - digits.size(), ' ');
    }
    field += digits;
    platform::terminal().write_text(field);
}

void write_integer(std::int32_t value)
{
    location::count_operation();
    char digits[12];
    char* first = digits + sizeof digits;
    // Negative throughout, so that the most negative value needs no care.
    std::int32_t rest = value < 0 ? value : -value;
    do {
        *--first = static_cast<char>('0' - rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0) {
        *--first = '-';
    }
    platform::terminal().write_text(
        std::string_view(first, static_cast<std::size_t>(digits + sizeof digits - first)));
}

void end_line()
{
    location::count_operation();
    platform::terminal().end_line();
}

void read_line()
{
    location::count_operation();
    platform::terminal().read_line();
}

} // namespace lsq
