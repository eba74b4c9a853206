# The Windows program's tests, in two builds.
#
# Cross-built (WIN32): the unit tests that need neither GMP nor POSIX,
# against GoogleTest built from the sources Debian ships with libgtest-dev,
# as there is no Windows build of it to find; CTest runs them under wine
# (CMAKE_CROSSCOMPILING_EMULATOR, set by the windows-test preset).
#
# On this machine (LSQ_WINDOWS_PROGRAM): only the tests that run that
# lsqplot.exe under wine, in a pseudo-terminal and on Xvfb.

if(WIN32)
  set(LSQ_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built with the Windows tests")
  if(NOT EXISTS ${LSQ_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR
      "The Windows tests build GoogleTest from its sources, which are not in ${LSQ_GOOGLETEST_SOURCE}.\n"
      "Install them (Debian: apt-get install libgtest-dev, or run scripts/install-deps.sh windows).")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${LSQ_GOOGLETEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)

  set(LSQ_WINDOWS_UNIT_TEST_FILES
    graphics/downscaler_test.cpp
    graphics/font8x8_test.cpp
    graphics/painter_test.cpp
    graphics/window/window_image_test.cpp
    model/model_test.cpp
    runtime/location_test.cpp
    terminal/escape_sequence_test.cpp
    terminal/key_sorter_test.cpp
    terminal/line_editor_test.cpp
    terminal/sequence_closing_test.cpp
    terminal/terminal_home_test.cpp
    terminal/windows/console_keys_test.cpp
    terminal/windows/utf16_test.cpp)
  add_executable(lsqplot_windows_unit_tests ${LSQ_WINDOWS_UNIT_TEST_FILES})
  target_include_directories(lsqplot_windows_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(lsqplot_windows_unit_tests PRIVATE lsqcore GTest::gmock GTest::gtest_main)
  lsq_set_warnings(lsqplot_windows_unit_tests)
  # Listing the tests starts wine, whose first start in a new prefix takes
  # a while.
  # A terminal in KOI8-R or ISO 8859-5 is the POSIX home's, through iconv;
  # the Windows console is written in UTF-16, and its home has no converter.
  gtest_discover_tests(lsqplot_windows_unit_tests
    TEST_FILTER "-Codesets/TerminalStart.*/Koi8:Codesets/SingleByteCodeset.*/Koi8:Codesets/SingleByteCodeset.*/Iso8859"
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES
    PROPERTIES LABELS unit TIMEOUT 120)

  # Starts lsqplot.exe as an IDE's output panel does, for the end-to-end
  # tests on this machine to run under wine.
  add_executable(lsqplot_no_window_launcher app/windows/no_window_launcher.cpp)
  lsq_set_warnings(lsqplot_no_window_launcher)
  return()
endif()

# On this machine: lsqplot.exe under wine and Xvfb. The cases share one wine
# prefix, made at the start of the run, so the program runs them all in one
# process rather than one process a case.
# The zip beside it is the one make windows packs; the launcher, a Windows
# program, is built with the cross-built unit tests.
set(LSQ_WINDOWS_LAUNCHER ${PROJECT_SOURCE_DIR}/build-windows-test/tests/lsqplot_no_window_launcher.exe
  CACHE FILEPATH "The cross-built program that starts lsqplot.exe with a console without a window")
add_executable(lsqplot_windows_tests app/windows/windows_end_to_end_test.cpp app/windows/windows_package_test.cpp)
target_link_libraries(lsqplot_windows_tests PRIVATE lsqtestsupport GTest::gtest_main)
target_compile_definitions(lsqplot_windows_tests PRIVATE LSQ_WINDOWS_PROGRAM="${LSQ_WINDOWS_PROGRAM}"
  LSQ_WINDOWS_PACKAGE="${PROJECT_SOURCE_DIR}/dist/lsqplot-${PROJECT_VERSION}-windows-x86_64.zip"
  LSQ_WINDOWS_LAUNCHER="${LSQ_WINDOWS_LAUNCHER}")
lsq_set_warnings(lsqplot_windows_tests)
add_test(NAME WindowsProgram COMMAND lsqplot_windows_tests)
set_tests_properties(WindowsProgram PROPERTIES LABELS display TIMEOUT 600)
