# The program's sources, by name: one list a layer, one a home of the
# terminal, of the graphics drivers and of the run-time's writes, and one a
# window driver of the POSIX systems. A build takes the layers, the one home
# it runs in and, outside Windows, the window drivers with LSQ_WINDOW or
# their stand-ins without; a new file goes into the list of its folder, and
# a new home is a folder of its own and one list here.

# The entry point, which the program compiles and the tests leave out.
set(LSQ_MAIN_SOURCE src/app/main.cpp)

set(LSQ_APP_SOURCES
  src/app/command_line.cpp
  src/app/run.cpp)
# The command line's words on each system.
set(LSQ_APP_HOME_POSIX_SOURCES
  src/app/posix/command_line_words.cpp)
set(LSQ_APP_HOME_WEB_SOURCES ${LSQ_APP_HOME_POSIX_SOURCES})
set(LSQ_APP_HOME_WINDOWS_SOURCES
  src/app/windows/command_line_words.cpp)
set(LSQ_MODEL_SOURCES
  src/model/basis.cpp
  src/model/load_table.cpp)
set(LSQ_SOLVER_SOURCES
  src/solver/assemble_normal_equations.cpp
  src/solver/back_substitute.cpp
  src/solver/compute_deviation.cpp
  src/solver/eliminate.cpp)
set(LSQ_REPORT_SOURCES
  src/report/print_coefficients.cpp
  src/report/print_deviation.cpp
  src/report/print_problem.cpp
  src/report/print_system.cpp)
set(LSQ_PLOT_SOURCES
  src/plot/close_plot.cpp
  src/plot/draw_plot.cpp)
set(LSQ_STATE_SOURCES
  src/state/state.cpp)
set(LSQ_CONSOLE_SOURCES
  src/console/console.cpp
  src/console/fixed_point.cpp)
set(LSQ_GRAPHICS_SOURCES
  src/graphics/downscaler.cpp
  src/graphics/font8x8.cpp
  src/graphics/graphics.cpp
  src/graphics/painter.cpp
  src/graphics/window/window_image.cpp)
# The drivers of the POSIX systems and the web page: the list of them, a
# window (below) and the image inside a terminal that shows one.
set(LSQ_GRAPHICS_HOME_POSIX_SOURCES
  src/graphics/posix/graphics_drivers.cpp
  src/graphics/terminal_image/image_encoders.cpp
  src/graphics/terminal_image/kitty_encoder.cpp
  src/graphics/terminal_image/passthrough.cpp
  src/graphics/terminal_image/sixel_encoder.cpp
  src/graphics/terminal_image/terminal_image_detection.cpp
  src/graphics/terminal_image/terminal_image_driver.cpp)
set(LSQ_GRAPHICS_HOME_WEB_SOURCES ${LSQ_GRAPHICS_HOME_POSIX_SOURCES})
# Windows: a GDI window is the one driver; its console shows no images.
set(LSQ_GRAPHICS_HOME_WINDOWS_SOURCES
  src/graphics/window/gdi/gdi_window_driver.cpp
  src/graphics/windows/graphics_drivers.cpp)
# Only with LSQ_WINDOW: the POSIX wait that the X11 and the Wayland windows'
# starts share, and the X11 window on XCB.
set(LSQ_WINDOW_POSIX_SOURCES
  src/graphics/window/display_lost.cpp
  src/graphics/window/posix/readable_wait.cpp)
set(LSQ_XCB_WINDOW_SOURCES
  src/graphics/window/xcb/x11_frame.cpp
  src/graphics/window/xcb/x11_keys.cpp
  src/graphics/window/xcb/x11_window_creation.cpp
  src/graphics/window/xcb/xcb_library.cpp
  src/graphics/window/xcb/xcb_window_events.cpp
  src/graphics/window/xcb/xcb_window_fit.cpp
  src/graphics/window/xcb/xcb_window_open.cpp
  src/graphics/window/xcb/xcb_window_start.cpp)
