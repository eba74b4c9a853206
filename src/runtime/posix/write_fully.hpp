// On POSIX systems: writes to a descriptor that go on through signals and,
// where asked, give up after a while. The homes of POSIX systems write
// through these.
#pragma once

#include <cstddef>

namespace lsq {

// Writes all the bytes, going on after an interrupting signal; false when
// the descriptor takes no more. Safe in a signal handler.
bool write_fully(int descriptor, const char* bytes, std::size_t length);

// The same on a descriptor that may be non-blocking, waiting for room no
// longer than milliseconds in all: false when not all of it went out by
// then. For the way out, where a reader that has stopped must not keep the
// process. Safe in a signal handler.
bool write_within(int descriptor, const char* bytes, std::size_t length, int milliseconds);

} // namespace lsq
