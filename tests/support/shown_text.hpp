// What a person sees of the bytes a terminal receives.
#pragma once

#include "terminal/escape_sequence.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace lsq::testing {

// The text a terminal shows from these bytes: control sequences (the
// graphics start's questions to the terminal among them) taken out.
inline std::string shown_text(std::string_view bytes)
{
    std::string text;
    std::size_t index = 0;
    while (index < bytes.size()) {
        if (const auto sequence = platform::sequence_at(bytes.substr(index))) {
            index += sequence->text.size();
        } else {
            text.push_back(bytes[index++]);
        }
    }
    return text;
}

} // namespace lsq::testing
