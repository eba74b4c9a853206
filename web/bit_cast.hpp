// std::bit_cast for the web build, whose libc++ (Emscripten 3.1.6, clang 14)
// lacks it while its compiler has the builtin that every later libc++ uses.
// The build puts this header in front of every source; elsewhere it is never
// read, so the program's own files include <bit> as usual.
#pragma once

#include <version>

#if !defined(__cpp_lib_bit_cast)
#include <bit>
#include <type_traits>

namespace std {

template <class To, class From> constexpr To bit_cast(const From& from) noexcept
{
    static_assert(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>,
        "bit_cast takes the bits of a trivially copyable object into another of the same size");
    return __builtin_bit_cast(To, from);
}

} // namespace std
#endif
