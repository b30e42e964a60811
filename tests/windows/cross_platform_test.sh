#!/bin/sh
# End-to-end across the two systems: archives that this system's build (the
# native program) writes extract identically with the Windows build under
# Wine, and the other way round; both builds write the same bytes for the
# same tree. Also what only the Windows build does: its console output (code
# page 932 bytes with CR LF when redirected, the console's own text on a
# console), its arguments (read from the wide command line), and its refusal
# to extract a name that would not land as a plain file in the target
# directory (a device such as CON, or a name the system would alter).
#
#   cross_platform_test.sh NATIVE-TESSARC WINDOWS-TESSARC WINE-RUN
#
# Prints one line per check and "N passed, N failed"; exits 1 on a failure.
set -u
native="$1"
windows="$2"
wine_run="$3"
for program in "$native" "$windows"; do
  if [ ! -x "$program" ]; then
    echo "missing program: $program (make windows builds the native release too)"
    exit 1
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tessarc-cross.XXXXXX")"
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local description="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok:   $description"
  else
    failed=$((failed + 1))
    echo "FAIL: $description"
  fi
}

# linux DIR OUT ARGUMENT... and win DIR OUT ARGUMENT... run the native or
# the Windows program in DIR, with a 60 s bound; standard output goes to OUT.
run_in() {
  local cwd="$1" out="$2"
  shift 2
  (cd "$cwd" && timeout 60 "$@" >"$out" 2>"$out.err" </dev/null)
}
linux() {
  local cwd="$1" out="$2"
  shift 2
  run_in "$cwd" "$out" "$native" "$@"
}
win() {
  local cwd="$1" out="$2"
  shift 2
  run_in "$cwd" "$out" "$wine_run" "$windows" "$@"
}

# --- a tree with the sizes where buffers turn over, nesting, Japanese names
# (ソ and 表 have the trail byte 0x5C) and an empty file.
tree="$work/tree"
mkdir -p "$tree/sub/deeper" "$tree/日本語"
printf 'plain text\n' >"$tree/plain.txt"
: >"$tree/empty.bin"
for size in 16383 16384 16385 70000; do
  head -c "$size" /dev/urandom >"$tree/random$size.bin"
done
seq 1 20000 >"$tree/sub/numbers.txt"
printf 'so\n' >"$tree/ソ.txt"
printf 'hyou\n' >"$tree/日本語/表.txt"
printf 'Mixed\n' >"$tree/Mixed Case.TXT"
printf 'deep\n' >"$tree/sub/deeper/x.dat"

archives_agree() {  # archives_agree NAME OPTION...
  local name="$1" password="" dir
  shift
  case "$*" in *"/pass "*) password="/pass secret" ;; esac
  dir="$work/$name"
  mkdir -p "$dir/from-linux" "$dir/from-windows"
  # Without the extension block, whose modes and times each system reports
  # its own way, the two archives are the same bytes.
  # shellcheck disable=SC2086  # the options are words
  linux "$tree" "$dir/pack-linux.out" /d /plain "$@" '*.*' "$dir/linux.arc" &&
    win "$tree" "$dir/pack-windows.out" /d /plain "$@" '*.*' "$dir/windows.arc" || return 1
  cmp -s "$dir/linux.arc" "$dir/windows.arc" || { echo "  the archives differ"; return 1; }
  # shellcheck disable=SC2086
  win "$dir" "$dir/x-windows.out" /x $password linux.arc from-linux &&
    linux "$dir" "$dir/x-linux.out" /x $password windows.arc from-windows || return 1
  diff -r "$tree" "$dir/from-linux" && diff -r "$tree" "$dir/from-windows"
}

check "compressed archives cross both ways" archives_agree zelka

block_archive_crosses() {  # an archive with the extension block extracts on the other system
  local dir="$work/block"
  mkdir -p "$dir/from-linux"
  linux "$tree" "$dir/pack.out" /d '*.*' "$dir/linux.arc" &&
    win "$dir" "$dir/x.out" /x linux.arc from-linux &&
    diff -r "$tree" "$dir/from-linux"
}
check "an archive with the extension block extracts on Windows" block_archive_crosses
check "raw archives cross both ways" archives_agree raw /raw
check "enciphered archives cross both ways" archives_agree bshf /bshf /pass secret
check "compressed, enciphered archives cross both ways" archives_agree zelka_bshf /zelka_bshf /pass secret

