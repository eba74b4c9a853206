#pragma once

namespace lsq {

// The whole run sequence, from start-up to the exit status of a complete run.
int run();

} // namespace lsq
