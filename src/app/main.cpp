#include "app/run.hpp"

int main()
{
    return lsq::run();
}
