#!/usr/bin/env bash
# Times diduze next to a GMP peer (bench/gmppi.cpp, the Chudnovsky series with exact integers)
# in the same run, checks that the digits agree, and writes the table as CSV and as a plot.
#
#   bench/pi_compare.sh [build directory]          (default: build)
#
# Rows, all radix 10, elapsed seconds, diduze's system seconds and peak resident memory from
# /usr/bin/time:
#   in-memory settings: method 0 and the peer at 10^5, 10^6 and 10^7 digits (median of 3 runs);
#     methods 1 and 2 at 10^5 and 10^6 (one run), and at 10^7 when their time at 10^6, grown
#     as method 0's grew from 10^6 to 10^7 in the same run, stays under PI_LONG_LIMIT seconds
#     (default 60);
#   default settings: method 0 at 10^6 and 10^7 (median of 3), with the ratio to in-memory.
# The in-memory settings are a vastreal.ini of
#   ramsize=1073741824        (a workspace of 3*2^25 words)
#   memorytreshold=16777216   (numbers and transforms of up to 2^24 words stay in memory)
# the default settings are no vastreal.ini at all (numbers above 16384 words in scratch files,
# transforms above 1572864 words on disk). Settings variables of the environment are cleared.
# Every run is in a temporary directory; scratch files left there count as a failure.
#
# Every character diduze prints must equal the peer's at the same place. diduze prints the
# digits that its precision in whole limbs gives, a few fewer than asked; fewer than the digits
# asked less two limbs' worth (38) count as a failure.
#
# Also the CPU-time shares of the stages (set-up, series or iterations, final, the rest) at
# 10^6 digits, parsed from the "took ... seconds CPU time" lines of standard error.
#
# Writes PI_RESULTS (default bench/results/): pi.csv (the table), pi_stages.csv (the shares),
# pi.png (elapsed time against digits, log-log). Exits 1 when digits differ or scratch files
# are left, 2 on a usage or build problem.
#
# Environment: PI_RUNS (runs per median, default 3), PI_SIZES (digit counts, default
# "100000 1000000 10000000"; the largest gets the default-settings rows together with the one
# below it, the second largest the stage shares), PI_LONG_LIMIT, PI_RESULTS.
set -euo pipefail

