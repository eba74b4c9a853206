// The process's own standard output handle, written as it is: the C
// library's descriptor 1 would turn each line feed into CR LF in text mode.
#include "runtime/standard_output.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>

namespace lsq {

bool write_standard_output(std::string_view text)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return text.empty();
    }
    while (!text.empty()) {
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 20));
        // A closed pipe fails the write with ERROR_NO_DATA; no signal comes.
        if (WriteFile(output, text.data(), piece, &written, nullptr) == 0 || written == 0) {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

} // namespace lsq
