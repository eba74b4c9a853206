// What the terminal sends, sorted: escape sequences are replies to queries or
// function keys and are never echoed; everything else is a typed key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lsq::platform {

class KeySorter {
public:
    // Sorts bytes as they were read; a sequence cut off at their end goes on
    // in the next ones.
    void take(std::string_view bytes);

    // Typed keys not yet used.
    std::string keys;
    // Complete replies, kept only while collecting: a late one is dropped.
    std::string replies;
    bool collecting_replies = false;
    // Answers to primary device attributes still owed to the requests sent,
    // which the console adds as it sends them: every terminal answers that
    // request, and in order, so the count tells when the replies owed to a
    // query have all come. An answer that comes when none is owed (one
    // nobody asked for, a second answer to the same request) is a reply like
    // any other, and counts for nothing.
    std::size_t attributes_owed = 0;

private:
    std::string sequence_;
    // The sequence has run past any reply and is dropped whole; only what
    // tells where it ends is kept of it.
    bool overlong_ = false;
};

} // namespace lsq::platform
