#include "app/run.hpp"

namespace lsq {

int run()
{
    return 0;
}

} // namespace lsq
