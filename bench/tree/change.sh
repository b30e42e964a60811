#!/bin/bash
# Changing an archive against packing it anew, on the benchmark's tree
# (make_tree.cpp): a full pack, an update ("/u") after 10 files changed,
# and the deletion of one folder ("/delete"), each run on a fresh copy of
# the same archive, interleaved run by run; prints the medians.
#
#   bench/tree/change.sh [--mb 40] [--runs 5] [--build build/release] [--threads N]
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/release
mb=40
runs=5
threads=
while [ $# -gt 0 ]; do
  case "$1" in
    --mb) mb=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --threads) threads="/j $2"; shift 2 ;;
    *) echo "usage: $0 [--mb N] [--runs N] [--build DIR] [--threads N]" >&2; exit 2 ;;
  esac
done
tessarc=$build/app/tessarc
[ -x "$tessarc" ] || { echo "build tessarc first (make build)" >&2; exit 1; }

work=$build/bench-change
rm -rf "$work"
mkdir -p "$work"
${CXX:-c++} -O2 -std=c++17 -o "$work/make_tree" "$root/bench/tree/make_tree.cpp"
"$work/make_tree" "$work/tree" "$mb" >/dev/null
tree=$work/tree
bytes=$(find "$tree" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
files=$(find "$tree" -type f | wc -l)
# The folder deleted: the first one in the walk's order that holds files.
folder=$(cd "$tree" && find . -mindepth 1 -maxdepth 1 -type d | LC_ALL=C sort | head -1 | cut -c3-)
# The 10 files changed: spread over the tree, each one byte longer.
mapfile -t changed < <(cd "$tree" && find . -type f | LC_ALL=C sort | awk -v n="$files" \
  'NR % int(n / 10) == 1 && c < 10 {print substr($0, 3); c++}')

now() { date +%s.%N; }
results=$work/results.txt
: >"$results"
echo "tree: $files files, $bytes bytes; deleting $folder/; $runs runs" >&2
for run in $(seq "$runs"); do
  rm -f "$work/full.arc"
  t0=$(now)
  (cd "$tree" && "$tessarc" $threads /d '*' "$work/full.arc" >/dev/null)
  t1=$(now)
  echo "pack $(echo "$t1 - $t0" | bc)" >>"$results"
  for f in "${changed[@]}"; do printf 'x' >>"$tree/$f"; done
  cp "$work/full.arc" "$work/u.arc"
  t0=$(now)
  (cd "$tree" && "$tessarc" $threads /u /d '*' "$work/u.arc" >/dev/null)
  t1=$(now)
  echo "update $(echo "$t1 - $t0" | bc)" >>"$results"
  cp "$work/full.arc" "$work/d.arc"
  t0=$(now)
  "$tessarc" /delete "$work/d.arc" "$folder" >/dev/null
  t1=$(now)
  echo "delete $(echo "$t1 - $t0" | bc)" >>"$results"
  # The changed files back as they were, for the next run's full pack.
  for f in "${changed[@]}"; do truncate -s -1 "$tree/$f"; done
  echo "  run $run done" >&2
done

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
pack=$(awk '$1 == "pack" {print $2}' "$results" | median)
update=$(awk '$1 == "update" {print $2}' "$results" | median)
delete=$(awk '$1 == "delete" {print $2}' "$results" | median)
echo "Bench tree: $files files, $bytes bytes, $(nproc) processors; median of $runs runs"
printf '| %-34s | %8s | %10s |\n' step seconds "of a pack"
printf '| %-34s | %8.3f | %10s |\n' "full pack (/d)" "$pack" "1"
printf '| %-34s | %8.3f | %10.3f |\n' "update after 10 files changed (/u)" "$update" \
  "$(echo "$update / $pack" | bc -l)"
printf '| %-34s | %8.3f | %10.3f |\n' "delete of one folder (/delete)" "$delete" \
  "$(echo "$delete / $pack" | bc -l)"