# The whole script is one compound command, read in full before it runs, so that a checkout or
# an edit of this file during a run leaves the run alone.
{
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
diduze="$build/diduze"
peer="$build/gmppi"
results=${PI_RESULTS:-$root/bench/results}
runs=${PI_RUNS:-3}
read -r -a sizes <<< "${PI_SIZES:-100000 1000000 10000000}"
longlimit=${PI_LONG_LIMIT:-60}
timecommand=/usr/bin/time

[[ -x "$diduze" ]] || { echo "no $diduze: build first (make build)" >&2; exit 2; }
[[ -x "$timecommand" ]] || { echo "no $timecommand (package time)" >&2; exit 2; }
(( ${#sizes[@]} >= 2 )) || { echo "PI_SIZES needs at least two digit counts" >&2; exit 2; }
if [[ ! -x "$peer" || "$root/bench/gmppi.cpp" -nt "$peer" ]]; then
  g++ -O2 -std=c++20 -Wall -Wextra -o "$peer" "$root/bench/gmppi.cpp" -lgmp
fi
mkdir -p "$results"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
mkdir "$work/memory" "$work/default"
cat > "$work/memory/vastreal.ini" <<INI
ramsize=1073741824
memorytreshold=16777216
INI
unset RAMSIZE CACHEL1SIZE CACHEL2SIZE CACHEBURST MEMORYTRESHOLD BLOCKSIZE NPROCESSORS MAXBLOCKSIZE

failed=0
largest=${sizes[-1]}
second=${sizes[-2]}

# One run of a command in directory $1, standard output to $2 and standard error to $2.err;
# sets seconds to its elapsed seconds (clock read around /usr/bin/time, whose own figure has
# two decimals), kb to its peak resident kB and system to its system-time seconds.
measure() {
  local dir=$1 out=$2
  shift 2
  local start end
  start=$(date +%s%N)
  if ! (cd "$dir" && "$timecommand" -f '%M %S' -o "$work/time" "$@" > "$out" 2> "$out.err"); then
    echo "failed: $* (in $dir); its standard error ends:" >&2
    tail -c 2000 "$out.err" >&2
    exit 2
  fi
  if compgen -G "$dir/*.vr" > /dev/null; then
    echo "scratch files left behind by: $*" >&2
    rm -f "$dir"/*.vr
    failed=1
  fi
  end=$(date +%s%N)
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  read -r kb system < "$work/time"
}

# The median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Runs a command $1 times in directory $2, output to $3; sets seconds, kb and system to the medians
# and, for diduze ($4 the digits, empty for the peer), verdict to the digit check of the runs.
repeated() {
  local count=$1 dir=$2 out=$3 digits=$4
  shift 4
  local allseconds=() allkb=() allsystem=() verdicts=()
  for ((i = 0; i < count; i++)); do
    measure "$dir" "$out" "$@"
    allseconds+=("$seconds")
    allkb+=("$kb")
    allsystem+=("$system")
    [[ -z "$digits" ]] || verdicts+=("$(check "$out" "$digits")")
  done
  seconds=$(median "${allseconds[@]}")
  kb=$(median "${allkb[@]}")
  system=$(median "${allsystem[@]}")
  verdict=""
  if [[ -n "$digits" ]]; then
    verdict=$(printf '%s\n' "${verdicts[@]}" | sort -u | paste -sd';')
    [[ "$verdict" != *DIFFER* ]] || failed=1
  fi
}

# Compares a diduze output with the peer's at the same digit count; prints the verdict.
check() {
  local out=$1 digits=$2
  local length=$(($(wc -c < "$out") - 1))
  if (( length >= digits + 2 - 38 )) && cmp -s -n "$length" "$out" "$work/peer-$digits.out"; then
    echo "agree ($length characters)"
  else
    echo "DIFFER ($length characters)"
  fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
megabytes() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "pi against the GMP peer, radix 10, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) processors," \
  "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) memory;" \
  "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "The machine may be shared and noisy: method 0 and the peer are medians of $runs runs," \
  "methods 1 and 2 single runs; elapsed seconds and peak resident memory (MB = 2^20 bytes) by $timecommand."
echo "settings: in-memory = vastreal.ini with ramsize=1073741824 and memorytreshold=16777216;"
echo "          default   = no vastreal.ini (numbers above 16384 words in scratch files," \
  "transforms above 1572864 words on disk); no settings variables in the environment."
echo

csv="$work/pi.csv"
echo "digits,method,settings,runs,diduze_seconds,peer_seconds,ratio,diduze_peak_kb,peer_peak_kb,digits_check,default_over_memory,diduze_system_seconds" > "$csv"
format='%-9s %-6s %-9s %4s %9s %7s %8s %6s %9s %8s %7s  %s\n'
printf "$format" digits method settings runs "diduze s" "sys s" "peer s" ratio "diduze MB" \
  "peer MB" "def/mem" "check"

# row digits method settings runs seconds kB peer-seconds peer-kB verdict default-over-memory
#   system-seconds
row() {
  local r
  r=$(ratio "$5" "$7")
  printf "$format" "$1" "$2" "$3" "$4" "$5" "${11}" "$7" "$r" "$(megabytes "$6")" \
    "$(megabytes "$8")" "${10:--}" "$9"
  echo "$1,$2,$3,$4,$5,$7,$r,$6,$8,\"$9\",${10:-},${11}" >> "$csv"
}

declare -A timeof # in-memory seconds by digits,method
for digits in "${sizes[@]}"; do
  repeated "$runs" "$work/memory" "$work/peer-$digits.out" "" "$peer" "$digits"
  pe=$seconds pk=$kb
  for method in 0 1 2; do
    count=$runs
    if ((method != 0)); then
      count=1
      if [[ "$digits" == "$largest" && -n "${timeof[$second,$method]:-}" ]]; then
        expected=$(awk -v t="${timeof[$second,$method]}" -v a="${timeof[$second,0]}" \
          -v b="${timeof[$largest,0]}" 'BEGIN { printf "%.1f", (a > 0 ? t * b / a : 0) }')
        if awk -v e="$expected" -v l="$longlimit" 'BEGIN { exit !(e >= l) }'; then
          printf "%-9s %-6s %-9s skipped: about %s s expected (limit %s s)\n" "$digits" \
            "$method" in-memory "$expected" "$longlimit"
          echo "$digits,$method,in-memory,0,,$pe,,,$pk,\"skipped: about $expected s expected\",," \
            >> "$csv"
          continue
        fi
      fi
    fi
    out="$work/diduze-$digits-$method.out"
    repeated "$count" "$work/memory" "$out" "$digits" "$diduze" "$digits" "$method" 10
    timeof[$digits,$method]=$seconds
    row "$digits" "$method" in-memory "$count" "$seconds" "$kb" "$pe" "$pk" "$verdict" "" \
      "$system"
  done
  if [[ "$digits" == "$second" || "$digits" == "$largest" ]]; then
    repeated "$runs" "$work/default" "$work/default-$digits.out" "$digits" "$diduze" "$digits" 0 10
    row "$digits" 0 default "$runs" "$seconds" "$kb" "$pe" "$pk" "$verdict" \
      "$(ratio "$seconds" "${timeof[$digits,0]}")" "$system"
  fi
done
echo

# Stage shares at the second largest size: CPU seconds by stage from standard error.
stages="$work/pi_stages.csv"
echo "digits,method,total_cpu_seconds,setup_seconds,main_seconds,final_seconds,other_seconds,setup_share,main_share,final_share,other_share,iterations" > "$stages"
echo "CPU-time shares of the stages at $second digits (in-memory settings; method 0's main stage" \
  "is the series, the others' the iterations; the rest is mostly writing the digits):"
printf '%-6s %9s %8s %8s %8s %8s %6s\n' method "total s" set-up main final rest iter
for method in 0 1 2; do
  tr '\r' '\n' < "$work/diduze-$second-$method.out.err" | awk -v digits="$second" \
    -v method="$method" -v csv="$stages" '
    / took [0-9.]+ seconds CPU time/ {
      for (i = 1; i < NF; i++) if ($i == "took") { t = $(i + 1); break }
      if ($0 ~ /^Iteration/) { main += t; iterations++ }
      else if ($0 ~ /^Initial/) setup += t
      else if ($0 ~ /^Final/) final += t
      else main += t
    }
    /^Total CPU time/ { total = $4 }
    END {
      rest = total - setup - main - final
      if (rest < 0) rest = 0
      share = total > 0 ? 100 / total : 0
      printf "%-6s %9.3f %7.1f%% %7.1f%% %7.1f%% %7.1f%% %6d\n", method, total, setup * share,
        main * share, final * share, rest * share, iterations
      printf "%s,%s,%.3f,%.3f,%.3f,%.3f,%.3f,%.4f,%.4f,%.4f,%.4f,%d\n", digits, method, total,
        setup, main, final, rest, setup * share / 100, main * share / 100, final * share / 100,
        rest * share / 100, iterations >> csv
    }'
done
echo

# The plot: one line per method (in-memory), method 0 with default settings, and the peer.
for method in 0 1 2; do
  awk -F, -v m="$method" '$2 == m && $3 == "in-memory" && $5 != "" { print $1, $5 }' "$csv" \
    > "$work/method$method.dat"
done
awk -F, '$2 == "0" && $3 == "default" { print $1, $5 }' "$csv" > "$work/default.dat"
awk -F, '$2 == "0" && $3 == "in-memory" { print $1, $6 }' "$csv" > "$work/peer.dat"
if command -v gnuplot > /dev/null; then
  gnuplot <<PLOT
set terminal pngcairo size 900,600 font "sans,11"
set output "$work/pi.png"
set title "pi to n decimal digits: elapsed time (median of $runs runs for method 0 and the peer)"
set xlabel "decimal digits"
set ylabel "elapsed seconds"
set logscale xy
set format x "10^{%L}"
set grid
set key top left
set xrange [${sizes[0]} / 2 : $largest * 2]
plot "$work/method0.dat" with linespoints lw 2 pt 7 lc rgb "#1f60c0" title "diduze, Chudnovsky (method 0)", \
     "$work/default.dat" with linespoints lw 2 pt 6 dt 2 lc rgb "#1f60c0" title "diduze, method 0, default settings", \
     "$work/method1.dat" with linespoints lw 2 pt 5 lc rgb "#d08000" title "diduze, Gauss-Legendre (method 1)", \
     "$work/method2.dat" with linespoints lw 2 pt 9 lc rgb "#20a040" title "diduze, Borwein quartic (method 2)", \
     "$work/peer.dat" with linespoints lw 2 pt 11 lc rgb "black" title "GMP peer, Chudnovsky"
PLOT
  cp "$work/pi.png" "$results/pi.png"
else
  echo "no gnuplot: $results/pi.png not drawn" >&2
fi
cp "$csv" "$results/pi.csv"
cp "$stages" "$results/pi_stages.csv"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "written: $results/pi.csv, $results/pi_stages.csv, $results/pi.png"
exit $failed
}
