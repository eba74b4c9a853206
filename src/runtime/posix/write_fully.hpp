// On POSIX systems: writes that go on until every byte is out, through
// signals and, where asked, giving up after a while, for the run-time's and
// the terminal's descriptors; both are safe in a signal handler, so that the
// way out can use them too.
#pragma once

#include <cstddef>

namespace lsq {

// Writes all the bytes, going on after an interrupting signal and waiting
// for room where the descriptor is non-blocking and full, as a blocking one
// would; false when the descriptor takes no more. Safe in a signal handler.
bool write_fully(int descriptor, const char* bytes, std::size_t length);

// The same on a descriptor that may be non-blocking, waiting for room no
// longer than milliseconds in all: false when not all of it went out by
// then. For the way out, where a reader that has stopped must not keep the
// process. Safe in a signal handler.
bool write_within(int descriptor, const char* bytes, std::size_t length, int milliseconds);

} // namespace lsq
