# The program for a web page: the same sources compiled to WebAssembly, with
# the terminal's home in src/terminal/web, which talks to the page's
# terminal (cmake/Sources.cmake takes it for an Emscripten build). The
# static site is put together in site/ of the build directory: the page, the
# program as .js and .wasm, the terminal emulator from web/node_modules, the
# page's icons and the service worker that keeps all of them for offline use.

if(LSQ_WINDOW)
  message(FATAL_ERROR "The web build has no window: configure it with -DLSQ_WINDOW=OFF (the web preset does)")
endif()

# Emscripten 3.1.6's libc++ lacks std::bit_cast; the shim is read before any
# source, and by no build but this one.
target_compile_options(lsqcore PUBLIC "SHELL:-include ${PROJECT_SOURCE_DIR}/web/bit_cast.hpp")

set(LSQ_SITE_DIR ${PROJECT_BINARY_DIR}/site)
set(LSQ_WEB_LIBRARY ${PROJECT_SOURCE_DIR}/src/terminal/web/web_terminal.js)
set_target_properties(lsqplot PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${LSQ_SITE_DIR}
  SUFFIX .js
  LINK_DEPENDS ${LSQ_WEB_LIBRARY})
# The native link's options are the ELF linker's (--as-needed, the static
# C++ run-time), which wasm-ld refuses.
set_property(TARGET lsqplot PROPERTY LINK_OPTIONS "")
target_link_options(lsqplot PRIVATE
  # The waits block the program while the page goes on: Asyncify unwinds
  # and rewinds the stack around the one import that waits, where threads
  # would need cross-origin isolation, which plain static hosting lacks.
  -sASYNCIFY=1
  "-sASYNCIFY_IMPORTS=['lsq_web_wait_for_input']"
  # The page starts each run itself, as a fresh instance, and learns its
  # status from main's result or from the exit that ends it early.
  -sMODULARIZE=1
  -sEXPORT_NAME=createLsqplot
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=1
  "-sEXPORTED_FUNCTIONS=['_main','_exit']"
  "-sEXPORTED_RUNTIME_METHODS=['ccall']"
  # The plot's image for a large screen takes some tens of megabytes while
  # it is made and sent.
  -sALLOW_MEMORY_GROWTH=1
  # No files: the program writes only to its terminal.
  -sFILESYSTEM=0
  -sENVIRONMENT=web
  "SHELL:--js-library ${LSQ_WEB_LIBRARY}")

# The terminal emulator comes from npm, pinned by web/package-lock.json;
# `make web` installs it.
set(LSQ_NODE_MODULES ${PROJECT_SOURCE_DIR}/web/node_modules)
if(NOT EXISTS ${LSQ_NODE_MODULES}/@xterm/xterm/lib/xterm.js)
  message(FATAL_ERROR "The page needs xterm.js: run `npm ci` in web/ (make web does)")
endif()
find_program(LSQ_PYTHON python3 REQUIRED)

set(LSQ_SITE_FILES
  ${PROJECT_SOURCE_DIR}/web/page.js
  ${PROJECT_SOURCE_DIR}/web/kitty_images.js
  ${PROJECT_SOURCE_DIR}/web/layout.js
  ${PROJECT_SOURCE_DIR}/web/manifest.webmanifest
  ${LSQ_NODE_MODULES}/@xterm/xterm/lib/xterm.js)