# The POSIX systems' Wayland window of its own, with LSQ_WINDOW, on
# libwayland-client and libxkbcommon loaded at run time; its protocol code is
# generated (cmake/Wayland.cmake). Without LSQ_WINDOW, its stand-in.
set(LSQ_WINDOW_WAYLAND_SOURCES
  src/graphics/window/wayland/wayland_keys.cpp
  src/graphics/window/wayland/wayland_library.cpp
  src/graphics/window/wayland/wayland_window_events.cpp
  src/graphics/window/wayland/wayland_window_frame.cpp
  src/graphics/window/wayland/wayland_window_open.cpp
  src/graphics/window/wayland/wayland_window_present.cpp)
set(LSQ_WINDOW_WAYLAND_UNAVAILABLE_SOURCES
  src/graphics/window/wayland/wayland_window_unavailable.cpp)
# Without LSQ_WINDOW, and in the web page: no window, and detection goes on.
set(LSQ_WINDOW_UNAVAILABLE_SOURCES
  src/graphics/window/xcb/xcb_window_unavailable.cpp)
set(LSQ_RUNTIME_SOURCES
  src/runtime/exponential.cpp
  src/runtime/fault.cpp
  src/runtime/real.cpp)
# The writes of each system; the web page's C library is a POSIX one.
set(LSQ_RUNTIME_HOME_POSIX_SOURCES
  src/runtime/posix/standard_output.cpp
  src/runtime/posix/write_fully.cpp)
set(LSQ_RUNTIME_HOME_WEB_SOURCES ${LSQ_RUNTIME_HOME_POSIX_SOURCES})
set(LSQ_RUNTIME_HOME_WINDOWS_SOURCES
  src/runtime/windows/standard_output.cpp)

# What the terminal is everywhere: the escape grammar, the keys and the line
# editor, the transcoding, the queries and the Terminal itself.
set(LSQ_TERMINAL_SOURCES
  src/terminal/escape_sequence.cpp
  src/terminal/key_sorter.cpp
  src/terminal/line_editor.cpp
  src/terminal/screen_column.cpp
  src/terminal/terminal_lifetime.cpp
  src/terminal/terminal_queries.cpp
  src/terminal/terminal_reading.cpp
  src/terminal/terminal_writing.cpp
  src/terminal/transcoder.cpp)

# The homes, each implementing src/terminal/terminal_home.hpp (and, for the
# transcoder, open_codeset_converter). LSQ_TERMINAL_HOME names the one a
# build takes.
set(LSQ_TERMINAL_HOME_POSIX_SOURCES
  src/terminal/posix/iconv_converter.cpp
  src/terminal/posix/locale_codeset.cpp
  src/terminal/posix/posix_terminal.cpp
  src/terminal/posix/signal_handling.cpp
  src/terminal/posix/signals.cpp
  src/terminal/posix/terminal_mode.cpp)
# The page's terminal; cmake/Web.cmake links src/terminal/web/web_terminal.js
# with it.
set(LSQ_TERMINAL_HOME_WEB_SOURCES
  src/terminal/web/web_terminal.cpp)
# The Windows console, through the console API.
set(LSQ_TERMINAL_HOME_WINDOWS_SOURCES
  src/terminal/windows/blocking_reader.cpp
  src/terminal/windows/console_keys.cpp
  src/terminal/windows/utf16.cpp
  src/terminal/windows/windows_console.cpp)

if(EMSCRIPTEN)
  set(LSQ_TERMINAL_HOME web)
elseif(WIN32)
  set(LSQ_TERMINAL_HOME windows)
else()
  set(LSQ_TERMINAL_HOME posix)
endif()
string(TOUPPER ${LSQ_TERMINAL_HOME} LSQ_HOME_LIST)
if(NOT LSQ_TERMINAL_HOME_${LSQ_HOME_LIST}_SOURCES)
  message(FATAL_ERROR "The terminal has no home for this system yet: LSQ_TERMINAL_HOME_${LSQ_HOME_LIST}_SOURCES is empty")
