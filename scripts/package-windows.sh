#!/bin/sh
# Packs the Windows program into its zip file:
#
#   scripts/package-windows.sh PROGRAM.exe OUTPUT.zip VERSION
#
# The zip holds lsqplot.exe, README.txt (how to run it, the exit statuses)
# and LICENSE.txt: ours, then the notices of the run-time linked into the
# program, the mingw-w64 run-time (its start-up code, libmingwex and
# winpthreads) and GCC's libstdc++ and libgcc under the GCC Runtime Library
# Exception, taken from the installed toolchain's documentation, and the
# full texts of the licences they name, which on Debian are files of
# /usr/share/common-licenses that a Windows user does not have; the notices
# name the parts of LICENSE.txt instead. The texts have Windows' line ends,
# and LICENSE.txt, whose names have accented letters, is UTF-8 with a byte
# order mark, which every Notepad reads as UTF-8 (the older ones would take
# it for the ANSI code page without). Two runs give the same bytes: every date is
# SOURCE_DATE_EPOCH (the caller's; 1980, zip's first, without it), the
# modes are fixed, the names sorted, and zip stores no extra fields.
set -eu

program=$1
output=$2
version=$3
here=$(cd "$(dirname "$0")/.." && pwd)

mingw_notice=/usr/share/doc/mingw-w64-x86-64-dev/copyright
gcc_notice=/usr/share/doc/gcc-mingw-w64-base/copyright
licences=/usr/share/common-licenses
for file in "$program" "$mingw_notice" "$gcc_notice" "$licences/GPL-3" "$licences/GPL-2" \
    "$licences/LGPL-2" "$licences/LGPL-2.1"; do
    if [ ! -r "$file" ]; then
        echo "package-windows: $file is missing (scripts/install-deps.sh windows)" >&2
        exit 1
    fi
done

# The program must run on a bare Windows: it may import only what every
# Windows has. A DLL of the toolchain's (libstdc++-6, libwinpthread-1) would
# mean the static link failed.
objdump=x86_64-w64-mingw32-objdump
imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
for dll in $imports; do
    case $(printf '%s' "$dll" | tr '[:lower:]' '[:upper:]') in
    KERNEL32.DLL | USER32.DLL | GDI32.DLL | MSVCRT.DLL) ;;
    *)
        echo "package-windows: $program imports $dll, which Windows does not have" >&2
        exit 1
        ;;
    esac
done
[ -n "$imports" ] || { echo "package-windows: cannot read the imports of $program" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

crlf() {
    sed 's/\r$//; s/$/\r/'
}

# The licence texts after part 3, each in a part of its own: name, number.
licence_parts="GPL-2 4
LGPL-2 5
LGPL-2.1 6"

# Debian's pointers to its licence files, as the mingw-w64 notice has them
# ("On Debian systems the full text of ... can be found in the
# `/usr/share/common-licenses/GPL-2' file."), turned into the parts of
# LICENSE.txt that hold the texts; GPL-3 follows the exception in part 3.
point_to_parts() {
    perl -0pe '
        my %part = ("GPL-3" => 3, map { (split / /)[0] => (split / /)[1] } split /\n/, $ENV{licence_parts});
        s{On Debian systems the full text of (.*?)\s+can be found in the\s+`/usr/share/common-licenses/([^'"'"']+)'"'"' file\.}
         {exists $part{$2} ? "The full text of $1 is in part $part{$2} of this file." : $&}gse;
    '
}

cp "$program" "$stage/lsqplot.exe"
sed "s/@VERSION@/$version/" "$here/packaging/windows/README.txt" | crlf >"$stage/README.txt"
{
    cat <<'TEXT'
lsqplot.exe is lsqplot, under the MIT licence (part 1), compiled with GCC
and mingw-w64, parts of whose run-time are linked into it:

  - the mingw-w64 run-time (the program's start-up code, libmingwex and
    winpthreads), under the licences of part 2, the full texts of the
    GNU licences among them in parts 3 to 6;
  - GCC's libstdc++ and libgcc, under the GNU General Public License,
    version 3, with the GCC Runtime Library Exception, version 3.1 (part
    3), which lets a program compiled with GCC be conveyed under the
    program's own terms.

========================================================================
1. lsqplot
========================================================================

TEXT
    cat "$here/LICENSE"
    cat <<'TEXT'

========================================================================
2. The mingw-w64 run-time
========================================================================

TEXT
    licence_parts=$licence_parts point_to_parts <"$mingw_notice"
    cat <<'TEXT'

========================================================================
3. GCC's libstdc++ and libgcc: the GCC Runtime Library Exception
========================================================================

Copyright (C) Free Software Foundation, Inc. libstdc++ and libgcc are free
software under the GNU General Public License, version 3, with the
following exception; the License itself follows it.

TEXT
    sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/requirements of the license of GCC\.$/p' "$gcc_notice"
    echo
    cat "$licences/GPL-3"
    printf '%s\n' "$licence_parts" | while read -r name number; do
        printf '\n========================================================================\n'
        printf '%s. The licence %s, which part 2 names\n' "$number" "$name"
        printf '========================================================================\n\n'
        cat "$licences/$name"
    done
} | {
    printf '\357\273\277'
    crlf
} >"$stage/LICENSE.txt"

if ! grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$stage/LICENSE.txt"; then
    echo "package-windows: the GCC Runtime Library Exception was not found in $gcc_notice" >&2
    exit 1
fi
if grep -q 'common-licenses' "$stage/LICENSE.txt"; then
    echo "package-windows: a notice still names a licence file the zip does not have:" >&2
    grep 'common-licenses' "$stage/LICENSE.txt" >&2
    exit 1
fi

# zip keeps times in local time and to two seconds.
epoch=${SOURCE_DATE_EPOCH:-315532800}
chmod 644 "$stage/README.txt" "$stage/LICENSE.txt"
chmod 755 "$stage/lsqplot.exe"
for file in "$stage"/*; do
    TZ=UTC touch -d "@$epoch" "$file"
done

mkdir -p "$(dirname "$output")"
absolute_output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
rm -f "$absolute_output"
(cd "$stage" && LC_ALL=C ls | TZ=UTC zip -q -X -D -9 "$absolute_output" -@)
echo "built $output, $(wc -c <"$absolute_output") bytes; lsqplot.exe $(wc -c <"$program") bytes, importing" $imports
