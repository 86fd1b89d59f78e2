#!/usr/bin/env bash
# Times pi on several threads: diduze with every number in memory (the vastreal.ini of
# bench/pi_compare.sh), radix 10, with NPROCESSORS = 1, 2, 4 and 8, method 0 at 10^7 and 10^8
# digits and methods 1 and 2 at 10^7; checks that every thread count prints the characters of
# one thread, and writes the speed-ups as CSV.
#
#   bench/threads.sh [build directory]          (default: build)
#
# Every run is pinned with taskset to the processors THREADS_CPUS (default 0-7, or all of them
# on a machine with fewer than eight). The thread counts take turns within each round, so that
# all see the same load; seconds are the median elapsed time of THREADS_RUNS rounds (default 3;
# one round for 10^8 digits and more), peak memory the median of /usr/bin/time's %M.
#
# Writes THREADS_RESULTS (default bench/results/) threads.csv, one row per method, digit count
# and thread count: seconds, speed-up over one thread, efficiency (speed-up / threads), peak
# resident MiB and its ratio to one thread's. Exits 1 when an output differs from one thread's
# or scratch files are left, 2 on a usage or build problem.
#
# Environment: THREADS_COUNTS (default "1 2 4 8"; the first is the reference, normally 1),
# THREADS_JOBS (method:digits pairs, default "0:10000000 0:100000000 1:10000000 2:10000000"),
# THREADS_RUNS, THREADS_CPUS, THREADS_RESULTS.
set -euo pipefail

# Read in full before it runs, so that an edit of this file during a run leaves the run alone.
{
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
diduze="$build/diduze"
results=${THREADS_RESULTS:-$root/bench/results}
runs=${THREADS_RUNS:-3}
read -r -a counts <<< "${THREADS_COUNTS:-1 2 4 8}"
read -r -a jobs <<< "${THREADS_JOBS:-0:10000000 0:100000000 1:10000000 2:10000000}"
processors=$(nproc)
cpus=${THREADS_CPUS:-$( ((processors >= 8)) && echo 0-7 || echo "0-$((processors - 1))")}
timecommand=/usr/bin/time

[[ -x "$diduze" ]] || { echo "no $diduze: build first (make build)" >&2; exit 2; }
[[ -x "$timecommand" ]] || { echo "no $timecommand (package time)" >&2; exit 2; }
command -v taskset > /dev/null || { echo "no taskset (package util-linux)" >&2; exit 2; }
mkdir -p "$results"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
cat > "$work/vastreal.ini" <<INI
ramsize=1073741824
memorytreshold=16777216
INI
unset RAMSIZE CACHEL1SIZE CACHEL2SIZE CACHEBURST MEMORYTRESHOLD BLOCKSIZE NPROCESSORS MAXBLOCKSIZE

failed=0

# One run of diduze digits method 10 with threads threads, output to $work/out; sets seconds
# (elapsed, the clock read around /usr/bin/time) and kb (peak resident kB).
measure() {
  local threads=$1 digits=$2 method=$3 start end
  start=$(date +%s%N)
  if ! (cd "$work" && NPROCESSORS=$threads taskset -c "$cpus" "$timecommand" -f '%M' \
          -o "$work/time" "$diduze" "$digits" "$method" 10 > "$work/out" 2> "$work/err"); then
    echo "failed: NPROCESSORS=$threads diduze $digits $method 10; its standard error ends:" >&2
    tail -c 2000 "$work/err" >&2
    exit 2
  fi
  end=$(date +%s%N)
  if compgen -G "$work/*.vr" > /dev/null; then
    echo "scratch files left behind by NPROCESSORS=$threads diduze $digits $method" >&2
    rm -f "$work"/*.vr
    failed=1
  fi
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  kb=$(tail -n 1 "$work/time")
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "pi on threads, radix 10, in memory, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $processors processors," \
  "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) memory;" \
  "runs pinned to processors $cpus; load average at the start $(load)"

csv="$results/threads.csv"
echo "method,digits,threads,seconds,speedup,efficiency,peak_mib,peak_ratio" > "$csv"
printf '%-6s %-10s %7s %9s %8s %10s %9s %6s  %s\n' method digits threads seconds speedup \
  efficiency peak_mib ratio output
for job in "${jobs[@]}"; do
  method=${job%%:*}
  digits=${job##*:}
  rounds=$runs
  ((digits < 100000000)) || rounds=1
  declare -A allseconds=() allkb=()
  declare -A verdict=()
  for ((round = 0; round < rounds; round++)); do
    for threads in "${counts[@]}"; do
      measure "$threads" "$digits" "$method"
      allseconds[$threads]+=" $seconds"
      allkb[$threads]+=" $kb"
      if [[ "$threads" == "${counts[0]}" ]]; then
        [[ $round -gt 0 ]] || mv "$work/out" "$work/reference"
        [[ $round -eq 0 ]] || cmp -s "$work/out" "$work/reference" || verdict[$threads]=DIFFER
      elif ! cmp -s "$work/out" "$work/reference"; then
        verdict[$threads]=DIFFER
      fi
    done
  done
  base=""
  basekb=""
  for threads in "${counts[@]}"; do
    # shellcheck disable=SC2086
    seconds=$(median ${allseconds[$threads]})
    # shellcheck disable=SC2086
    kb=$(median ${allkb[$threads]})
    [[ -n "$base" ]] || { base=$seconds; basekb=$kb; }
    read -r speedup efficiency mib ratio < <(awk -v b="$base" -v s="$seconds" -v t="$threads" \
      -v k="$kb" -v bk="$basekb" \
      'BEGIN { u = s > 0 ? b / s : 0; printf "%.2f %.2f %.1f %.2f\n", u, u / t, k / 1024, k / bk }')
    check=${verdict[$threads]:-same}
    [[ "$check" != DIFFER ]] || failed=1
    printf '%-6s %-10s %7s %9s %8s %10s %9s %6s  %s\n' "$method" "$digits" "$threads" \
      "$seconds" "$speedup" "$efficiency" "$mib" "$ratio" "$check"
    echo "$method,$digits,$threads,$seconds,$speedup,$efficiency,$mib,$ratio" >> "$csv"
  done
  unset allseconds allkb verdict
  rm -f "$work/reference"
done
echo "load average at the end $(load); written: $csv"
((failed == 0)) || { echo "an output differs from one thread's, or scratch files were left" >&2; exit 1; }
exit 0
}
