# The Windows program, cross-compiled (cmake/mingw-w64-x86_64.cmake): the
# wide-character Windows API, the window and console libraries, the manifest
# as a resource, and the same bytes from every build of one commit.
target_compile_definitions(lsqcore PUBLIC UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
target_link_libraries(lsqcore PUBLIC user32 gdi32)

enable_language(RC)
target_sources(lsqplot PRIVATE ${PROJECT_SOURCE_DIR}/src/app/windows/lsqplot.rc)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/app/windows/lsqplot.rc APPEND PROPERTY
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/src/app/windows/lsqplot.manifest)
# A console program (the default subsystem), linked without the time of the
# link in its header and without symbols, which only a debugger would read.
target_link_options(lsqplot PRIVATE -Wl,--no-insert-timestamp -s)