# Passwords drawn by the Windows build (the system's secure random source)
# reach the Linux build through the list file, which only its owner may read.
generated_passwords_cross() {
  local dir="$work/generated"
  mkdir -p "$dir/from-windows"
  win "$tree" "$dir/pack.out" /d /zelka_bshf /gp /l "$dir/list.xml" '*.*' "$dir/gp.arc" &&
    linux "$dir" "$dir/extract.out" /x /l list.xml gp.arc from-windows || return 1
  diff -r "$tree" "$dir/from-windows" || return 1
  case "$(stat -c %a "$dir/list.xml")" in
    *0) ;;
    *) echo "  the list file is open to others"; return 1 ;;
  esac
  # A wrong password would fail the checksum: the passwords differ per file.
  [ "$(grep -c 'password=' "$dir/list.xml")" -gt 1 ]
}
check "generated passwords cross through the list file" generated_passwords_cross

# --- names that would not land as a plain file of the target directory on
# Windows: packed on Linux, where they are ordinary names; the Windows build
# refuses them, writes nothing, and never sends the data to a device.
refuses_device_name() {  # refuses_device_name NAME
  local dir="$work/device/$1"
  mkdir -p "$dir/source" "$dir/target"
  printf 'DEVICE-DATA\n' >"$dir/source/$1"
  linux "$dir/source" "$dir/pack.out" '*' "$dir/name.arc" || return 1
  if win "$dir" "$dir/extract.out" /x name.arc target; then
    echo "  extraction of '$1' succeeded"
    return 1
  fi
  ! grep -q DEVICE-DATA "$dir/extract.out" && [ -z "$(ls -A "$dir/target")" ]
}
for name in CON con.txt NUL nul.tar.gz AUX PRN COM1 com9.log LPT1 'conin$' 'a.' 'b '; do
  check "extraction refuses '$name'" refuses_device_name "$name"
done

# Names that only resemble a device are ordinary files.
extracts_plain_name() {
  local dir="$work/plain/$1"
  mkdir -p "$dir/source" "$dir/target"
  printf 'data\n' >"$dir/source/$1"
  linux "$dir/source" "$dir/pack.out" '*' "$dir/name.arc" &&
    win "$dir" "$dir/extract.out" /x name.arc target && cmp -s "$dir/source/$1" "$dir/target/$1"
}
for name in CONSOLE.txt com10 nulx LPT 'a.b'; do
  check "extraction keeps '$name'" extracts_plain_name "$name"
done

# --- console output and arguments of the Windows build. Under the emulator
# the user's interface language is English, and so are the messages: the
# native build is run in an English locale to match.
expected_usage="$work/usage.expected"
LC_ALL=C.UTF-8 "$native" '/?' | iconv -f UTF-8 -t CP932 | sed 's/$/\r/' >"$expected_usage"
redirected_output_is_code_page_with_crlf() {
  win "$work" "$work/usage.out" '/?' && cmp "$expected_usage" "$work/usage.out"
}
check "redirected output is code page 932 with CR LF" redirected_output_is_code_page_with_crlf

# On a terminal Wine gives the program a console: the text arrives through
# WriteConsoleW and leaves in the terminal's UTF-8.
console_output_is_the_consoles_text() {
  (cd "$work" && LC_ALL=C.UTF-8 timeout 60 script -qec "'$wine_run' '$windows' /?" /dev/null \
    </dev/null >"$work/console.out" 2>&1) || return 1
  grep -q 'tessarc archiver version 1.0b' "$work/console.out" &&
    grep -q 'Usage : tessarc' "$work/console.out"
}
if command -v script >/dev/null 2>&1; then
  check "console output is the console's own text" console_output_is_the_consoles_text
fi

