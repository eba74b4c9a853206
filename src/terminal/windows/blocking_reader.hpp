// Blocking reads of a handle that cannot be waited on or peeked (wine's form
// of a POSIX pipe, say), made on a thread of their own, one read at a time,
// so that the console's wait can still serve the plot's window and Ctrl-Break
// while one is under way. A read asks for no more than the wait asked for.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace lsq::platform {

class BlockingReader {
public:
    enum class Result { input, ended, failed };

    BlockingReader() = default;
    BlockingReader(const BlockingReader&) = delete;
    BlockingReader& operator=(const BlockingReader&) = delete;
    // The thread may still be inside its read: it ends with the process.
    ~BlockingReader() = default;

    // Starts the thread that reads input; false where it cannot be started.
    bool start(HANDLE input);
    [[nodiscard]] bool started() const { return thread_ != nullptr; }
    // Begins a read of up to most bytes, unless one is under way.
    void ask(std::size_t most);
    // Set once the read under way has ended.
    [[nodiscard]] HANDLE done() const { return done_; }
    // What the read that ended gave; its bytes are added to input.
    Result take(std::string& input);

private:
    static DWORD WINAPI run(void* reader);
    void read_when_asked();

    HANDLE input_ = INVALID_HANDLE_VALUE;
    HANDLE thread_ = nullptr;
    // Auto-reset: one read per request. Manual: set until taken.
    HANDLE asked_ = nullptr;
    HANDLE done_ = nullptr;
    bool under_way_ = false;
    // Written by the thread between asked_ and done_ only, which order the
    // two threads' use of them.
    std::size_t most_ = 0;
    char bytes_[4096] {};
    DWORD count_ = 0;
    Result result_ = Result::failed;
};

} // namespace lsq::platform
