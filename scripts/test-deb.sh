#!/bin/sh
# Checks the Debian package as a distribution and a user would: lintian, then
# the program installed from it into a scratch root (dpkg-deb -x), run on a
# pseudo-terminal with its plot on a private X server.
#
#   scripts/test-deb.sh dist/lsqplot_VERSION_ARCH.deb VERSION
set -eu
package=$1
version=$2

lintian --fail-on error,warning "$package"
echo "lintian: no errors or warnings"

# lintian takes any Maintainer and no Homepage; a user reading the package
# wants both.
for field in Maintainer Homepage; do
    if [ -z "$(dpkg-deb -f "$package" "$field")" ]; then
        echo "test-deb: the package has no $field field" >&2
        exit 1
    fi
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$package" "$root"
for file in usr/bin/lsqplot usr/share/man/man1/lsqplot.1.gz usr/share/doc/lsqplot/copyright usr/share/doc/lsqplot/changelog.gz; do
    if [ ! -f "$root/$file" ]; then
        echo "test-deb: the package has no $file" >&2
        exit 1
    fi
done
if man --warnings -l "$root/usr/share/man/man1/lsqplot.1.gz" 2>&1 >/dev/null | grep .; then
    echo "test-deb: the manual page renders with warnings" >&2
    exit 1
fi
xvfb-run --auto-servernum python3 "$(dirname "$0")/run-installed.py" "$root/usr/bin/lsqplot" "$version"
