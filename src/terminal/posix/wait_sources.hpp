// What the POSIX home's waits watch for a companion besides the terminal:
// descriptors that become readable when the companion has work, such as the
// X connection of a plot window.
#pragma once

#include <array>
#include <cstddef>

namespace lsq::platform {

class WaitSources {
public:
    // Room for a window's connection and one more.
    static constexpr std::size_t most = 2;

    // A negative descriptor is none, and is left out.
    void add_readable(int descriptor)
    {
        if (descriptor >= 0 && count_ < most) {
            descriptors_[count_++] = descriptor;
        }
    }

    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] int operator[](std::size_t index) const { return descriptors_[index]; }

private:
    std::array<int, most> descriptors_ {};
    std::size_t count_ = 0;
};

} // namespace lsq::platform
