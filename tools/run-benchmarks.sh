#!/bin/sh
# Runs every benchmark program of a build directory in turn; each prints its
# own table of figures.
set -eu
build="$1"
for bench in "$build"/bench/*/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
