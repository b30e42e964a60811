#!/bin/sh
# Runs the built program ($1) on the bundled sample, tools/sample: packs it
# with compression, extracts the archive into a fresh directory under build/
# and compares the result with the original. The output between the steps is
# the program's own.
set -eu
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
sample=$root/tools/sample
work=$root/build/sample-run
rm -rf "$work"
mkdir -p "$work/extracted"

echo "== Packing $sample (with subdirectories, compressed) into build/sample-run/sample.arc"
(cd "$sample" && "$program" /d /zelka '*' "$work/sample.arc")
echo "   $(find "$sample" -type f | wc -l) files, $(find "$sample" -type f -exec cat {} + | wc -c) bytes -> archive of $(wc -c < "$work/sample.arc") bytes"
echo
echo "== Extracting build/sample-run/sample.arc into build/sample-run/extracted"
"$program" /x "$work/sample.arc" "$work/extracted"
echo
echo "== Comparing the extracted tree with the sample (diff -r)"
diff -r "$sample" "$work/extracted"
echo "   identical"
