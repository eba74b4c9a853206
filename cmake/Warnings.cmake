# The repository's presets turn LSQ_WARNINGS_AS_ERRORS on for development and
# CI; a distribution's build, with flags of its own and perhaps a newer
# compiler, gets the warnings without failing on them.
set(LSQ_WERROR_FLAG "")
if(LSQ_WARNINGS_AS_ERRORS)
  set(LSQ_WERROR_FLAG -Werror)
endif()

# Each flag is there for a fault this program could have:
#   -Wall -Wextra        the compilers' common checks: unused results and
#                        variables, uninitialised reads, comparisons that
#                        are always true
#   -Wpedantic           standard C++ only, so that gcc, clang and
#                        Emscripten's clang all take the same sources
#   -Wshadow             a local that hides another: the steps share
#                        names such as x, y and the counters i, j, k
#   -Wconversion         a narrowing done without saying so: pixel
#   -Wsign-conversion    coordinates, colours and byte counts change type
#                        all the time, and the plot must be pixel-exact
#   -Wold-style-cast     every cast a named one, which says what it does
#   -Wnon-virtual-dtor   the drivers and terminals are used through their
#   -Woverloaded-virtual interfaces: a base without a virtual destructor, or
#                        an override that hides an overload, is a fault
#   -Wnull-dereference   paths the optimiser sees reaching a null pointer
#   -Wdouble-promotion   a float that becomes a double unseen: the report's
#                        arithmetic is exact to the bit, and a float in it
#                        would be a slip
#   -Wformat=2           printf-style formats checked (the error report is
#                        one), and none taken from data
#   -Wimplicit-fallthrough  a case that runs into the next says so with
#                        [[fallthrough]]: the escape parser, the line editor
#                        and the transcoder are switches over bytes
#
# GCC's further checks, which clang does not have (the clang and web builds
# go without them; the release, sanitizer and Windows builds are GCC's):
#   -Wduplicated-cond    an else-if that tests what an earlier branch did,
#   -Wduplicated-branches or both arms of an if alike: a copied branch left
#                        unedited among the escape parser's and the drivers'
#                        many cases
#   -Wlogical-op         && where || was meant, or a test of a bit with a
#                        logical operator: the key and reply masks
#   -Wuseless-cast       a cast to the type the value has already, which
#                        hides the real conversion when a type changes
#   -Wcast-align=strict  a pointer cast to a type of stricter alignment,
#                        even where x86-64 forgives it (the plain form says
#                        nothing there): the image buffers and the socket
#                        addresses are read through such casts
set(LSQ_GCC_WARNINGS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(LSQ_GCC_WARNINGS
    -Wduplicated-cond -Wduplicated-branches -Wlogical-op -Wuseless-cast -Wcast-align=strict)
endif()

function(lsq_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic ${LSQ_WERROR_FLAG}
    -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual -Wnull-dereference
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    ${LSQ_GCC_WARNINGS})
endfunction()

# The benchmarks' plain C programs are built the way any minimal C program
# is, so only the common warnings.
function(lsq_set_c_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra ${LSQ_WERROR_FLAG})
endfunction()
