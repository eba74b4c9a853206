#!/usr/bin/env bash
# Measures the program's start-up against the least C program that shows the
# same report, then the formatter and the solver. Builds nothing: `make bench`
# builds the release and bench presets first.
#
#   bench/run.sh [program]      program: build/lsqplot by default
#
# Environment: RUNS (hyperfine runs, 1000), WARMUP (30), SKIP_MICRO=1 to leave
# out the Google Benchmarks, PATIENCE (seconds that one run under a tool may
# take before it counts as hung, 300).
#
# What it prints:
#   time to the report on screen: both means, and the ratio program/baseline,
#     with the baseline also timed writing in as many pieces as the program;
#     each run on a pseudo-terminal of its own until it waits for Enter; and
#     the same without the runner's own cost (its run with no command);
#   instructions to the first wait (callgrind), both, and their ratio;
#   peak resident set at the first wait (VmHWM), both;
#   the Google Benchmarks of the formatter and the solver steps.
#   the window's first frame and peak memory on X11 and on Wayland, each
#     against the least program showing the same pixels, and their ratios.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/lsqplot}")
tools=$root/build-bench/bench
runner=$tools/pty_run
baseline=$tools/baseline
runs=${RUNS:-1000}
warmup=${WARMUP:-30}
patience=${PATIENCE:-300}

for file in "$program" "$runner" "$baseline"; do
    if [[ ! -x $file ]]; then
        echo "run.sh: $file is missing; run 'make bench'" >&2
        exit 1
    fi
done
for tool in hyperfine valgrind python3 timeout; do
    if ! command -v "$tool" >/dev/null; then
        echo "run.sh: $tool is not installed" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run on the runner's pseudo-terminal, bounded in time: a command that
# never waits for the terminal would otherwise hold the runner for ever. What
# the runner and the command say goes to the named file, shown if it fails.
bounded_run()
{
    local log=$1
    shift
    if ! timeout --kill-after=10 "$patience" "$runner" "$@" >/dev/null 2>"$log"; then
        echo "run.sh: the run of ${*: -1} failed or took over $patience s:" >&2
        cat "$log" >&2
        return 1
    fi
}

# The program writes once per console operation; the baseline is also timed
# writing its bytes in that many pieces, which tells the cost of the writes
# from the cost of start-up.
writes=136
if command -v strace >/dev/null; then
    timeout --kill-after=10 "$patience" strace -f -qq -e trace=write -o "$work/writes.txt" \
        "$runner" --first-wait "$program" >/dev/null 2>&1 || true
    counted=$(grep -c ' write(' "$work/writes.txt" 2>/dev/null || true)
    [[ $counted -gt 0 ]] && writes=$counted
fi

echo "== Time to the report on screen (hyperfine, $runs runs, pseudo-terminal until the first wait)"
# A bound for the whole series: a run that hangs would hold hyperfine for
# ever, and a bound on each run would add a process to every run measured.
timeout --kill-after=10 $((patience + runs)) hyperfine --shell=none --warmup "$warmup" --runs "$runs" --export-json "$work/times.json" \
    --command-name runner "$runner --first-wait --idle" \
    --command-name baseline "$runner --first-wait $baseline" \
    --command-name split "$runner --first-wait $baseline $writes" \
    --command-name lsqplot "$runner --first-wait $program" >"$work/hyperfine.txt" 2>&1 \
    || { cat "$work/hyperfine.txt"; exit 1; }
python3 - "$work/times.json" "$writes" <<'EOF'
import json, statistics, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
runner, base, split, prog = (results[name] for name in ("runner", "baseline", "split", "lsqplot"))
def line(name, r):
    print(f"  {name:9} mean {r['mean'] * 1e3:7.3f} ms  ± {r['stddev'] * 1e3:.3f}"
          f"  median {r['median'] * 1e3:7.3f} ms  min {r['min'] * 1e3:7.3f} ms")
print(f"  (runner: no command; split: the baseline in {sys.argv[2]} writes, as many as lsqplot makes)")
line("runner", runner)
line("baseline", base)
line("split", split)
line("lsqplot", prog)
ratio = prog["mean"] / base["mean"]
median_ratio = prog["median"] / base["median"]
print(f"  with the runner: lsqplot/baseline {ratio:.3f} (means), {median_ratio:.3f} (medians)")
# Without the runner's own cost (a fork and a pseudo-terminal), which both
# sides pay: the ratio of the programs alone.
net_base, net_prog = base["mean"] - runner["mean"], prog["mean"] - runner["mean"]
if net_base > 0:
    net_median = (prog["median"] - runner["median"]) / (base["median"] - runner["median"])
    print(f"  without the runner: baseline {net_base * 1e3:.3f} ms, lsqplot {net_prog * 1e3:.3f} ms")
    print(f"  RATIO lsqplot/baseline {net_prog / net_base:.3f} (means), {net_median:.3f} (medians); goal < 1.5")
    net_split = split["mean"] - runner["mean"]
    print(f"  of which the writes: split/baseline {net_split / net_base:.3f}; lsqplot/split {net_prog / net_split:.3f} (means)")
EOF

