// The console operations over the terminal layer.
#include "console/console.hpp"

#include "terminal/terminal.hpp"
#include "console/fixed_point.hpp"

#include <string>

namespace lsq {

void start_console()
{
    platform::terminal().start();
}

void clear_screen()
{
    platform::terminal().clear_screen();
}

void write_text(std::string_view cp866)
{
    platform::terminal().write_text(cp866);
}

void write_real(Real value, int width, int decimals)
{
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
    platform::terminal().write_text(std::string_view(first, static_cast<std::size_t>(digits + sizeof digits - first)));
}

void end_line()
{
    platform::terminal().end_line();
}

void read_line()
{
    platform::terminal().read_line();
}

} // namespace lsq
