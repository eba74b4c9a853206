# The program for a web page: the same sources compiled to WebAssembly, with
# the terminal's home in src/terminal/web, which talks to the page's
# terminal (cmake/Sources.cmake takes it for an Emscripten build). The
# static site is put together in site/ of the build directory: the page, the
# program as .js and .wasm, and the terminal emulator from web/node_modules.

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
  # No files: the program writes only to its terminal.
  -sFILESYSTEM=0
  -sENVIRONMENT=web
  "SHELL:--js-library ${LSQ_WEB_LIBRARY}")

# The terminal emulator comes from npm, pinned by web/package-lock.json;
# `make web` installs it.
set(LSQ_NODE_MODULES ${PROJECT_SOURCE_DIR}/web/node_modules)
if(NOT EXISTS ${LSQ_NODE_MODULES}/@xterm/xterm/lib/xterm.js
   OR NOT EXISTS ${LSQ_NODE_MODULES}/@xterm/addon-image/lib/addon-image.js)
  message(FATAL_ERROR "The page needs xterm.js and its image add-on: run `npm ci` in web/ (make web does)")
endif()

set(LSQ_SITE_FILES
  ${PROJECT_SOURCE_DIR}/web/index.html
  ${PROJECT_SOURCE_DIR}/web/page.css
  ${PROJECT_SOURCE_DIR}/web/page.js
  ${LSQ_NODE_MODULES}/@xterm/xterm/lib/xterm.js
  ${LSQ_NODE_MODULES}/@xterm/xterm/css/xterm.css
  ${LSQ_NODE_MODULES}/@xterm/addon-image/lib/addon-image.js)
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
# The licences of everything the site ships, which the page links to, and
# the file the minified image add-on names for its own.
find_program(LSQ_PYTHON python3 REQUIRED)
set(LSQ_SITE_LICENCES ${LSQ_SITE_DIR}/licences.html ${LSQ_SITE_DIR}/addon-image.js.LICENSE.txt)
add_custom_command(
  OUTPUT ${LSQ_SITE_LICENCES}
  COMMAND ${LSQ_PYTHON} ${PROJECT_SOURCE_DIR}/web/licences.py ${LSQ_SITE_DIR} ${PROJECT_SOURCE_DIR}/LICENSE
    ${LSQ_NODE_MODULES}/@xterm/xterm ${LSQ_NODE_MODULES}/@xterm/addon-image ${EMSCRIPTEN_ROOT_PATH}
  DEPENDS ${PROJECT_SOURCE_DIR}/web/licences.py ${PROJECT_SOURCE_DIR}/LICENSE
    ${LSQ_NODE_MODULES}/@xterm/xterm/LICENSE ${LSQ_NODE_MODULES}/@xterm/addon-image/LICENSE
  VERBATIM)
add_custom_target(site ALL DEPENDS ${LSQ_SITE_COPIES} ${LSQ_SITE_LICENCES} lsqplot)

# The page in a real browser, against the site as a static server serves it.
# Each case is one CTest test. Where Chromium or the npm packages are
# missing the script says so and ends non-zero, which fails the test: the
# page's tests always run where they are asked for.
enable_testing()
find_program(LSQ_NODE node)
set(LSQ_WEB_TEST ${PROJECT_SOURCE_DIR}/tests/web/page_test.mjs)
foreach(case IN ITEMS report_lines plot_pixels exit_status ctrl_c_at_first_wait backspace_over_the_right_edge site_size
    plot_at_ratio_2
    zoomed_with_the_plot phone keys_by_keyboard accessibility copy_report octet_stream_host loading_notice file_url
    served_compressed licences firefox)
  add_test(NAME web.${case}
    COMMAND ${LSQ_NODE} --test-name-pattern=^${case}$ ${LSQ_WEB_TEST} ${LSQ_SITE_DIR})
  set_tests_properties(web.${case} PROPERTIES LABELS display TIMEOUT 120)
endforeach()
