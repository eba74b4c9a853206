// The program's entry: the two options of the command line first, otherwise
// the run sequence, whose status becomes the process's.
#include "app/command_line.hpp"
#include "app/run.hpp"

int main(int argument_count, char** arguments)
{
    if (const auto status = lsq::answer_command_line(argument_count, arguments)) {
        return *status;
    }
    return lsq::run();
}
