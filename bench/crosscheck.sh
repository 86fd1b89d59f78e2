#!/usr/bin/env bash
# Cross-check of pi at a million digits in radixes 10, 16 and 7: diduze's iterations (methods 1
# and 2) and the library's pi (bench/librarypi) must print every character that the series
# (method 0) prints. One line per radix: the characters compared, the verdict and the elapsed
# seconds of each run.
#
#   bench/crosscheck.sh [build directory]          (default: build-bench)
#
# Every run keeps its numbers and transforms in memory (RAMSIZE=1073741824 and
# MEMORYTRESHOLD=134217728 in its environment, the other settings variables unset) and runs in a
# temporary directory without a vastreal.ini; a scratch file left there counts as a failure.
# Method 0's digits are also held against the reference digits of tests/data where that holds
# the radix (10 and 16 here).
#
# Then the cost of the product checks: method 0 in radix 10 at each of CHECKCOST_DIGITS digits,
# with PRODUCTCHECK=1 and 0 in turn, CHECKCOST_PAIRS pairs; a line per digit count with the
# median processor seconds of each side (diduze's own total), the median of the pairwise ratios
# with their range, and whether both sides printed the same text.
#
# Environment: CROSSCHECK_DIGITS (default 1000000), CROSSCHECK_RADIXES (default "10 16 7"),
# CHECKCOST_DIGITS (default "10000000 100000000", empty for none), CHECKCOST_PAIRS (default 3).
# Exits 1 when a text differs, a run fails or leaves a scratch file, 2 on a usage or build
# problem.
set -euo pipefail

# Read in full before it runs, so that an edit of this file during a run leaves the run alone.
{
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
diduze="$build/diduze"
library="$build/bench/librarypi"
digits=${CROSSCHECK_DIGITS:-1000000}
read -r -a radixes <<< "${CROSSCHECK_RADIXES:-10 16 7}"
read -r -a costdigits <<< "${CHECKCOST_DIGITS-10000000 100000000}"
pairs=${CHECKCOST_PAIRS:-3}

[[ -x "$diduze" ]] || { echo "no $diduze: build first" >&2; exit 2; }
[[ -x "$library" ]] || { echo "no $library: build with -DVASTREAL_BENCH=ON (make bench)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
unset RAMSIZE CACHEL1SIZE CACHEL2SIZE CACHEBURST MEMORYTRESHOLD BLOCKSIZE NPROCESSORS MAXBLOCKSIZE
export RAMSIZE=1073741824 MEMORYTRESHOLD=134217728

failed=0

# Runs a command in $work with standard output to $1; sets seconds to its elapsed seconds.
run() {
  local out=$1
  shift
  local start end
  start=$(date +%s%N)
  if ! (cd "$work" && "$@" > "$out" 2> "$out.err"); then
    echo "failed: $*; its standard error ends:" >&2
    tail -c 2000 "$out.err" >&2
    failed=1
  fi
  end=$(date +%s%N)
  if compgen -G "$work/*.vr" > /dev/null; then
    echo "scratch files left behind by: $*" >&2
    rm -f "$work"/*.vr
    failed=1
  fi
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
}

# "same" when file $1 equals file $2, else where they first differ.
compare() {
  if cmp -s "$1" "$2"; then
    echo same
  else
    echo "DIFFERS ($(cmp "$1" "$2" 2>&1 | sed 's/.*: //'))"
  fi
}

echo "pi cross-check at $digits digits, in memory, $(date -u '+%Y-%m-%d %H:%M UTC');" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
for radix in "${radixes[@]}"; do
  series="$work/series-$radix.out"
  run "$series" "$diduze" "$digits" 0 "$radix"
  line="radix $radix: $(($(wc -c < "$series") - 1)) characters; method 0 ${seconds} s"
  verdict=agree
  reference="$root/tests/data/pi_base$radix.txt"
  if [[ -f "$reference" ]]; then
    # The characters both hold (the reference has no end of line counted, the output one).
    length=$(($(wc -c < "$reference") - 1))
    printed=$(($(wc -c < "$series") - 1))
    (( printed >= length )) || length=$printed
    if ! cmp -s -n "$length" "$reference" "$series"; then
      verdict="DIFFER"
      line+=" (not the reference digits of tests/data)"
    fi
  fi
  for method in 1 2; do
    out="$work/method$method-$radix.out"
    run "$out" "$diduze" "$digits" "$method" "$radix"
    result=$(compare "$out" "$series")
    line+=", method $method ${seconds} s $result"
    [[ "$result" == same ]] || verdict=DIFFER
  done
  out="$work/library-$radix.out"
  run "$out" "$library" "$digits" "$radix"
  result=$(compare "$out" "$series")
  line+=", library pi ${seconds} s $result"
  [[ "$result" == same ]] || verdict=DIFFER
  [[ "$verdict" == agree ]] || failed=1
  echo "$line: $verdict"
  rm -f "$work"/*.out "$work"/*.err
done

# The median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# diduze's total processor seconds, from its standard error in $1.
cpuseconds() {
  sed -n 's/.*Total CPU time \([0-9.]*\) seconds.*/\1/p' "$1" | tail -n 1
}

for count in "${costdigits[@]}"; do
  on=() off=() ratios=() text=same
  for ((pair = 0; pair < pairs; ++pair)); do
    run "$work/on.out" env PRODUCTCHECK=1 "$diduze" "$count" 0 10
    a=$(cpuseconds "$work/on.out.err")
    run "$work/off.out" env PRODUCTCHECK=0 "$diduze" "$count" 0 10
    b=$(cpuseconds "$work/off.out.err")
    cmp -s "$work/on.out" "$work/off.out" || { text=DIFFERS; failed=1; }
    on+=("$a") off+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
  done
  sorted=($(printf '%s\n' "${ratios[@]}" | sort -g))
  echo "product checks at $count digits, $pairs pairs: on $(median "${on[@]}") s, off" \
    "$(median "${off[@]}") s (processor, medians); on/off $(median "${ratios[@]}")" \
    "(${sorted[0]} - ${sorted[-1]}); texts $text; load average $(cut -d' ' -f1-3 /proc/loadavg)"
  rm -f "$work"/*.out "$work"/*.err
done
exit $failed
}
