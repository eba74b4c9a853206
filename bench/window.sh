#!/bin/sh
# Starts a private display, opens the window a few times and prints the
# median time to the first frame and the median peak memory. The display is
# an X server (Xvfb), or with "wayland" a headless sway drawing in software.
# Usage: bench/window.sh [path to the program] [runs] [x11|wayland]
set -eu
program=${1:-build-bench/bench/xcb_window_start}
runs=${2:-7}
system=${3:-x11}

exec 3>&1
runtime=$(mktemp -d)

# Waits, for 30 s at most, until the test (a shell command) holds, while
# the server just started still runs; a loaded machine may take seconds.
wait_for_server() {
    name=$1
    test_command=$2
    tries=0
    until eval "$test_command"; do
        tries=$((tries + 1))
        kill -0 "$server" 2>/dev/null || { echo "window.sh: $name exited before it started" >&2; exit 1; }
        [ $tries -le 600 ] || { echo "window.sh: $name did not start within 30 s" >&2; exit 1; }
        sleep 0.05
    done
}

trap 'kill $server 2>/dev/null; rm -rf "$runtime"' EXIT INT TERM
if [ "$system" = wayland ]; then
    # sway refuses to run as root: then it runs as nobody, in a runtime
    # directory of nobody's, whose sockets root still reaches.
    as_user=""
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$runtime"
        as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
    fi
    printf 'output HEADLESS-1 mode 1280x1024\ndefault_border none\n' >"$runtime/config"
    env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
        WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 $as_user sway -c "$runtime/config" 2>/dev/null &
    server=$!
    wait_for_server sway '[ -S "$runtime/wayland-1" ]'
    XDG_RUNTIME_DIR=$runtime
    WAYLAND_DISPLAY=wayland-1
    export XDG_RUNTIME_DIR WAYLAND_DISPLAY
    unset DISPLAY
    where=$WAYLAND_DISPLAY
else
    display_file=$runtime/display
    # -noreset: a server that resets when its last client leaves makes the
    # next run wait for the reset, which would be measured as the window's.
    Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp -noreset 4>"$display_file" 2>/dev/null &
    server=$!
    # Xvfb writes its display's number once it takes connections.
    wait_for_server Xvfb '[ -s "$display_file" ]'
    DISPLAY=:$(cat "$display_file")
    export DISPLAY
    unset WAYLAND_DISPLAY
    where=$DISPLAY
fi

times=""
memories=""
i=0
while [ $i -lt "$runs" ]; do
    # Bounded: a window that never shows its frame would hold the run for ever.
    if ! output=$(timeout --kill-after=10 60 "$program"); then
        echo "window.sh: $program failed or took over 60 s: $output" >&2
        exit 1
    fi
    times="$times $(echo "$output" | awk '/^first_frame_ms/ {print $2}')"
    memories="$memories $(echo "$output" | awk '/^peak_rss_kib/ {print $2}')"
    i=$((i + 1))
done
median() { printf '%s\n' $1 | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "runs $runs on $where"
echo "first frame (ms):  $times"
echo "peak RSS (KiB):    $memories"
echo "median first frame: $(median "$times") ms"
echo "median peak RSS:    $(median "$memories") KiB"
