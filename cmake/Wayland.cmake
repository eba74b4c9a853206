# The Wayland window's protocol code, generated at build time by
# wayland-scanner from the core protocol's XML and wayland-protocols': the
# client headers, and the interfaces as private code, so that nothing of the
# program links libwayland-client, which the window loads at run time. The
# generated headers' requests call wl_proxy_* by name; the window's own
# wayland_protocol.hpp renames those to its forwarders before it includes them.

find_program(LSQ_WAYLAND_SCANNER wayland-scanner)
find_file(LSQ_WAYLAND_CORE_XML wayland.xml PATHS /usr/share/wayland /usr/local/share/wayland NO_DEFAULT_PATH)
find_path(LSQ_WAYLAND_PROTOCOLS_DIR stable/xdg-shell/xdg-shell.xml
  PATHS /usr/share/wayland-protocols /usr/local/share/wayland-protocols NO_DEFAULT_PATH)
find_path(LSQ_XKBCOMMON_INCLUDE_DIR xkbcommon/xkbcommon.h)
find_path(LSQ_WAYLAND_CLIENT_INCLUDE_DIR wayland-client-core.h)
if(NOT LSQ_WAYLAND_SCANNER OR NOT LSQ_WAYLAND_CORE_XML OR NOT LSQ_WAYLAND_PROTOCOLS_DIR
   OR NOT LSQ_XKBCOMMON_INCLUDE_DIR OR NOT LSQ_WAYLAND_CLIENT_INCLUDE_DIR)
  message(FATAL_ERROR
    "The Wayland window needs wayland-scanner and libwayland-client's headers (libwayland-dev), "
    "wayland-protocols' XML (wayland-protocols) and libxkbcommon's headers (libxkbcommon-dev), "
    "not all of which were found.\n"
    "Install them (Debian: run scripts/install-deps.sh), or build without the window: cmake -DLSQ_WINDOW=OFF ...")
endif()

set(LSQ_WAYLAND_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/wayland)
file(MAKE_DIRECTORY ${LSQ_WAYLAND_GENERATED_DIR})
set(LSQ_WAYLAND_PROTOCOL_XMLS
  ${LSQ_WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml
  ${LSQ_WAYLAND_PROTOCOLS_DIR}/unstable/xdg-decoration/xdg-decoration-unstable-v1.xml
  ${LSQ_WAYLAND_PROTOCOLS_DIR}/staging/fractional-scale/fractional-scale-v1.xml
  ${LSQ_WAYLAND_PROTOCOLS_DIR}/stable/viewporter/viewporter.xml)
set(LSQ_WAYLAND_GENERATED_SOURCES)
set(LSQ_WAYLAND_GENERATED_HEADERS)
# The core protocol's header is libwayland-client's own; its interfaces are
# generated here like the others'.
get_filename_component(core_name ${LSQ_WAYLAND_CORE_XML} NAME_WE)
add_custom_command(OUTPUT ${LSQ_WAYLAND_GENERATED_DIR}/${core_name}-protocol.c
  COMMAND ${LSQ_WAYLAND_SCANNER} private-code ${LSQ_WAYLAND_CORE_XML} ${LSQ_WAYLAND_GENERATED_DIR}/${core_name}-protocol.c
  DEPENDS ${LSQ_WAYLAND_CORE_XML} VERBATIM)
list(APPEND LSQ_WAYLAND_GENERATED_SOURCES ${LSQ_WAYLAND_GENERATED_DIR}/${core_name}-protocol.c)
foreach(xml ${LSQ_WAYLAND_PROTOCOL_XMLS})
  get_filename_component(name ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${LSQ_WAYLAND_GENERATED_DIR}/${name}-client-protocol.h ${LSQ_WAYLAND_GENERATED_DIR}/${name}-protocol.c
    COMMAND ${LSQ_WAYLAND_SCANNER} client-header ${xml} ${LSQ_WAYLAND_GENERATED_DIR}/${name}-client-protocol.h
    COMMAND ${LSQ_WAYLAND_SCANNER} private-code ${xml} ${LSQ_WAYLAND_GENERATED_DIR}/${name}-protocol.c
    DEPENDS ${xml} VERBATIM)
  list(APPEND LSQ_WAYLAND_GENERATED_SOURCES ${LSQ_WAYLAND_GENERATED_DIR}/${name}-protocol.c)
  list(APPEND LSQ_WAYLAND_GENERATED_HEADERS ${LSQ_WAYLAND_GENERATED_DIR}/${name}-client-protocol.h)
endforeach()
# The scanner's C is its own, held to none of the program's (C++) warnings.
add_library(lsqwaylandprotocols OBJECT ${LSQ_WAYLAND_GENERATED_SOURCES})
target_include_directories(lsqwaylandprotocols SYSTEM PRIVATE ${LSQ_WAYLAND_CLIENT_INCLUDE_DIR})
target_sources(lsqcore PRIVATE $<TARGET_OBJECTS:lsqwaylandprotocols>)
# The headers alone, for clang-tidy, which reads the sources without a build.
add_custom_target(lsqwaylandheaders DEPENDS ${LSQ_WAYLAND_GENERATED_HEADERS})
add_dependencies(lsqcore lsqwaylandheaders)
target_include_directories(lsqcore SYSTEM PRIVATE ${LSQ_WAYLAND_GENERATED_DIR}
  ${LSQ_WAYLAND_CLIENT_INCLUDE_DIR} ${LSQ_XKBCOMMON_INCLUDE_DIR})
