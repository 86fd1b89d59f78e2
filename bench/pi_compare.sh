#!/usr/bin/env bash
# Times diduze next to a GMP peer (bench/gmppi.cpp, the same series with exact integers) in the
# same run, and checks that the digits agree: every character diduze prints must equal the
# peer's at the same place.
#
#   bench/pi_compare.sh [build directory]          (default: build)
#
# Runs: 10^5 digits by methods 0, 1 and 2 and 10^6 digits by method 0, all radix 10. Both
# programs run in a scratch directory whose vastreal.ini keeps every number in memory:
#   ramsize=1073741824        (a workspace of 3*2^25 words)
#   memorytreshold=16777216   (numbers and transforms of up to 2^24 words stay in memory)
# Every other setting keeps its default; the settings variables of the environment are cleared.
# Prints, per run: digits, method, diduze and peer elapsed seconds, their ratio, and whether the
# digits agree. Exits 1 when any digits differ.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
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

# Elapsed seconds of a command, its standard output to the file named first.
timed() {
  local out=$1
  shift
  local start end
  start=$(date +%s.%N)
  "$@" > "$out" 2> "$out.err"
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

failed=0
printf '%-8s %-6s %10s %10s %7s  %s\n' digits method diduze gmppi ratio digits
for run in "100000 0" "100000 1" "100000 2" "1000000 0"; do
  read -r digits method <<< "$run"
  cd "$work"
  ours=$(timed "$work/diduze.out" "$diduze" "$digits" "$method" 10)
  theirs=$(timed "$work/gmppi.out" "$peer" "$digits")
  length=$(( $(wc -c < "$work/diduze.out") - 1 ))
  if (( length > 0 )) && cmp -s -n "$length" "$work/diduze.out" "$work/gmppi.out"; then
    agree="agree ($length characters)"
  else
    agree="DIFFER"
    failed=1
  fi
  ratio=$(echo "$ours $theirs" | awk '{ printf "%.2f", ($2 > 0 ? $1 / $2 : 0) }')
  printf '%-8s %-6s %10s %10s %7s  %s\n' "$digits" "$method" "$ours" "$theirs" "$ratio" "$agree"
  if ls "$work"/*.vr > /dev/null 2>&1; then
    echo "scratch files left behind" >&2
    failed=1
  fi
done
exit $failed
