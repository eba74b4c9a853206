// The reading thread: it waits to be asked, makes one blocking read of what
// was asked for, and says that it has ended.
#include "terminal/windows/blocking_reader.hpp"

#include <algorithm>

namespace lsq::platform {

bool BlockingReader::start(HANDLE input)
{
    input_ = input;
    asked_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (asked_ == nullptr || done_ == nullptr) {
        return false;
    }
    thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
    return thread_ != nullptr;
}

void BlockingReader::ask(std::size_t most)
{
    if (under_way_) {
        return;
    }
    under_way_ = true;
    most_ = std::clamp<std::size_t>(most, 1, sizeof bytes_);
    // Cannot fail on an event this reader made and has not closed.
    static_cast<void>(SetEvent(asked_));
}

BlockingReader::Result BlockingReader::take(std::string& input)
{
    // Cannot fail on an event this reader made and has not closed.
    static_cast<void>(ResetEvent(done_));
    under_way_ = false;
    if (result_ == Result::input) {
        input.append(bytes_, count_);
    }
    return result_;
}

DWORD WINAPI BlockingReader::run(void* reader)
{
    static_cast<BlockingReader*>(reader)->read_when_asked();
    return 0;
}

void BlockingReader::read_when_asked()
{
    for (;;) {
        if (WaitForSingleObject(asked_, INFINITE) != WAIT_OBJECT_0) {
            result_ = Result::failed;
        } else {
            count_ = 0;
            if (ReadFile(input_, bytes_, static_cast<DWORD>(most_), &count_, nullptr) == 0) {
                // The writer has gone: what it wrote has all been read.
                result_ = GetLastError() == ERROR_BROKEN_PIPE ? Result::ended : Result::failed;
            } else {
                result_ = count_ > 0 ? Result::input : Result::ended;
            }
        }
        // Cannot fail on an event this reader made and has not closed.
        static_cast<void>(SetEvent(done_));
        if (result_ != Result::input) {
            return;
        }
    }
}

} // namespace lsq::platform
