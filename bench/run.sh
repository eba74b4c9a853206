#!/usr/bin/env bash
# Measures the program's start-up against the least C program that shows the
# same report, then the formatter and the solver. Builds nothing: `make bench`
# builds the release and bench presets first.
#
#   bench/run.sh [program]      program: build/lsqplot by default
#
# Environment: RUNS (hyperfine runs, 1000), WARMUP (30), SKIP_MICRO=1 to leave
# out the Google Benchmarks.
#
# What it prints:
#   time to the report on screen: both means, and the ratio program/baseline,
#     with the baseline also timed writing in as many pieces as the program;
#     each run on a pseudo-terminal of its own until it waits for Enter; and
#     the same without the runner's own cost (its run with no command);
#   instructions to the first wait (callgrind), both, and their ratio;
#   peak resident set at the first wait (VmHWM), both;
#   the Google Benchmarks of the formatter and the solver steps.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/lsqplot}")
tools=$root/build-bench/bench
runner=$tools/pty_run
baseline=$tools/baseline
runs=${RUNS:-1000}
warmup=${WARMUP:-30}

for file in "$program" "$runner" "$baseline"; do
    if [[ ! -x $file ]]; then
        echo "run.sh: $file is missing; run 'make bench'" >&2
        exit 1
    fi
done
for tool in hyperfine valgrind python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "run.sh: $tool is not installed" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program writes once per console operation; the baseline is also timed
# writing its bytes in that many pieces, which tells the cost of the writes
# from the cost of start-up.
writes=136
if command -v strace >/dev/null; then
    strace -f -qq -e trace=write -o "$work/writes.txt" "$runner" --first-wait "$program" >/dev/null 2>&1 || true
    counted=$(grep -c ' write(' "$work/writes.txt" || true)
    [[ $counted -gt 0 ]] && writes=$counted
fi

echo "== Time to the report on screen (hyperfine, $runs runs, pseudo-terminal until the first wait)"
hyperfine --shell=none --warmup "$warmup" --runs "$runs" --export-json "$work/times.json" \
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
count_instructions()
{
    local name=$1 wait_function=$2
    shift 2
    "$runner" --first-wait valgrind --tool=callgrind --callgrind-out-file="$work/$name.%p" \
        --dump-before="$wait_function" "$@" >/dev/null 2>&1
    local dump
    dump=$(ls "$work/$name".*.1 2>/dev/null | head -n 1)
    if [[ -z $dump ]]; then
        echo "run.sh: callgrind wrote no dump for $name" >&2
        exit 1
    fi
    sed -n 's/^summary: //p' "$dump"
}
base_instructions=$(count_instructions baseline wait_for_enter "$baseline")
program_instructions=$(count_instructions lsqplot 'lsq::platform::Terminal::read_line*' "$program")
python3 - "$base_instructions" "$program_instructions" <<'EOF'
import sys
base, prog = int(sys.argv[1]), int(sys.argv[2])
print(f"  baseline  {base:>10,} instructions")
print(f"  lsqplot   {prog:>10,} instructions   ratio {prog / base:.2f}")
EOF
echo "  lsqplot by object (self cost):"
python3 - "$(ls "$work"/lsqplot.*.1 | head -n 1)" <<'EOF'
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
    "$runner" --first-wait --stats "$command" 2>"$work/stats.txt" >/dev/null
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

echo
echo "== The plot window: open to first frame and peak memory (goals 100 ms, 24 MiB)"
if command -v Xvfb >/dev/null 2>&1; then
    "$(dirname "$0")/window.sh" "$tools/window_start"
else
    echo "  skipped: Xvfb is not installed"
fi
