#!/bin/bash
# Whole-program benchmark: packs and extracts a generated tree (a
# deterministic mix of prose, source, binaries, random and zero data; see
# make_tree.cpp) with tessarc at 1, 2 and all threads and with the Debian
# archivers installed here, interleaved run by run, and prints the median
# ratio, throughput (wall and processor time) and peak memory of each.
#
#   bench/tree/run.sh [--mb 40] [--runs 3] [--build build/release] [--keep]
#                     [--compare OTHER_BUILD] [--cpus LIST] [--source DIR]
#
# --source measures a copy of DIR (its regular files and directories; links
# are left out) instead of the generated tree: make bench-tree measures a
# copy of /usr/share/doc that way too, whose already compressed files test
# the writer's raw decision.
# --compare adds rows for the tessarc of another build directory (an older
# version, say), at the same thread counts where it has /j, in the same
# interleaved runs.
# --cpus runs everything on those processors only (a list as taskset takes
# it, such as 0,1), to measure a machine of that many cores on a larger one.
#
# The "/best" row packs with the harder search at the most threads.
# The "one stream" row packs the same bytes concatenated into one file, coded
# whole (/r): the time the coder needs without any per-file cost. Peers that are not
# installed are skipped, and the table says so. MB/s counts plain bytes
# (1 MB = 10^6 bytes) in both directions; processor time is user + system
# of the whole command (all its processes and threads).
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/release
mb=40
runs=3
keep=0
compare=
source=
while [ $# -gt 0 ]; do
  case "$1" in
    --mb) mb=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --keep) keep=1; shift ;;
    --compare) compare=$(cd "$2" && pwd)/app/tessarc; shift 2 ;;
    --source) source=$(cd "$2" && pwd); shift 2 ;;
    --cpus) exec taskset -c "$2" "$0" --mb "$mb" --runs "$runs" --build "$build" \
              $([ "$keep" = 1 ] && echo --keep) ${compare:+--compare "$(dirname "$(dirname "$compare")")"} \
              ${source:+--source "$source"} "${@:3}" ;;
    *) echo "usage: $0 [--mb N] [--runs N] [--build DIR] [--keep] [--compare DIR] [--cpus LIST] [--source DIR]" >&2; exit 2 ;;
  esac
done

tessarc=$build/app/tessarc
if [ ! -x "$tessarc" ]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target tessarc -j 2 >/dev/null)
  tessarc=$root/build/release/app/tessarc
fi
[ -x /usr/bin/time ] || { echo "needs GNU time (Debian package time)" >&2; exit 1; }

work=$build/bench-tree${source:+-copy}
rm -rf "$work"
mkdir -p "$work/out"
if [ -n "$source" ]; then
  mkdir "$work/tree"
  tar -C "$source" -cf - . | tar -C "$work/tree" -xf -
  find "$work/tree" -type l -delete
  chmod -R u+rwX "$work/tree"
  label="Copy of $source"
else
  ${CXX:-c++} -O2 -std=c++17 -o "$work/make_tree" "$root/bench/tree/make_tree.cpp"
  "$work/make_tree" "$work/tree" "$mb" >"$work/tree.txt"
  label="Bench tree"
