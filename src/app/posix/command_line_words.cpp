// The command line's words on POSIX systems (the web page's program, which is
// never given arguments, shares them): --help, and the manual page beside
// it.
#include "app/command_line_words.hpp"

namespace lsq {

// The extern declaration in the included header gives this constant external linkage; a const at
// namespace scope would otherwise stay private to its file. The text is printed unchanged, so its
// line ends are spelled out here and must agree with line_end.
const std::string_view usage_text
    = "Usage: lsqplot [--help | --version]\n"
      "\n"
      "Fits five built-in points by least squares with the basis 1, x and\n"
      "exp(-x), prints every stage of the method (in Russian), waits for Enter,\n"
      "then plots the points and the fitted curve in a window or inside the\n"
      "terminal, waits for Enter again and exits.\n"
      "\n"
      "The window opens on X11 where DISPLAY is set (it needs libxcb), else on\n"
      "Wayland where WAYLAND_DISPLAY is set (libwayland-client and\n"
      "libxkbcommon); the libraries are loaded only when the plot starts.\n"
      "Without a window the plot shows inside terminals that speak the kitty\n"
      "graphics protocol or sixel.\n"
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

// Appended by version() to both of its lines; changing it does not alter usage_text.
const std::string_view line_end = "\n";

// Matches the whole argument, case included: "-h" or "--help=all" gives false, and
// answer_command_line passes over it to the next argument. "--version" is compared there, not
// here.
bool asks_for_usage(std::string_view argument)
{
    return argument == "--help";
}

} // namespace lsq
