#!/bin/sh
# Installs the Debian packages that building (and, with "test", testing and
# measuring) needs, through apt-get; does nothing when all are there.
set -eu

build_packages="cmake make g++ pkgconf libgtest-dev libgmock-dev libsdl2-dev zlib1g-dev"
test_packages="locales libgmp-dev libbenchmark-dev xvfb xauth x11-utils xterm kitty xdotool libsixel-bin hyperfine valgrind imagemagick tmux"

wanted="$build_packages"
if [ "${1:-build}" = "test" ]; then
    wanted="$wanted $test_packages"
fi

missing=""
for package in $wanted; do
    if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing="$missing $package"
    fi
done

[ -n "$missing" ] || exit 0

echo "Installing missing packages:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
else
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
