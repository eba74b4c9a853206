#!/bin/sh
# Takes the picture of the plot window for the README: runs the program in a
# terminal (tmux) on a private X server, presses Enter, photographs the window
# once it shows the plot, then presses Enter again to end the run.
#
#   scripts/screenshot.sh [program [picture]]
#
# Needs Xvfb, tmux, xdotool and ImageMagick's import.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/lsqplot}
picture=${2:-$root/docs/plot-window.png}

for tool in Xvfb tmux xdotool import identify timeout; do
    command -v "$tool" >/dev/null 2>&1 || { echo "screenshot: $tool is not installed" >&2; exit 1; }
done
[ -x "$program" ] || { echo "screenshot: no program at $program (build it first)" >&2; exit 1; }

work=$(mktemp -d)
session=lsqplot-screenshot-$$
server=
cleanup() {
    tmux -L "$session" kill-server 2>/dev/null || true
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A 1024 x 768 screen holds the 640 x 480 plot once: the window shows it at
# its own size.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
server=$!
display=:$(head -n 1 "$work/display")

# Waits until the terminal shows the text, for at most 30 seconds.
wait_for_text() {
    tries=0
    until tmux -L "$session" capture-pane -p -t plot 2>/dev/null | grep -q "$1"; do
        tries=$((tries + 1))
        [ "$tries" -lt 300 ] || { echo "screenshot: the terminal never showed \"$1\"" >&2; exit 1; }
        sleep 0.1
    done
}

tmux -L "$session" -f /dev/null new-session -d -s plot -x 80 -y 30 \
    "exec env -u WAYLAND_DISPLAY DISPLAY=$display LC_ALL=C.UTF-8 '$program'"
process=$(tmux -L "$session" display-message -p -t plot '#{pane_pid}')

wait_for_text 'dgi = '
tmux -L "$session" send-keys -t plot Enter
wait_for_text 'заданные точки'
window=$(DISPLAY=$display timeout 30 xdotool search --sync --pid "$process" | head -n 1)
[ -n "$window" ] || { echo "screenshot: the program showed no window" >&2; exit 1; }

# The window may be mapped before its first frame: take pictures until two in
# a row agree and show more than the black background. No time stamps in the
# file: the same plot gives the same bytes.
mkdir -p "$(dirname "$picture")"
previous=
tries=0
while :; do
    DISPLAY=$display import -window "$window" -depth 8 -strip -define png:exclude-chunks=date,time "$work/shot.png"
    current=$(md5sum <"$work/shot.png")
    colours=$(identify -format '%k' "$work/shot.png")
    if [ "$current" = "$previous" ] && [ "$colours" -gt 1 ]; then
        break
    fi
    previous=$current
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || { echo "screenshot: the window never settled" >&2; exit 1; }
    sleep 0.2
done
cp "$work/shot.png" "$picture"

tmux -L "$session" send-keys -t plot Enter
tries=0
while tmux -L "$session" has-session -t plot 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "screenshot: the run did not end on Enter" >&2; exit 1; }
    sleep 0.1
done
echo "screenshot: wrote $picture"
