# Cross-compiling for 64-bit Windows with Debian's mingw-w64, in the variant
# with POSIX threads, whose C++ run-time has std::thread and std::mutex.
# Programs built here run on this machine under wine, which is how CTest
# starts the cross-built tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LSQ_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LSQ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LSQ_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LSQ_MINGW_PREFIX}-windres)

# Headers and libraries come from the Windows side only; the build's own
# tools (wine, zip) from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LSQ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