fi
bytes=$(find "$work/tree" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
files=$(find "$work/tree" -type f | wc -l)
mkdir "$work/stream"
find "$work/tree" -type f -print0 | LC_ALL=C sort -z | xargs -0 cat >"$work/stream/tree.bin"

cores=$(nproc)
threads="1"
if "$tessarc" /? 2>&1 | grep -q '/j'; then
  threads="1 2"
  [ "$cores" -gt 2 ] && threads="$threads $cores"
fi

# Tools: name, pack command, extract command, archive file. Commands run
# in bash with $T (tree), $O (archive) and $X (empty target directory).
names=()
packs=()
extracts=()
skipped=()
add() { names+=("$1"); packs+=("$2"); extracts+=("$3"); }
for t in $threads; do
  add "tessarc /j $t" "cd \$T && '$tessarc' /d /zelka /j $t '*' \$O" "'$tessarc' /x /j $t \$O \$X"
done
if [ "$threads" = "1" ]; then
  names[0]="tessarc (1 thread)"
  packs[0]="cd \$T && '$tessarc' /d /zelka '*' \$O"
  extracts[0]="'$tessarc' /x \$O \$X"
fi
if [ -n "$compare" ]; then
  if "$compare" /? 2>&1 | grep -q '/j'; then
    for t in $threads; do
      add "compared /j $t" "cd \$T && '$compare' /d /zelka /j $t '*' \$O" "'$compare' /x /j $t \$O \$X"
    done
  else
    add "compared build" "cd \$T && '$compare' /d /zelka '*' \$O" "'$compare' /x \$O \$X"
  fi
fi
if "$tessarc" /? 2>&1 | grep -q '/best'; then
  t=${threads##* }
  add "tessarc /best /j $t" "cd \$T && '$tessarc' /best /d /zelka /j $t '*' \$O" "'$tessarc' /x /j $t \$O \$X"
fi
add "tessarc, one stream" "'$tessarc' /zelka /r '$work/stream/tree.bin' \$O" "'$tessarc' /x \$O \$X"
# The second coder, on one thread and on all, and on the one stream.
if "$tessarc" /? 2>&1 | grep -q '/zelka2'; then
  for t in 1 $([ "$threads" != 1 ] && echo "$cores"); do
    add "tessarc /zelka2 /j $t" "cd \$T && '$tessarc' /d /zelka2 /j $t '*' \$O" "'$tessarc' /x /j $t \$O \$X"
  done
  add "zelka2, one stream" "'$tessarc' /zelka2 /r '$work/stream/tree.bin' \$O" "'$tessarc' /x \$O \$X"
fi
add "tar + gzip -6" "tar -C \$T -cf - . | gzip -6 >\$O" "gzip -dc \$O | tar -C \$X -xf -"
add "tar + bzip2 -9" "tar -C \$T -cf - . | bzip2 -9 >\$O" "bzip2 -dc \$O | tar -C \$X -xf -"
if command -v xz >/dev/null; then
  add "tar + xz -6" "tar -C \$T -cf - . | xz -6 >\$O" "xz -dc \$O | tar -C \$X -xf -"
else
  skipped+=("tar + xz -6 (xz not installed)")
fi
if command -v pbzip2 >/dev/null; then
  for t in $threads; do
    [ "$t" = 1 ] && continue
    add "tar + pbzip2 -p$t -9" "tar -C \$T -cf - . | pbzip2 -p$t -9 >\$O" \
      "pbzip2 -p$t -dc \$O | tar -C \$X -xf -"
  done
else
  skipped+=("tar + pbzip2 (pbzip2 not installed: Debian package pbzip2)")
fi
if command -v zip >/dev/null && command -v unzip >/dev/null; then
  add "zip -9" "cd \$T && zip -q -9 -r \$O.zip . && mv \$O.zip \$O" "unzip -q \$O -d \$X"
else
  skipped+=("zip -9 (zip/unzip not installed)")
fi
sevenz=$(command -v 7z || command -v 7za || true)
if [ -n "$sevenz" ]; then
  add "7z PPMd o4, per file" "cd \$T && '$sevenz' a -bd -m0=PPMd:o=4 -ms=off \$O.7z . >/dev/null && mv \$O.7z \$O" \
    "'$sevenz' x -bd -o\$X \$O >/dev/null"
else
  skipped+=("7z with per-file PPMd (7z not installed: Debian package p7zip-full)")
fi

results=$work/results.txt
: >"$results"
# measure <tool index> <phase> <command>: appends "index phase wall cpu kb".
measure() {
  local tf=$work/time.txt
  if ! T=$work/tree O=$work/out/archive X=$work/x /usr/bin/time -f '%e %U %S %M' -o "$tf" \
      bash -c "$3" >/dev/null 2>"$work/stderr.txt"; then
    echo "failed: ${names[$1]} $2" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  fi
  awk -v i="$1" -v p="$2" 'END {print i, p, $1, $2 + $3, $4}' "$tf" >>"$results"
}

echo "tree: $files files, $bytes bytes; $cores processors; $runs runs, interleaved" >&2
for run in $(seq "$runs"); do
  for i in "${!names[@]}"; do
    rm -rf "$work/out/archive" "$work/x"
    mkdir "$work/x"
    measure "$i" pack "${packs[$i]}"
    size=$(stat -c %s "$work/out/archive") || { echo "no archive: ${names[$i]}" >&2; exit 1; }
    echo "$i size $size" >>"$results"
    measure "$i" extract "${extracts[$i]}"
    if [ "$run" = 1 ]; then  # every tool must give back the tree
      case "${names[$i]}" in
        *"one stream"*) cmp -s "$work/stream/tree.bin" "$work/x/tree.bin" || { echo "mismatch: ${names[$i]}" >&2; exit 1; } ;;
        *) diff -r "$work/tree" "$work/x" >/dev/null || { echo "mismatch: ${names[$i]}" >&2; exit 1; } ;;
      esac
    fi
    echo "  run $run: ${names[$i]} done" >&2
  done
done

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
field() { awk -v i="$1" -v p="$2" -v f="$3" '$1 == i && $2 == p {print $f}' "$results" | median; }

echo
echo "$label: $files files, $bytes bytes; $cores processors; median of $runs interleaved runs"
printf '| %-22s | %5s | %8s | %8s | %8s | %8s | %8s | %8s | %7s | %7s |\n' tool ratio \
  "pack s" "MB/s" "MB/s cpu" "extr. s" "MB/s" "MB/s cpu" "pack MB" "extr MB"
printf '|%s|\n' "------------------------|------:|---------:|---------:|---------:|---------:|---------:|---------:|--------:|--------:"
for i in "${!names[@]}"; do
  size=$(field "$i" size 3)
  pw=$(field "$i" pack 3); pc=$(field "$i" pack 4); pm=$(field "$i" pack 5)
  ew=$(field "$i" extract 3); ec=$(field "$i" extract 4); em=$(field "$i" extract 5)
  awk -v n="${names[$i]}" -v b="$bytes" -v s="$size" -v pw="$pw" -v pc="$pc" -v pm="$pm" \
    -v ew="$ew" -v ec="$ec" -v em="$em" 'function r(t) {return t > 0 ? b / 1e6 / t : 0}
    BEGIN {printf "| %-22s | %5.2f | %8.2f | %8.1f | %8.1f | %8.2f | %8.1f | %8.1f | %7.1f | %7.1f |\n",
      n, b / s, pw, r(pw), r(pc), ew, r(ew), r(ec), pm / 1024, em / 1024}'
done
for s in ${skipped[@]+"${skipped[@]}"}; do echo "skipped: $s"; done
[ "$keep" = 1 ] || rm -rf "$work/tree" "$work/x" "$work/out" "$work/stream"
