// Which file a descriptor or a path is, so that a test can tell where
// standard error goes: two names of one file have one identity.
#pragma once

#include <ostream>
#include <sys/stat.h>

namespace lsq::test {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    friend void PrintTo(const FileIdentity& file, std::ostream* out)
    {
        *out << "inode " << file.inode << " on device " << file.device;
    }
};

// The identity of what the descriptor has open; all zero when it is closed.
inline FileIdentity identity_of(int descriptor)
{
    struct stat status { };
    if (fstat(descriptor, &status) != 0) {
        return {};
    }
    return { status.st_dev, status.st_ino };
}

// All zero when nothing is there.
inline FileIdentity identity_of(const char* path)
{
    struct stat status { };
    if (stat(path, &status) != 0) {
        return {};
    }
    return { status.st_dev, status.st_ino };
}

} // namespace lsq::test
