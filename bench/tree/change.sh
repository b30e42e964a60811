#!/bin/bash
# Changing an archive against packing it anew, on the benchmark's tree
# (make_tree.cpp): a full pack, an update ("/u") after 10 files changed,
# and the deletion of one folder ("/delete"), each run on a fresh copy of
# the same archive, for each thread count, interleaved run by run; prints
# the medians of wall and processor time.
#
#   bench/tree/change.sh [--mb 40] [--runs 5] [--build build/release] [--threads "1 2 N"]
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/release
mb=40
runs=5
threads="1 2 $(nproc)"
while [ $# -gt 0 ]; do
  case "$1" in
    --mb) mb=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    *) echo "usage: $0 [--mb N] [--runs N] [--build DIR] [--threads \"1 2 N\"]" >&2; exit 2 ;;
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

results=$work/results.txt
: >"$results"
# measure <threads> <step> <command...>: appends "threads step wall cpu".
measure() {
  local t=$1 step=$2
  shift 2
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
    { cat "$work/stderr.txt" >&2; exit 1; }
  awk -v t="$t" -v s="$step" 'END {print t, s, $1, $2 + $3}' "$work/time.txt" >>"$results"
}
echo "tree: $files files, $bytes bytes; deleting $folder/; $runs runs" >&2
for run in $(seq "$runs"); do
  for t in $threads; do
    rm -f "$work/full.arc"
    (cd "$tree" && measure "$t" pack "$tessarc" /j "$t" /d '*' "$work/full.arc")
    for f in "${changed[@]}"; do printf 'x' >>"$tree/$f"; done
    cp "$work/full.arc" "$work/u.arc"
    (cd "$tree" && measure "$t" update "$tessarc" /j "$t" /u /d '*' "$work/u.arc")
    cp "$work/full.arc" "$work/d.arc"
    measure "$t" delete "$tessarc" /delete "$work/d.arc" "$folder"
    # The changed files back as they were, for the next full pack.
    for f in "${changed[@]}"; do truncate -s -1 "$tree/$f"; done
  done
  echo "  run $run done" >&2
done

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
field() { awk -v t="$1" -v s="$2" -v f="$3" '$1 == t && $2 == s {print $f}' "$results" | median; }
echo "Bench tree: $files files, $bytes bytes, $(nproc) processors; median of $runs runs"
printf '| %-7s | %-34s | %8s | %8s | %10s |\n' threads step "wall s" "cpu s" "of a pack"
for t in $threads; do
  pack=$(field "$t" pack 3)
  for step in pack update delete; do
    wall=$(field "$t" "$step" 3)
    case $step in
      pack) name="full pack (/d)" ;;
      update) name="update after 10 files changed (/u)" ;;
      delete) name="delete of one folder (/delete)" ;;
    esac
    printf '| %-7s | %-34s | %8.3f | %8.3f | %10.3f |\n' "$t" "$name" "$wall" \
      "$(field "$t" "$step" 4)" "$(echo "$wall / $pack" | bc -l)"
  done
done
