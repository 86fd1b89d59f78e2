#!/usr/bin/env bash
# Draws the library's comparison with MPFR (bench/results/library.csv, written by library_bench)
# as bench/results/library.png: time against digits, log-log, vastreal and MPFR, one panel per
# operation. Skipped with a note when gnuplot or the table is missing.
#
#   bench/library_plot.sh [build directory]        (the argument is not used)
#
# Environment: LIBRARY_RESULTS (default bench/results/), the directory of the table and plot.
set -euo pipefail
{
root=$(cd "$(dirname "$0")/.." && pwd)
results=${LIBRARY_RESULTS:-$root/bench/results}
csv="$results/library.csv"
[[ -f "$csv" ]] || { echo "no $csv (run library_bench; it needs MPFR: apt-get install libmpfr-dev): no plot" >&2; exit 0; }
command -v gnuplot > /dev/null || { echo "no gnuplot: $results/library.png not drawn" >&2; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
operations=(mul square div sqrt exp log pow print parse)
plots=""
for operation in "${operations[@]}"; do
  awk -F, -v o="$operation" 'NR > 1 && $2 == o { print $1, $3, $4 }' "$csv" > "$work/$operation.dat"
  [[ -s "$work/$operation.dat" ]] || continue
  plots+="set title \"$operation\"
plot \"$work/$operation.dat\" using 1:2 with linespoints lw 2 pt 7 lc rgb \"#1f60c0\" title \"vastreal\", \\
     \"$work/$operation.dat\" using 1:3 with linespoints lw 2 pt 5 lc rgb \"black\" title \"MPFR\"
"
done
gnuplot <<PLOT
set terminal pngcairo size 1200,1000 font "sans,10"
set output "$work/library.png"
set multiplot layout 3,3 title "vastreal and MPFR: seconds per operation against decimal digits (best of several runs, one core)"
set logscale xy
set format x "10^{%L}"
set format y "10^{%L}"
set grid
set key top left
set xlabel "decimal digits"
set ylabel "seconds"
$plots
unset multiplot
PLOT
cp "$work/library.png" "$results/library.png"
echo "written: $results/library.png"
}
