#!/bin/sh
# Runs every libFuzzer target of a fuzz build for a short time from its seed
# corpus and fails on the first crash, sanitizer report, leak or hang.
# Usage: fuzz-smoke.sh <fuzz build directory> [seconds per target]
# New inputs go to <build>/fuzz-smoke/<target>/corpus (the seeds in the
# source tree are only read); an input that failed is kept next to it, with
# the target's whole output in <target>.log.
set -eu
build="$1"
seconds="${2:-25}"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
testdata="$source_dir/tests/testdata"
out="$build/fuzz-smoke"

# target (under <build>/fuzz), its seeds (under tests/testdata), extra flags.
# The archive reader's inputs need room for deep trees (README, Fuzzing).
targets="
archive/zelka_archive_fuzz       archive/seeds              -max_len=131072
container/ovc_file_fuzz          container/seeds
codec/zelka_decode_fuzz          codec/seeds/zelka_decode
codec/zelka2_decode_fuzz         codec/seeds/zelka2_decode
codec/bshf_decode_fuzz           codec/seeds/bshf_decode
description/description_fuzz     description/seeds
"

# A target the table does not name would silently go unfuzzed.
listed="$(echo "$targets" | awk 'NF { print $1 }')"
for program in $(cd "$build/fuzz" && find . -type f -name '*_fuzz' -perm -u+x | sed 's|^\./||' | sort); do
  echo "$listed" | grep -qx "$program" || {
    echo "fuzz-smoke: $program is not in tools/fuzz-smoke.sh's table" >&2
    exit 1
  }
done

rm -rf "$out"
mkdir -p "$out"
echo "$targets" | while read -r program seeds flags; do
  [ -n "$program" ] || continue
  name="$(basename "$program")"
  if [ ! -x "$build/fuzz/$program" ]; then
    echo "fuzz-smoke: $build/fuzz/$program was not built" >&2
    exit 1
  fi
  if [ -z "$(ls -A "$testdata/$seeds" 2>/dev/null)" ]; then
    echo "fuzz-smoke: no seeds in tests/testdata/$seeds" >&2
    exit 1
  fi
  mkdir -p "$out/$name/corpus"
  printf '%-22s %ss from tests/testdata/%s ... ' "$name" "$seconds" "$seeds"
  # -timeout: an input that runs for longer than this counts as a hang.
  # shellcheck disable=SC2086 # flags is a list of options
  if "$build/fuzz/$program" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$out/$name/" $flags "$out/$name/corpus" "$testdata/$seeds" \
    >"$out/$name.log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log")"
    echo "ok, ${runs:-?} runs"
  else
    echo "FAILED"
    tail -n 60 "$out/$name.log" >&2
    echo "fuzz-smoke: $name failed; its output is in $out/$name.log" >&2
    exit 1
  fi
done
