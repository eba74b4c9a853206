// The command line's words on Windows: what a user of the console there
// has (the console, the plot's window, Ctrl-Break, the exit status in cmd
// and PowerShell, the README beside the program), in lines ended by CR LF,
// and /? as the usual request for help beside --help.
#include "app/command_line_words.hpp"

namespace lsq {

const std::string_view usage_text
    = "Usage: lsqplot.exe [/? | --help | --version]\r\n"
      "\r\n"
      "Fits five built-in points by least squares with the basis 1, x and\r\n"
      "exp(-x), prints every stage of the method (in Russian) in the console,\r\n"
      "waits for Enter, then plots the points and the fitted curve in a window\r\n"
      "titled \"lsqplot\", waits for Enter again and exits.\r\n"
      "\r\n"
      "Keys at a wait: Enter goes on; Backspace erases a character, Ctrl-U the\r\n"
      "line; Ctrl-C or Ctrl-Break ends the run. While the plot shows, Enter in\r\n"
      "its window or closing it goes on too, and Ctrl-C there ends the run.\r\n"
      "\r\n"
      "Exit status (in cmd: echo %ERRORLEVEL%; in PowerShell: $LASTEXITCODE):\r\n"
      "  0    a complete run\r\n"
      "  1    the plot could not be shown (no desktop to open its window on)\r\n"
      "  100  reading the console failed\r\n"
      "  101  writing the console or standard output failed\r\n"
      "  200  division by zero\r\n"
      "  205  a result out of range\r\n"
      "  207  a conversion to an integer out of range\r\n"
      "  255  Ctrl-C or Ctrl-Break\r\n"
      "\r\n"
      "See README.txt beside lsqplot.exe.\r\n";

const std::string_view line_end = "\r\n";

bool asks_for_usage(std::string_view argument)
{
    return argument == "/?" || argument == "--help";
}

} // namespace lsq
