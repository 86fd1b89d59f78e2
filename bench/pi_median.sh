#!/usr/bin/env bash
# Median elapsed times of diduze (method 0, radix 10) and of the GMP peer (bench/gmppi.cpp) over
# several runs at each digit count, alternating the two programs so that both see the same load,
# and their ratio; checks the digits against the peer's as bench/pi_compare.sh does.
#
#   bench/pi_median.sh [build directory] [runs] [digits ...]   (default: build 3 100000 1000000)
#
# Settings as in bench/pi_compare.sh: a vastreal.ini keeping every number in memory
# (ramsize=1073741824, memorytreshold=16777216), the settings variables of the environment
# cleared. Prints per digit count: the median seconds of both, the ratio of the medians, the
# median of diduze's binary-splitting and final-value stages (processor seconds), the agreement.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
counts=("$@")
(( ${#counts[@]} > 0 )) || counts=(100000 1000000)
diduze="$build/diduze"
peer="$build/gmppi"

[[ -x "$diduze" ]] || { echo "no $diduze: build first (make build)" >&2; exit 1; }
if [[ ! -x "$peer" || "$root/bench/gmppi.cpp" -nt "$peer" ]]; then
  g++ -O2 -std=c++20 -Wall -Wextra -o "$peer" "$root/bench/gmppi.cpp" -lgmp
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/vastreal.ini" <<INI
ramsize=1073741824
memorytreshold=16777216
INI
unset RAMSIZE CACHEL1SIZE CACHEL2SIZE CACHEBURST MEMORYTRESHOLD BLOCKSIZE NPROCESSORS MAXBLOCKSIZE
cd "$work"

# Elapsed seconds of a command; its standard output goes to the file named first, its standard
# error to the second.
seconds() {
  local out=$1 err=$2 start end
  shift 2
  start=$(date +%s.%N)
  "$@" > "$out" 2> "$err"
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

failed=0
printf '%-9s %5s %9s %9s %7s %9s %9s  %s\n' digits runs diduze gmppi ratio binsplit final digits
for digits in "${counts[@]}"; do
  ours=() theirs=() split=() final=()
  for (( i = 0; i < runs; ++i )); do
    ours+=("$(seconds diduze.out diduze.err "$diduze" "$digits" 0 10)")
    theirs+=("$(seconds gmppi.out /dev/null "$peer" "$digits")")
    split+=("$(tr '\r' '\n' < diduze.err | sed -n 's/^100% complete, took \([0-9.]*\) .*/\1/p')")
    final+=("$(sed -n 's/^Final value took \([0-9.]*\) .*/\1/p' diduze.err)")
  done
  length=$(( $(wc -c < diduze.out) - 1 ))
  if (( length > 0 )) && cmp -s -n "$length" diduze.out gmppi.out; then
    agree="agree ($length characters)"
  else
    agree="DIFFER"
    failed=1
  fi
  a=$(median "${ours[@]}") b=$(median "${theirs[@]}")
  ratio=$(echo "$a $b" | awk '{ printf "%.2f", ($2 > 0 ? $1 / $2 : 0) }')
  printf '%-9s %5s %9s %9s %7s %9s %9s  %s\n' "$digits" "$runs" "$a" "$b" "$ratio" \
    "$(median "${split[@]}")" "$(median "${final[@]}")" "$agree"
done
exit $failed
