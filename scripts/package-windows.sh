#!/bin/sh
# Packs the Windows program into its zip file:
#
#   scripts/package-windows.sh PROGRAM.exe OUTPUT.zip VERSION
#
# The zip holds lsqplot.exe, README.txt (how to run it, the exit statuses)
# and LICENSE.txt: ours, then the notices of the run-time linked into the
# program, the mingw-w64 run-time (its start-up code, libmingwex and
# winpthreads) and GCC's libstdc++ and libgcc under the GCC Runtime Library
# Exception, taken from the installed toolchain's documentation. The texts
# have Windows' line ends. Two runs give the same bytes: every date is
# SOURCE_DATE_EPOCH (the caller's; 1980, zip's first, without it), the
# modes are fixed, the names sorted, and zip stores no extra fields.
set -eu

program=$1
output=$2
version=$3
here=$(cd "$(dirname "$0")/.." && pwd)

mingw_notice=/usr/share/doc/mingw-w64-x86-64-dev/copyright
gcc_notice=/usr/share/doc/gcc-mingw-w64-base/copyright
gpl3=/usr/share/common-licenses/GPL-3
for file in "$program" "$mingw_notice" "$gcc_notice" "$gpl3"; do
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

cp "$program" "$stage/lsqplot.exe"
sed "s/@VERSION@/$version/" "$here/packaging/windows/README.txt" | crlf >"$stage/README.txt"
{
    cat <<'TEXT'
lsqplot.exe is lsqplot, under the MIT licence (part 1), compiled with GCC
and mingw-w64, parts of whose run-time are linked into it:

  - the mingw-w64 run-time (the program's start-up code, libmingwex and
    winpthreads), under the licences of part 2;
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
    cat "$mingw_notice"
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
    cat "$gpl3"
} | crlf >"$stage/LICENSE.txt"

if ! grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$stage/LICENSE.txt"; then
    echo "package-windows: the GCC Runtime Library Exception was not found in $gcc_notice" >&2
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