echo
echo "== Instructions to the first wait (valgrind --tool=callgrind, same pseudo-terminal)"
# Each dump is taken on entry to the first wait; the part-1 file holds
# everything from the first instruction of the dynamic loader to there.
# callgrind writes the file while the command runs on, and the runner kills
# it at its wait: the dump counts once it is whole (its last line, "totals:",
# is there), looked for until a bounded time after the run.
count_instructions()
{
    local name=$1 wait_function=$2
    shift 2
    bounded_run "$work/$name.log" --first-wait valgrind --tool=callgrind \
        --callgrind-out-file="$work/$name.%p" --dump-before="$wait_function" "$@" || exit 1
    local dump="" tries=0
    until [[ -n $dump ]] && grep -q '^totals: ' "$dump"; do
        if ((++tries > 100)); then
            echo "run.sh: callgrind wrote no whole dump for $name within 10 s of its run" >&2
            cat "$work/$name.log" >&2
            exit 1
        fi
        sleep 0.1
        dump=$(compgen -G "$work/$name.*.1" | head -n 1 || true)
    done
    sed -n 's/^summary: //p' "$dump"
}
base_instructions=$(count_instructions baseline wait_for_enter "$baseline")
# Any namespace: the function is the terminal's line read.
program_instructions=$(count_instructions lsqplot '*::Terminal::read_line*' "$program")
python3 - "$base_instructions" "$program_instructions" <<'EOF'
import sys
base, prog = int(sys.argv[1]), int(sys.argv[2])
print(f"  baseline  {base:>10,} instructions")
print(f"  lsqplot   {prog:>10,} instructions   ratio {prog / base:.2f}")
EOF
echo "  lsqplot by object (self cost):"
python3 - "$(compgen -G "$work/lsqplot.*.1" | head -n 1)" <<'EOF'
import sys
# A callgrind dump: "ob=" names the object of the cost lines that follow;
# the line after "calls=" is the inclusive cost of a call, which is counted
# where the callee's own lines are.
names, totals, current, skip = {}, {}, None, False
for line in open(sys.argv[1]):
    if line.startswith(("ob=", "cob=")):
        # A name is given once, with its number; later only the number.
        key, _, name = line.partition("=")[2].strip().partition(" ")
        if name:
            names[key] = name
        if line.startswith("ob="):
            current = names.get(key, key)
    elif line.startswith("calls="):
        skip = True
    elif line[:1].isdigit() or line[:1] in "+-*":
        if not skip and current is not None:
            totals[current] = totals.get(current, 0) + int(line.split()[-1])
        skip = False
for name, count in sorted(totals.items(), key=lambda item: -item[1]):
    print(f"    {count:>10,}  {name.rsplit('/', 1)[-1]}")
EOF

echo
echo "== Peak resident set (VmHWM, goal < 8 MiB) and page faults at the first wait"
for name in baseline lsqplot; do
    command=$baseline
    [[ $name == lsqplot ]] && command=$program
    bounded_run "$work/stats.txt" --first-wait --stats "$command"
    printf '  %-9s %6s KiB  %5s minor faults  %5s bytes on screen\n' "$name" \
        "$(sed -n 's/^peak_rss_kib //p' "$work/stats.txt")" \
        "$(sed -n 's/^minor_faults //p' "$work/stats.txt")" \
        "$(sed -n 's/^bytes //p' "$work/stats.txt")"
done

if [[ ${SKIP_MICRO:-0} != 1 ]]; then
    echo
    echo "== Formatter (Google Benchmark)"
    "$tools/bench_fixed_point" --benchmark_min_time=0.2
    echo
    echo "== Solver steps (Google Benchmark; each row includes the rows above it)"
    "$tools/bench_solver" --benchmark_min_time=0.2
fi

# The ratios of a window's medians (window.sh's output, in the first file)
# to its least program's (in the second), against the goal of at most 2.
window_ratio()
{
    python3 - "$@" <<'EOF'
import sys
def median(path, what):
    for line in open(path):
        if line.startswith(f"median {what}:"):
            return float(line.split()[-2])
driver, least, driver_file, least_file = sys.argv[1:5]
time = median(driver_file, "first frame") / median(least_file, "first frame")
memory = median(driver_file, "peak RSS") / median(least_file, "peak RSS")
print(f"  RATIO {driver} window/{least} {time:.1f} (first frame), {memory:.1f} (peak memory); goal at most 2")
EOF
}

echo
echo "== The plot window on X11 (Xvfb), on XCB: open to first frame and peak memory (goals 100 ms, 24 MiB)"
if [[ ! -x $tools/xcb_window_start ]]; then
    echo "  skipped: the benchmarks were built without the window (LSQ_WINDOW=OFF)"
elif ! command -v Xvfb >/dev/null 2>&1; then
    echo "  skipped: Xvfb is not installed"
else
    "$(dirname "$0")/window.sh" "$tools/xcb_window_start" | tee "$work/xcb_window.txt"
    # The same framebuffer from a plain Xlib program, the least a window
    # system's client does for it.
    echo "  a plain Xlib program showing the same framebuffer:"
    "$(dirname "$0")/window.sh" "$tools/window_baseline" | tee "$work/window_baseline.txt"
    window_ratio XCB Xlib "$work/xcb_window.txt" "$work/window_baseline.txt"
fi

echo
echo "== The plot window on Wayland (headless sway): open to first frame and peak memory (goal: at most 2 x a raw client's)"
if [[ ! -x $tools/wayland_window_start ]]; then
    echo "  skipped: the benchmarks were built without the window (LSQ_WINDOW=OFF)"
elif ! command -v sway >/dev/null 2>&1; then
    echo "  skipped: sway is not installed"
else
    "$(dirname "$0")/window.sh" "$tools/wayland_window_start" 7 wayland | tee "$work/wayland_window.txt"
    # The same framebuffer from a raw libwayland-client program, the least a
    # Wayland client does for it.
    echo "  a raw Wayland client showing the same framebuffer:"
    "$(dirname "$0")/window.sh" "$tools/wayland_baseline" 7 wayland | tee "$work/wayland_baseline.txt"
    window_ratio Wayland "raw client" "$work/wayland_window.txt" "$work/wayland_baseline.txt"
fi
