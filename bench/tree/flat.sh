#!/bin/bash
# Scaling with the number of files in one directory: packs and extracts
# 10,000 and then 100,000 small text files (compressed), on one thread and
# on every processor, and prints the processor and wall time of each next
# to the ratio of the two. A program that is linear in the number of files
# gives ratios near 10.
#
#   bench/tree/flat.sh [--build build/release] [--runs 3]
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/release
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--runs N]" >&2; exit 2 ;;
  esac
done
tessarc=$build/app/tessarc
[ -x "$tessarc" ] || { echo "build tessarc first (make build)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (Debian package time)" >&2; exit 1; }

work=$build/bench-flat
rm -rf "$work"
mkdir -p "$work"
# File i holds 1 + i % 20 short lines: 10 to 300 bytes.
make_files() {
  mkdir "$work/d$1"
  awk -v n="$1" -v d="$work/d$1" 'BEGIN {
    for (i = 0; i < n; i++) {
      f = sprintf("%s/file%06d.txt", d, i)
      for (j = 0; j <= i % 20; j++) print "line " i > f
      close(f)
    }}'
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

threads="1"
[ "$(nproc)" -gt 1 ] && threads="1 $(nproc)"
declare -A cpu wall
for n in 10000 100000; do
  make_files "$n"
  for t in $threads; do
    for phase in pack extract; do : >"$work/$phase$t-$n"; done
    for run in $(seq "$runs"); do
      rm -rf "$work/a.arc" "$work/x"
      mkdir "$work/x"
      (cd "$work/d$n" && /usr/bin/time -f '%U %S %e' -o "$work/t" "$tessarc" /zelka /j "$t" '*' "$work/a.arc" >/dev/null)
      cat "$work/t" >>"$work/pack$t-$n"
      /usr/bin/time -f '%U %S %e' -o "$work/t" "$tessarc" /x /j "$t" "$work/a.arc" "$work/x" >/dev/null
      cat "$work/t" >>"$work/extract$t-$n"
      [ "$run" = 1 ] && { diff -r "$work/d$n" "$work/x" >/dev/null || { echo "mismatch at $n files" >&2; exit 1; }; }
    done
    for phase in pack extract; do
      cpu[$phase$t-$n]=$(awk '{print $1 + $2}' "$work/$phase$t-$n" | median)
      wall[$phase$t-$n]=$(awk '{print $3}' "$work/$phase$t-$n" | median)
    done
  done
  rm -rf "$work/d$n"
done

echo "Files in one directory, seconds (median of $runs runs)"
printf '| %-18s | %12s | %13s | %6s |\n' "phase" "10,000 files" "100,000 files" ratio
printf '|%s|\n' "--------------------|-------------:|--------------:|-------:"
for t in $threads; do
  for phase in pack extract; do
    for kind in cpu wall; do
      if [ "$kind" = cpu ]; then a=${cpu[$phase$t-10000]}; b=${cpu[$phase$t-100000]}; else a=${wall[$phase$t-10000]}; b=${wall[$phase$t-100000]}; fi
      awk -v p="$phase /j $t $kind" -v a="$a" -v b="$b" \
        'BEGIN {printf "| %-18s | %12.2f | %13.2f | %6.1f |\n", p, a, b, (a > 0 ? b / a : 0)}'
    done
  done
done
rm -rf "$work"
