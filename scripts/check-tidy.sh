#!/bin/sh
# Runs clang-tidy, with the repository's .clang-tidy, over every source file
# of src/ that a build compiles, reading how from its compile_commands.json;
# fails on any finding.
#
#   scripts/check-tidy.sh [build directory]     build/ by default
#
# Environment: CLANG_TIDY (clang-tidy by default), JOBS (one a core).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" 2>/dev/null && pwd) || {
    echo "check-tidy: no build directory ${1:-$root/build} (cmake --preset release)" >&2
    exit 1
}
clang_tidy=${CLANG_TIDY:-clang-tidy}
jobs=${JOBS:-$(nproc)}
command -v "$clang_tidy" >/dev/null 2>&1 || {
    echo "check-tidy: $clang_tidy is not installed (scripts/install-deps.sh check)" >&2
    exit 1
}
[ -f "$build/compile_commands.json" ] || {
    echo "check-tidy: $build/compile_commands.json is missing (configure the build first)" >&2
    exit 1
}

# The build's own list: a file the build leaves out (the window driver in a
# build without the window) has no compile command to check it with.
files=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" | grep "^$root/src/" | sort -u)
[ -n "$files" ] || { echo "check-tidy: $build compiles no file of src/" >&2; exit 1; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Every finding counts as an error, so clang-tidy's status tells; each file
# is checked alone, all cores at once.
status=0
printf '%s\n' "$files" | xargs -P "$jobs" -n 1 "$clang_tidy" -p "$build" --quiet --warnings-as-errors='*' \
    >"$log" 2>&1 || status=$?
# clang-tidy's count of warnings in the headers it skipped is no finding.
grep -v -e '^[0-9]* warnings\{0,1\} generated\.$' -e '^[0-9]* warnings\{0,1\} and [0-9]* errors\{0,1\} generated\.$' \
    -e '^Suppressed [0-9]* warnings' -e '^Use -header-filter' "$log" || true
findings=$(grep -c -e ': warning: ' -e ': error: ' "$log" || true)
if [ "$status" -ne 0 ]; then
    echo "check-tidy: $findings findings" >&2
    exit 1
fi
echo "check-tidy: $(printf '%s\n' "$files" | wc -l) files, no findings"
