#pragma once

#include <cstddef>

namespace lsq {

// Writes all the bytes, going on after an interrupting signal; false when
// the descriptor takes no more. Safe in a signal handler.
bool write_fully(int descriptor, const char* bytes, std::size_t length);

} // namespace lsq
