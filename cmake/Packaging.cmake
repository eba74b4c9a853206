# Installing the program like any Debian program: the binary and its manual
# under the GNU directories, and a .deb built by CPack with the licence and
# the changelog in the documentation folder.
include(GNUInstallDirs)

# Who answers for the package, and where the project lives; a distribution
# that builds the package itself gives its own maintainer. The same name
# signs packaging/changelog.
set(LSQ_MAINTAINER "lsqplot maintainers <maintainers@lsqplot.org>" CACHE STRING "The package's maintainer")
set(LSQ_HOMEPAGE "https://lsqplot.org/" CACHE STRING "The project's home page")

# The manual carries the version from here, compressed as Debian keeps
# manuals: gzip -n leaves out the name and the time, so the bytes repeat.
configure_file(${PROJECT_SOURCE_DIR}/docs/lsqplot.1 ${PROJECT_BINARY_DIR}/lsqplot.1 @ONLY)
find_program(LSQ_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/lsqplot.1.gz ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND ${LSQ_GZIP} -9n -c ${PROJECT_BINARY_DIR}/lsqplot.1 > ${PROJECT_BINARY_DIR}/lsqplot.1.gz
  COMMAND ${LSQ_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/lsqplot.1 ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(lsqplot_documents ALL DEPENDS ${PROJECT_BINARY_DIR}/lsqplot.1.gz ${PROJECT_BINARY_DIR}/changelog.gz)

install(TARGETS lsqplot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/lsqplot.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lsqplot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${LSQ_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${LSQ_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LSQ_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LSQ_HOMEPAGE})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded with dlopen when the plot starts, so no tool finds them in the binary.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcb1, libwayland-client0, libxkbcommon0, zlib1g")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "least-squares fitting shown step by step, with a plot")
# CPack puts the summary first and indents the rest; an empty line becomes
# the paragraph mark.
set(CPACK_PACKAGE_DESCRIPTION "lsqplot teaches least-squares fitting. It fits a built-in table of five
points with the basis 1, x and exp(-x) and prints every stage of the
method on the terminal, in Russian: the normal equations, the triangular
system after Gaussian elimination, the coefficients and the residual.

After Enter it plots the points and the fitted curve in a window (X11
through XCB, Wayland through libwayland-client and libxkbcommon) or,
without a window system, inside terminals that show images (kitty
graphics or sixel).

XCB, libwayland-client, libxkbcommon and zlib are loaded only when the
plot starts, with dlopen, so no tool finds them in the binary and they
are recommended rather than required: without them the plot still shows
inside such terminals.")
include(CPack)