message_for() {  # the start of the program's message, as it prints it redirected
  printf '%s' "$1" | iconv -f UTF-8 -t CP932
}
arguments_come_from_the_wide_command_line() {
  # Japanese that code page 932 holds passes the argument check and comes
  # back in the message about it, as code page 932 on standard error...
  win "$work" "$work/arg-ok.out" /x 'テスト.arc' target
  [ $? -eq 2 ] || return 1
  message_for 'Cannot open the file テスト.arc (' >"$work/arg-ok.expected"
  head -c "$(wc -c <"$work/arg-ok.expected")" "$work/arg-ok.out.err" | cmp -s - "$work/arg-ok.expected" ||
    { echo "  テスト.arc was not taken"; return 1; }
  # ...a password that it cannot hold is refused, never replaced.
  win "$work" "$work/arg-bad.out" '/pass' 'x😀' a b
  [ $? -eq 2 ] || return 1
  printf 'The password of /pass holds a character that Shift_JIS cannot represent (the cipher takes Shift_JIS bytes).\r\n' >"$work/arg-bad.expected"
  cmp -s "$work/arg-bad.out.err" "$work/arg-bad.expected"
}
check "arguments come from the wide command line" arguments_come_from_the_wide_command_line

# Names that code page 932 lacks come through the wide interfaces exactly:
# an archive, a target folder and a selector with an emoji and an accent.
names_outside_the_code_page_come_through() {
  local dir="$work/wide"
  mkdir -p "$dir/in"
  printf 'coffee\n' >"$dir/in/café.txt"
  printf 'other\n' >"$dir/in/other.txt"
  (cd "$dir/in" && "$native" '*.txt' '../x😀.arc' >/dev/null) || return 1
  win "$dir" "$dir/x.out" /x 'x😀.arc' 'dé' 'café.txt' || return 1
  [ "$(cat "$dir/dé/café.txt")" = coffee ] && [ ! -e "$dir/dé/other.txt" ]
}
check "names outside the code page come through the wide interfaces" names_outside_the_code_page_come_through

# The pattern reaches the program as written (no wildcard expansion by the
# C library) and matches without regard to case.
pattern_matches_without_case() {
  local dir="$work/case"
  mkdir -p "$dir/target"
  win "$tree" "$dir/pack.out" '*.txt' "$dir/case.arc" &&
    win "$dir" "$dir/extract.out" /x case.arc target || return 1
  [ "$(cd "$dir/target" && ls | sort | tr '\n' '|')" = "Mixed Case.TXT|plain.txt|ソ.txt|" ]
}
check "the pattern matches without regard to case" pattern_matches_without_case

# --- sealed files: this Windows build has no sealing. It refuses to pack
# them, naming the types, and extracts the other files of a native archive
# that holds one.
sealing_is_refused_by_name() {
  local dir="$work/seal-refused"
  mkdir -p "$dir"
  ! win "$tree" "$dir/pack.out" /seal /pass secret '*.txt' "$dir/s.arc" &&
    grep -q '/seal, /zelka_seal, /zelka2_seal' "$dir/pack.out.err" && [ ! -e "$dir/s.arc" ]
}
check "packing sealed files is refused as not available" sealing_is_refused_by_name

sealed_entry_is_refused_the_rest_extracts() {
  local dir="$work/seal-mixed"
  mkdir -p "$dir/target"
  printf '<file name="%s" encoding="zelka_code"/>\n<file name="%s" encoding="zelka_seal" password="pw"/>\n' \
    "$tree/plain.txt" "$tree/sub/numbers.txt" >"$dir/list.xml"
  linux "$dir" "$dir/pack.out" /l list.xml mixed.arc || return 1
  ! win "$dir" "$dir/extract.out" /x /pass pw mixed.arc target &&
    grep -q 'numbers.txt' "$dir/extract.out.err" &&
    cmp -s "$tree/plain.txt" "$dir/target/plain.txt" && [ ! -e "$dir/target/numbers.txt" ]
}
check "a sealed entry is refused and the rest extracts" sealed_entry_is_refused_the_rest_extracts

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
