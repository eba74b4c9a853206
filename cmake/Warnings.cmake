# The repository's presets turn LSQ_WARNINGS_AS_ERRORS on for development and
# CI; a distribution's build, with flags of its own and perhaps a newer
# compiler, gets the warnings without failing on them.
set(LSQ_WERROR_FLAG "")
if(LSQ_WARNINGS_AS_ERRORS)
  set(LSQ_WERROR_FLAG -Werror)
endif()

function(lsq_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic ${LSQ_WERROR_FLAG}
    -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual -Wnull-dereference
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
endfunction()

# The benchmarks' plain C programs are built the way any minimal C program
# is, so only the common warnings.
function(lsq_set_c_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra ${LSQ_WERROR_FLAG})
endfunction()
