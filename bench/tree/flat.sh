#!/bin/bash
# The per-file cost of small files: packs and extracts 10,000 and then
# 100,000 text files of 100 to 600 bytes in one directory with tessarc on
# one thread and on every processor, with zip and unzip on the same files
# and, with --compare, with the tessarc of another build, interleaved run by
# run. Prints the median wall and processor time of each, the wall time per
# file in microseconds, and the ratio of the two counts (a program that is
# linear in the number of files gives ratios near 10).
#
#   bench/tree/flat.sh [--build build/release] [--runs 5] [--compare OTHER_BUILD]...
#                      [--cpus LIST] [--counts "10000 100000"]
#
# Each --compare adds rows for the tessarc of another build ("compared 1"
# for the first, and so on). --cpus runs everything on those processors
# only (a list as taskset takes it), so that "every processor" is that
# many; --counts sets the file counts.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/release
runs=5
compare=()
counts="10000 100000"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --compare) compare+=("$(cd "$2" && pwd)"); shift 2 ;;
    --counts) counts=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2
            exec taskset -c "$cpus" "$0" --build "$build" --runs "$runs" --counts "$counts" \
              $(for c in "${compare[@]}"; do printf -- '--compare %q ' "$c"; done) "$@" ;;
    *) echo "usage: $0 [--build DIR] [--runs N] [--compare DIR] [--cpus LIST] [--counts LIST]" >&2
       exit 2 ;;
  esac
done
tessarc=$build/app/tessarc
[ -x "$tessarc" ] || { echo "build tessarc first (make build)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (Debian package time)" >&2; exit 1; }
for c in "${compare[@]}"; do
  [ -x "$c/app/tessarc" ] || { echo "no tessarc in $c" >&2; exit 1; }
done

work=$build/bench-flat
rm -rf "$work"
mkdir -p "$work"
# File i holds numbered lines of words, cut to a length drawn between 100
# and 600 bytes (the same files on every run).
make_files() {
  mkdir "$work/d$1"
  awk -v n="$1" -v d="$work/d$1" 'BEGIN {
    srand(7)
    for (i = 0; i < n; i++) {
      f = sprintf("%s/file%06d.txt", d, i)
      size = 100 + int(rand() * 501)
      s = ""
      while (length(s) < size) s = s "line " i " word" int(rand() * 1000) "\n"
      printf "%s", substr(s, 1, size) > f
      close(f)
    }}'
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

cores=$(nproc)
threads="1"
[ "$cores" -gt 1 ] && threads="1 $cores"
# Tools: name, pack command, extract command. Commands run in bash in the
# directory of the files, with $O (archive) and $X (empty target directory).
names=()
packs=()
extracts=()
add() { names+=("$1"); packs+=("$2"); extracts+=("$3"); }
for t in $threads; do
  add "tessarc /j $t" "'$tessarc' /zelka /j $t '*' \$O" "'$tessarc' /x /j $t \$O \$X"
done
for k in "${!compare[@]}"; do
  other=${compare[$k]}/app/tessarc
  echo "compared $((k + 1)): $other" >&2
  for t in $threads; do
    add "compared $((k + 1)) /j $t" "'$other' /zelka /j $t '*' \$O" "'$other' /x /j $t \$O \$X"
  done
done
if command -v zip >/dev/null && command -v unzip >/dev/null; then
  add "zip -9 / unzip" "zip -q -9 -r \$O.zip . && mv \$O.zip \$O" "unzip -q \$O -d \$X"
else
  echo "zip and unzip are not installed (Debian packages zip, unzip): no rows for them" >&2
fi

results=$work/results.txt
: >"$results"
# measure <count> <tool index> <phase> <command>: appends "count index phase wall cpu".
measure() {
  if ! (cd "$work/d$1" && O=$work/a.arc X=$work/x /usr/bin/time -f '%e %U %S' -o "$work/t" \
      bash -c "$4" >/dev/null 2>"$work/stderr"); then
    echo "failed: ${names[$2]} $3" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  awk -v n="$1" -v i="$2" -v p="$3" 'END {print n, i, p, $1, $2 + $3}' "$work/t" >>"$results"
}

for n in $counts; do
  make_files "$n"
  for run in $(seq "$runs"); do
    for i in "${!names[@]}"; do
      rm -rf "$work/a.arc" "$work/x"
      mkdir "$work/x"
      measure "$n" "$i" pack "${packs[$i]}"
      measure "$n" "$i" extract "${extracts[$i]}"
      if [ "$run" = 1 ]; then
        diff -r "$work/d$n" "$work/x" >/dev/null || { echo "mismatch: ${names[$i]}, $n files" >&2; exit 1; }
      fi
    done
    echo "  $n files, run $run done" >&2
  done
  rm -rf "$work/d$n" "$work/x"
done

field() { awk -v n="$1" -v i="$2" -v p="$3" -v f="$4" '$1 == n && $2 == i && $3 == p {print $f}' "$results" | median; }
echo "Small files (100 to 600 bytes) in one directory; $cores processors; median of $runs interleaved runs"
header="| tool | phase |"
rule="|---|---|"
for n in $counts; do
  header="$header $n files s | cpu s | µs/file |"
  rule="$rule---:|---:|---:|"
done
set -- $counts
[ $# -eq 2 ] && { header="$header ratio |"; rule="$rule---:|"; }
echo "$header"
echo "$rule"
for i in "${!names[@]}"; do
  for phase in pack extract; do
    line="| ${names[$i]} | $phase |"
    first=
    last=
    for n in $counts; do
      w=$(field "$n" "$i" "$phase" 4)
      c=$(field "$n" "$i" "$phase" 5)
      line="$line $(awk -v w="$w" -v c="$c" -v n="$n" 'BEGIN {printf "%.3f | %.3f | %.1f |", w, c, w * 1e6 / n}')"
      [ -z "$first" ] && first=$w
      last=$w
    done
    [ $# -eq 2 ] && line="$line $(awk -v a="$first" -v b="$last" 'BEGIN {printf "%.1f |", a > 0 ? b / a : 0}')"
    echo "$line"
  done
done
rm -rf "$work"
