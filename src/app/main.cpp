// The program's entry: the two options of the command line first, otherwise
// the run sequence, whose status becomes the process's.
#include "app/command_line.hpp"
#include "app/run.hpp"

#if defined(LSQ_SANITIZE)
// In the sanitizer build: what D-Bus keeps for the life of the process once
// the window library has loaded it is no leak of this program.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
#endif

int main(int argument_count, char** arguments)
{
    if (const auto status = lsq::answer_command_line(argument_count, arguments)) {
        return *status;
    }
    return lsq::run();
}