set(LSQ_SITE_COPIES "")
foreach(file IN LISTS LSQ_SITE_FILES)
  get_filename_component(name ${file} NAME)
  add_custom_command(
    OUTPUT ${LSQ_SITE_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${LSQ_SITE_DIR}/${name}
    DEPENDS ${file}
    VERBATIM)
  list(APPEND LSQ_SITE_COPIES ${LSQ_SITE_DIR}/${name})
endforeach()
# The page with its styles and the terminal's in it, so that its loading
# notice shows before any other file has come.
set(LSQ_SITE_STYLES ${LSQ_NODE_MODULES}/@xterm/xterm/css/xterm.css ${PROJECT_SOURCE_DIR}/web/page.css)
add_custom_command(
  OUTPUT ${LSQ_SITE_DIR}/index.html
  COMMAND ${LSQ_PYTHON} ${PROJECT_SOURCE_DIR}/web/site_files.py index ${LSQ_SITE_DIR}
    ${PROJECT_SOURCE_DIR}/web/index.html ${LSQ_SITE_STYLES}
  DEPENDS ${PROJECT_SOURCE_DIR}/web/site_files.py ${PROJECT_SOURCE_DIR}/web/index.html ${LSQ_SITE_STYLES}
  VERBATIM)
# The icons a phone shows for the page on its home screen, drawn from the
# plot's pixels as the program draws them.
set(LSQ_PLOT_PIXELS ${PROJECT_SOURCE_DIR}/tests/data/plot.pixels)
set(LSQ_SITE_ICONS ${LSQ_SITE_DIR}/icon-192.png ${LSQ_SITE_DIR}/icon-512.png)
add_custom_command(
  OUTPUT ${LSQ_SITE_ICONS}
  COMMAND ${LSQ_PYTHON} ${PROJECT_SOURCE_DIR}/web/icons.py ${LSQ_SITE_DIR} ${LSQ_PLOT_PIXELS}
  DEPENDS ${PROJECT_SOURCE_DIR}/web/icons.py ${LSQ_PLOT_PIXELS}
  VERBATIM)
# The licences of everything the site ships, which the page links to.
add_custom_command(
  OUTPUT ${LSQ_SITE_DIR}/licences.html
  COMMAND ${LSQ_PYTHON} ${PROJECT_SOURCE_DIR}/web/licences.py ${LSQ_SITE_DIR} ${PROJECT_SOURCE_DIR}/LICENSE
    ${LSQ_NODE_MODULES}/@xterm/xterm ${EMSCRIPTEN_ROOT_PATH}
  DEPENDS ${PROJECT_SOURCE_DIR}/web/licences.py ${PROJECT_SOURCE_DIR}/LICENSE
    ${LSQ_NODE_MODULES}/@xterm/xterm/LICENSE
  VERBATIM)
# Last, the service worker, with the list and the hash of all the others.
set(LSQ_SITE_MADE ${LSQ_SITE_COPIES} ${LSQ_SITE_DIR}/index.html ${LSQ_SITE_ICONS} ${LSQ_SITE_DIR}/licences.html)
add_custom_command(
  OUTPUT ${LSQ_SITE_DIR}/service_worker.js
  COMMAND ${LSQ_PYTHON} ${PROJECT_SOURCE_DIR}/web/site_files.py worker ${LSQ_SITE_DIR}
    ${PROJECT_SOURCE_DIR}/web/service_worker.js ${LSQ_SITE_MADE} ${LSQ_SITE_DIR}/lsqplot.js
    ${LSQ_SITE_DIR}/lsqplot.wasm
  DEPENDS ${PROJECT_SOURCE_DIR}/web/site_files.py ${PROJECT_SOURCE_DIR}/web/service_worker.js ${LSQ_SITE_MADE}
    lsqplot
  VERBATIM)
add_custom_target(site ALL DEPENDS ${LSQ_SITE_MADE} ${LSQ_SITE_DIR}/service_worker.js lsqplot)

# The page in a real browser, against the site as a static server serves it.
# Each case is one CTest test. Where Chromium or the npm packages are
# missing the script says so and ends non-zero, which fails the test: the
# page's tests always run where they are asked for.
enable_testing()
find_program(LSQ_NODE node)
set(LSQ_WEB_TEST ${PROJECT_SOURCE_DIR}/tests/web/page_test.mjs)
foreach(case IN ITEMS report_lines plot_pixels exit_status ctrl_c_at_first_wait backspace_over_the_right_edge site_size
    screen_phone_portrait screen_phone_landscape screen_small_phone screen_small_window screen_zoomed_out
    screen_large_screen screen_ratio_2 screen_fractional_ratio screen_fractional_laptop screen_resized_after_load resized_with_the_plot
    forced_colours keys_by_keyboard accessibility copy_report octet_stream_host loading_notice file_url
    served_compressed licences licences_on_a_phone offline home_screen firefox)
  add_test(NAME web.${case}
    COMMAND ${LSQ_NODE} --test-name-pattern=^${case}$ ${LSQ_WEB_TEST} ${LSQ_SITE_DIR})
  set_tests_properties(web.${case} PROPERTIES LABELS display TIMEOUT 120)
endforeach()
