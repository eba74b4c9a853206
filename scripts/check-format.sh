#!/bin/sh
# Fails when clang-format, with the repository's .clang-format, would change
# any tracked C or C++ file; prints what it would change and which files.
#
#   scripts/check-format.sh            every tracked file
#   scripts/check-format.sh FILE...    only these
#
# Environment: CLANG_FORMAT (clang-format by default).
set -eu
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null 2>&1 || {
    echo "check-format: $clang_format is not installed (scripts/install-deps.sh check)" >&2
    exit 1
}

# The tracked files, not whatever build trees lie in the checkout.
list_files() {
    if [ $# -gt 0 ]; then
        printf '%s\0' "$@"
    else
        git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp'
    fi
}
if [ $# -eq 0 ] && ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "check-format: the tracked files are listed by git, in a git checkout" >&2
    exit 1
fi
count=$(list_files "$@" | tr -cd '\0' | wc -c)
[ "$count" -gt 0 ] || { echo "check-format: no files to check" >&2; exit 1; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if list_files "$@" | xargs -0 "$clang_format" --dry-run -Werror >"$log" 2>&1; then
    echo "check-format: $count files formatted"
    exit 0
fi
# The first changes show what is wrong; the whole of them can run to
# thousands of lines.
head -n 60 "$log" >&2
lines=$(wc -l <"$log")
[ "$lines" -le 60 ] || echo "... $((lines - 60)) more lines: clang-format FILE | diff FILE - shows a file's changes" >&2
unformatted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$log" | sort -u)
echo "check-format: $(printf '%s\n' "$unformatted" | grep -c .) of $count files need clang-format:" >&2
printf '%s\n' "$unformatted" | sed 's/^/  /' >&2
exit 1