endif()

# Every source of the core library but the entry point.
set(LSQ_CORE_SOURCES
  ${LSQ_APP_SOURCES}
  ${LSQ_APP_HOME_${LSQ_HOME_LIST}_SOURCES}
  ${LSQ_MODEL_SOURCES}
  ${LSQ_SOLVER_SOURCES}
  ${LSQ_REPORT_SOURCES}
  ${LSQ_PLOT_SOURCES}
  ${LSQ_STATE_SOURCES}
  ${LSQ_CONSOLE_SOURCES}
  ${LSQ_TERMINAL_SOURCES}
  ${LSQ_TERMINAL_HOME_${LSQ_HOME_LIST}_SOURCES}
  ${LSQ_GRAPHICS_SOURCES}
  ${LSQ_GRAPHICS_HOME_${LSQ_HOME_LIST}_SOURCES}
  ${LSQ_RUNTIME_SOURCES}
  ${LSQ_RUNTIME_HOME_${LSQ_HOME_LIST}_SOURCES})
# The window drivers: Windows' is in its home's list; elsewhere XCB's and
# Wayland's, or the stand-ins that make none.
if(NOT LSQ_TERMINAL_HOME STREQUAL "windows")
  if(LSQ_WINDOW)
    list(APPEND LSQ_CORE_SOURCES ${LSQ_WINDOW_POSIX_SOURCES} ${LSQ_XCB_WINDOW_SOURCES} ${LSQ_WINDOW_WAYLAND_SOURCES})
  else()
    list(APPEND LSQ_CORE_SOURCES ${LSQ_WINDOW_UNAVAILABLE_SOURCES} ${LSQ_WINDOW_WAYLAND_UNAVAILABLE_SOURCES})
  endif()
endif()

# A file in src/ that no list names would be built by no home: looked for
# here, so that it is said at once rather than found missing in a port.
file(GLOB_RECURSE LSQ_FILES_IN_SRC CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} src/*.cpp)
set(LSQ_LISTED_SOURCES
  ${LSQ_MAIN_SOURCE} ${LSQ_APP_SOURCES} ${LSQ_APP_HOME_POSIX_SOURCES} ${LSQ_APP_HOME_WINDOWS_SOURCES}
  ${LSQ_MODEL_SOURCES} ${LSQ_SOLVER_SOURCES} ${LSQ_REPORT_SOURCES}
  ${LSQ_PLOT_SOURCES} ${LSQ_STATE_SOURCES} ${LSQ_CONSOLE_SOURCES} ${LSQ_GRAPHICS_SOURCES}
  ${LSQ_WINDOW_POSIX_SOURCES} ${LSQ_XCB_WINDOW_SOURCES} ${LSQ_WINDOW_UNAVAILABLE_SOURCES} ${LSQ_WINDOW_WAYLAND_SOURCES}
  ${LSQ_WINDOW_WAYLAND_UNAVAILABLE_SOURCES} ${LSQ_RUNTIME_SOURCES} ${LSQ_TERMINAL_SOURCES}
  ${LSQ_TERMINAL_HOME_POSIX_SOURCES} ${LSQ_TERMINAL_HOME_WEB_SOURCES} ${LSQ_TERMINAL_HOME_WINDOWS_SOURCES}
  ${LSQ_GRAPHICS_HOME_POSIX_SOURCES} ${LSQ_GRAPHICS_HOME_WINDOWS_SOURCES}
  ${LSQ_RUNTIME_HOME_POSIX_SOURCES} ${LSQ_RUNTIME_HOME_WINDOWS_SOURCES})
list(REMOVE_ITEM LSQ_FILES_IN_SRC ${LSQ_LISTED_SOURCES})
if(LSQ_FILES_IN_SRC)
  message(FATAL_ERROR "in no list of cmake/Sources.cmake: ${LSQ_FILES_IN_SRC}")
endif()
