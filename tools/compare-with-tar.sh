#!/bin/bash
# Restores one tree twice, once through tar --xattrs --acls -S and once
# through tessarc, and compares what came back entry by entry: kind, mode,
# owner, link count, size, allocated blocks, device number, time, content,
# link target, hard-link group, extended attributes and access control
# lists. Prints the differences and exits 1 when there are any.
#
#   tools/compare-with-tar.sh [tree]
#
# Without a tree it makes one (owners, attributes, ACLs, hard links in one
# folder and across folders, a sparse file with holes at its start, middle
# and end, a FIFO and, as root, a device). Run it as root to compare owners
# and devices too. TESSARC names the program (default: the release build).
set -euo pipefail
cd "$(dirname "$0")/.."
tessarc=$(realpath "${TESSARC:-build/release/app/tessarc}")
for tool in tar getfattr setfacl stat sha256sum; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/install-deps.sh)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_tree() {
  local t=$1
  mkdir -p "$t/d1" "$t/d2"
  echo owned > "$t/owned.txt"
  seq 1 20000 > "$t/d1/f"
  ln "$t/d1/f" "$t/d1/g"
  ln "$t/d1/f" "$t/d2/h"
  truncate -s 3M "$t/sparse"
  printf 'start of data' | dd of="$t/sparse" bs=4096 seek=256 conv=notrunc status=none
  printf 'more data' | dd of="$t/sparse" bs=4096 seek=512 conv=notrunc status=none
  head -c 100000 /dev/urandom > "$t/random.bin"
  mkfifo "$t/fifo"
  ln -s d1/f "$t/link"
  setfattr -n user.comment -v kept "$t/owned.txt"
  setfattr -n user.comment -v "a folder" "$t/d2"
  setfacl -m u:1234:rw- "$t/owned.txt"
  setfacl -d -m g:5678:r-x "$t/d2"
  if [ "$(id -u)" -eq 0 ]; then
    chown 1234:5678 "$t/owned.txt"
    chown -h 1234:5678 "$t/link"
    mknod "$t/null" c 1 3
  fi
  touch -h -d '2001-02-03 04:05:06.789' "$t"/* "$t"/d1/* "$t"/d2/*
}

src=${1:-}
if [ -z "$src" ]; then
  src=$work/src
  mkdir "$src"
  make_tree "$src"
fi
src=$(realpath "$src")

mkdir "$work/by-tar" "$work/by-tessarc"
(cd "$src" && tar --xattrs --xattrs-include='*' --acls -S -cf "$work/tree.tar" .)
tar --xattrs --xattrs-include='*' --acls -S -xpf "$work/tree.tar" -C "$work/by-tar"
(cd "$src" && "$tessarc" /d '*' "$work/tree.arc" >"$work/pack.log" 2>&1) ||
  { cat "$work/pack.log"; echo "tessarc could not pack the tree" >&2; }
"$tessarc" /x "$work/tree.arc" "$work/by-tessarc" >"$work/extract.log" 2>&1 ||
  { cat "$work/extract.log"; echo "tessarc could not extract the tree" >&2; }

# One block of lines per entry, in name order.
describe() (
  cd "$1"
  # The first name of each inode stands for its hard-link group.
  declare -A group
  while read -r inode path; do
    [ -n "${group[$inode]:-}" ] || group[$inode]=$path
  done < <(find . -mindepth 1 -printf '%i %p\n' | LC_ALL=C sort -k2)
  find . -mindepth 1 -printf '%i %p\n' | LC_ALL=C sort -k2 | while read -r inode path; do
    echo "== $path"
    stat -c 'kind=%F mode=%a owner=%u:%g links=%h' -- "$path"
    if [ ! -d "$path" ]; then
      stat -c 'size=%s blocks=%b device=%t:%T' -- "$path"
      [ -L "$path" ] || stat -c 'time=%y' -- "$path"
      echo "group=${group[$inode]}"
    fi
    if [ -L "$path" ]; then
      echo "target=$(readlink -- "$path")"
    elif [ -f "$path" ]; then
      sha256sum < "$path"
    fi
    [ -L "$path" ] || getfattr -h -d -m - -e hex -- "$path" 2>/dev/null | grep -v '^#' || true
  done
)

describe "$work/by-tar" > "$work/by-tar.txt"
describe "$work/by-tessarc" > "$work/by-tessarc.txt"
if diff -u "$work/by-tar.txt" "$work/by-tessarc.txt"; then
  echo "The same: $(grep -c '^== ' "$work/by-tar.txt") entries restored alike by tar and tessarc."
else
  echo "tar and tessarc restored the tree differently (tar: -, tessarc: +)." >&2
  exit 1
fi
