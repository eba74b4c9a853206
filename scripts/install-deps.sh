#!/bin/sh
# Installs the Debian packages that one or more of these jobs need, through
# apt-get, and only those that are missing; says which before it does.
#
#   scripts/install-deps.sh [build] [test] [bench] [check] [deb] [web] [windows]
#
# build (always included): the program. test: the tests. bench: the
# measurements of bench/run.sh. check: the clang build and the format and
# clang-tidy checks. deb: the Debian package and its checks. web: the web page
# and its tests. windows: the Windows program, its zip file and its tests
# under wine. Runs apt-get through sudo when not root; where there is no
# sudo, prints the command that installs them as root.
set -eu

# The compiler (g++ brings gcc, which the benchmarks' C programs use), the
# build tools, XCB's headers for the X11 window driver and zlib's for the
# kitty image's compression; XCB is loaded at run time. The Wayland window:
# wayland-scanner and libwayland-client's headers (libwayland-dev) generate
# its protocol code from the core protocol and wayland-protocols' XML, and
# libxkbcommon's headers give the keyboard functions' types; both libraries
# are loaded at run time too.
build_packages="cmake make g++ libxcb1-dev zlib1g-dev libwayland-dev wayland-protocols libxkbcommon-dev"

# GoogleTest and GoogleMock; GMP for the exact reference arithmetic; zlib to
# unpack the kitty encoder's images; the X11 headers of the tests that type
# into the window; the locale sources and charmaps that localedef builds the
# console tests' locales from; and what the end-to-end tests run: Xvfb,
# xwininfo (x11-utils), xdotool, ImageMagick's import, xterm, kitty, tmux
# and GNU screen (the multiplexers the plot is shown through, or refused in);
# for the window on Wayland a headless sway, grim for its screenshots, jq to
# read sway's tree, weston (a compositor without server-side decorations),
# and wtype to type into a Wayland window (sway's virtual keyboard).
test_packages="libgtest-dev libgmock-dev libgmp-dev zlib1g-dev libx11-dev locales
    xvfb x11-utils xdotool imagemagick xterm kitty tmux screen
    sway grim jq weston wtype"
# A window manager for the window on a screen too small for it, whose frame
# takes room of its own.
test_packages="$test_packages openbox"

# Google Benchmark; hyperfine for the times, valgrind for the instruction
# counts, strace to count the program's writes, python3 for the figures;
# Xvfb for the window's first frame, and the X11 headers of the plain Xlib
# program it is measured against.
bench_packages="libbenchmark-dev hyperfine valgrind strace python3 xvfb libx11-dev"

# The clang build, clang-format and clang-tidy; git lists the files that the
# format check reads; mingw-w64's compiler gives clang-tidy the Windows
# files' compile commands and headers, through the cross build.
check_packages="clang clang-format clang-tidy git g++-mingw-w64-x86-64-posix"

# dpkg-buildflags for Debian's hardening flags and dpkg-shlibdeps for the
# package's Depends, which CPack runs on what file(1) calls an executable;
# lintian and man check the package; python3 runs the installed program on a
# pseudo-terminal, with its plot under xvfb-run (which needs xauth).
deb_packages="dpkg-dev file lintian man-db python3 xvfb xauth"

# The web page: Emscripten builds the program for it, npm installs the
# terminal it runs in (xterm.js) and the tests' browser driver, Chromium and
# Firefox run it headless in the tests, python3 serves the site. An npm that
# came with another Node.js (nodesource's, say) serves as well, and Debian's
# package would conflict with it, so npm is wanted only where there is none.
web_packages="emscripten chromium firefox-esr python3"
command -v npm >/dev/null 2>&1 || web_packages="$web_packages npm"

# The Windows program: mingw-w64's C++ compiler in its variant with POSIX
# threads (it brings windres and the run-time's licence notices) and zip for
# the package; GoogleTest's sources, which its unit tests are built with;
# wine (the launcher and its 64-bit loader) to run them; and for the
# end-to-end tests tmux as the terminal whose screen is read, Xvfb, xdotool
# and ImageMagick's import for the window.
windows_packages="g++-mingw-w64-x86-64-posix zip libgtest-dev wine wine64
    tmux xvfb xdotool imagemagick"

wanted="$build_packages"
for group in "$@"; do
    case $group in
    build) ;;
    test) wanted="$wanted $test_packages" ;;
    bench) wanted="$wanted $bench_packages" ;;
    check) wanted="$wanted $check_packages" ;;
    deb) wanted="$wanted $deb_packages" ;;
    web) wanted="$wanted $web_packages" ;;
    windows) wanted="$wanted $windows_packages" ;;
    *)
        echo "install-deps: unknown group '$group' (build, test, bench, check, deb, web, windows)" >&2
        exit 2
        ;;
    esac
done

# Elsewhere the packages have other names and another installer: say what
# is wanted and leave the rest to the build, which names what it misses.
if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    # shellcheck disable=SC2086 # one package a word
    echo "install-deps: not a Debian system; the Debian packages wanted are:" $wanted >&2
    exit 0
fi

installed() {
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'
}

missing_packages() {
    missing=""
    for package in $wanted; do
        case " $missing " in *" $package "*) continue ;; esac
        installed "$package" || missing="$missing $package"
    done
}

missing_packages
[ -n "$missing" ] || exit 0

# Two jobs of one `make -j` may both find packages missing; apt-get would
# refuse the second while the first holds its lock, so they take turns, and
# the second looks again once the first is done.
exec 9<"$0"
flock 9
missing_packages
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    # A minimal Debian has no sudo: the command to run, ready to copy.
    echo "install-deps: these packages are missing:$missing" >&2
    echo "install-deps: sudo is not installed; install them as root, with root's password:" >&2
    echo "    su -c 'apt-get update && apt-get install --no-install-recommends$missing'" >&2
    exit 1
fi

echo "Installing missing packages:$missing"
# sudo would drop the variable from the environment; env sets it past sudo.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends $missing
