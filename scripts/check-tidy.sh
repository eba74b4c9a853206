#!/bin/sh
# Runs clang-tidy, with the repository's .clang-tidy, over every source file
# of src/ that the builds compile, reading how from their
# compile_commands.json; fails on any finding. The first build's files are
# all checked; each further build adds those that only it compiles (the
# Windows cross build: the Windows console, the GDI window, their lists).
#
#   scripts/check-tidy.sh [build directory...]     build/ by default
#
# Environment: CLANG_TIDY (clang-tidy by default), JOBS (one a core).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
clang_tidy=${CLANG_TIDY:-clang-tidy}
jobs=${JOBS:-$(nproc)}
command -v "$clang_tidy" >/dev/null 2>&1 || {
    echo "check-tidy: $clang_tidy is not installed (scripts/install-deps.sh check)" >&2
    exit 1
}
[ $# -gt 0 ] || set -- "$root/build"

log=$(mktemp)
checked=$(mktemp)
trap 'rm -f "$log" "$checked"' EXIT

# A cross compiler's target and headers, which clang-tidy, this machine's
# clang, would not find by itself: the target, the compiler's C++ library
# headers first, then clang's own built-in headers in place of GCC's, then
# the target's C library.
cross_arguments() {
    compiler=$1
    target=$("$compiler" -dumpmachine 2>/dev/null) || return 0
    [ "$target" != "$(gcc -dumpmachine 2>/dev/null)" ] || return 0
    printf '%s\n' "--extra-arg=--target=$target" --extra-arg=-nostdinc++ --extra-arg=-nostdlibinc
    "$compiler" -E -x c++ -v - </dev/null 2>&1 | sed -n '/^#include <\.\.\.>/,/^End of search list/p' |
        sed -n 's/^ \(.*\)$/\1/p' | while read -r directory; do
            directory=$(readlink -f "$directory")
            case $directory in
            */c++ | */c++/*) printf '%s\n' "--extra-arg=-isystem$directory" ;;
            */lib/gcc/*/include | */lib/gcc/*/include-fixed) ;;
            *) printf '%s\n' "--extra-arg=-idirafter$directory" ;;
            esac
        done
}

status=0
total=0
for given in "$@"; do
    build=$(cd "$given" 2>/dev/null && pwd) || {
        echo "check-tidy: no build directory $given (cmake --preset release)" >&2
        exit 1
    }
    [ -f "$build/compile_commands.json" ] || {
        echo "check-tidy: $build/compile_commands.json is missing (configure the build first)" >&2
        exit 1
    }
    # The build's own list: a file the build leaves out (the window driver
    # in a build without the window) has no compile command to check it
    # with.
    files=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" | grep "^$root/src/" | sort -u |
        grep -v -x -F -f "$checked" || true)
    if [ -z "$files" ]; then
        [ -s "$checked" ] || { echo "check-tidy: $build compiles no file of src/" >&2; exit 1; }
        echo "check-tidy: $build compiles no file of src/ that the builds before it do not" >&2
        exit 1
    fi
    printf '%s\n' "$files" >>"$checked"
    total=$((total + $(printf '%s\n' "$files" | wc -l)))
    compiler=$(sed -n 's/^ *"command": "\([^ ]*\) .*/\1/p' "$build/compile_commands.json" | head -n 1)
    # The GCC builds' own warning flags are unknown to clang.
    arguments="--extra-arg=-Wno-unknown-warning-option $(cross_arguments "$compiler")"
    # Every finding counts as an error, so clang-tidy's status tells; each
    # file is checked alone, all cores at once.
    # shellcheck disable=SC2086 # one argument a word
    printf '%s\n' "$files" | xargs -P "$jobs" -n 1 "$clang_tidy" -p "$build" --quiet --warnings-as-errors='*' \
        $arguments >>"$log" 2>&1 || status=$?
done

# clang-tidy's count of warnings in the headers it skipped is no finding.
grep -v -e '^[0-9]* warnings\{0,1\} generated\.$' -e '^[0-9]* warnings\{0,1\} and [0-9]* errors\{0,1\} generated\.$' \
    -e '^Suppressed [0-9]* warnings' -e '^Use -header-filter' "$log" || true
findings=$(grep -c -e ': warning: ' -e ': error: ' "$log" || true)
if [ "$status" -ne 0 ]; then
    echo "check-tidy: $findings findings" >&2
    exit 1
fi
echo "check-tidy: $total files, no findings"
