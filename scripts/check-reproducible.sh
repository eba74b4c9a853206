#!/bin/sh
# Builds the Debian package and the Windows zip twice, each time in fresh
# build directories, first with no git on PATH, then with it, and compares
# the bytes: one commit must give one package and one zip whether or not git
# is installed, as on a fresh Debian machine, where `make deb` brings no git.
#
#   scripts/check-reproducible.sh
#
# Uses build-deb/, build-windows/ and dist/ as make deb and make windows do;
# the build with git comes last, so that they stay configured with the PATH
# of this machine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every program of this PATH but git, the first of each name, as links in
# one folder.
mkdir "$work/bin" "$work/first"
old_ifs=$IFS
IFS=:
for directory in $PATH; do
    [ -d "$directory" ] || continue
    for program in "$directory"/*; do
        name=${program##*/}
        if [ "$name" != git ] && [ -x "$program" ] && [ ! -d "$program" ] && [ ! -e "$work/bin/$name" ]; then
            ln -s "$program" "$work/bin/$name"
        fi
    done
done
IFS=$old_ifs
if PATH=$work/bin command -v git >/dev/null 2>&1; then
    echo "check-reproducible: git is still found without it" >&2
    exit 1
fi

version=$(sed -n '/^project/s/.*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=lsqplot_${version}_$(dpkg --print-architecture).deb
zip=lsqplot-$version-windows-x86_64.zip

command -v git >/dev/null || { echo "check-reproducible: git is not installed (scripts/install-deps.sh check)" >&2; exit 1; }

echo "== without git"
rm -rf build-deb build-windows
PATH=$work/bin make --no-print-directory deb windows
cp "dist/$package" "dist/$zip" "$work/first/"

echo "== with git"
rm -rf build-deb build-windows
make --no-print-directory deb windows

status=0
for file in "$package" "$zip"; do
    if cmp "$work/first/$file" "dist/$file"; then
        echo "check-reproducible: dist/$file has the same bytes with git and without it"
    else
        echo "check-reproducible: dist/$file differs between the build without git and the one with it" >&2
        status=1
    fi
done
exit $status
