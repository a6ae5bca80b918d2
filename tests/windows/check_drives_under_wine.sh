#!/usr/bin/env bash
# check_drives_under_wine.sh NATIVE_BIN
# chprg-check.exe names a channel file on the host's real drives as
# chprg1.exe does: a table of typed names, each from a current folder on C:
# or on Z: (Wine's drive for the Unix root), with another drive's current
# folder set where a row needs one. Every row is judged against what
# chprg1.exe does with the same name (its run-time error, or reading the
# file and going on to the port, which leads nowhere); a name that reaches
# the example file gives the native checker's report of it, line for line.
# Exits 77 (skipped) where Wine may not start.
#
# Wine runs only inside scripts/masked-run --wine: a private mount namespace
# (unshare -m) in which every /dev/ttyS* is covered by /dev/null; masked-run
# --check verifies that before any Wine process starts.
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
wine_run=$here/../../scripts/wine-run
native=$1
"$here/../../scripts/masked-run" --check 2>/dev/null || exit 77
: "${WINEPREFIX:?}" "${CHPRG_WINDOWS_BIN:?}"
bin="Z:$(tr / '\\' <<<"$CHPRG_WINDOWS_BIN")"
export CHPRG_COM1='C:\nonexistent\chprg-test-COM1' CHPRG_COM2='C:\nonexistent\chprg-test-COM2'

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# An eight-letter folder under /tmp (Z:\TMP\...) and one on C:, each with
# the example channel file; ONLYZ.FRQ is in the first alone.
z_folder=$(mktemp -d /tmp/chkXXXXX)
c_name=CHK$$
c_name=${c_name:0:8}
c_folder=$WINEPREFIX/drive_c/$c_name
trap 'rm -rf "$z_folder" "$c_folder"' EXIT
mkdir -p "$c_folder"
cp "$here/../../examples/QDT4261.FRQ" "$z_folder/"
cp "$here/../../examples/QDT4261.FRQ" "$c_folder/"
cp "$here/../../examples/QDT4261.FRQ" "$z_folder/ONLYZ.FRQ"
z_dos="Z:\\TMP\\$(basename "$z_folder")"
z_win="Z:$(tr / '\\' <<<"$z_folder")"
c_win="C:\\$c_name"

"$native/chprg-check" "$z_folder/QDT4261.FRQ" | sed "s|^$z_folder/QDT4261.FRQ|NAME|" >"$z_folder/native.out"

# Runs a program of the build in cmd: first the folders to go to (the last
# one is the current folder), then the program with the typed name.
in_folders() {
  local folders=$1 program=$2 name=$3 line=""
  for folder in $folders; do line="$line cd /d $folder &"; done
  "$wine_run" cmd.exe /c "$line $bin\\$program.exe $name" </dev/null 2>/dev/null
}

# The run-time error the program stops with; "read" when it read the file
# and stopped at the port.
program_outcome() {
  local report
  report=$(in_folders "$1" chprg1 "$2" | tr -d '\r' | grep -m1 ' in module ')
  # Now and then a program under Wine ends without its output reaching the
  # pipe: once more, then it counts.
  [ -n "$report" ] || report=$(in_folders "$1" chprg1 "$2" | tr -d '\r' | grep -m1 ' in module ')
  case "$report" in
    "Device unavailable in module CHPRG1"*) echo read-or-68 ;;
    "File not found in module"*) echo 53 ;;
    "Path not found in module"*) echo 76 ;;
    *) echo "?$report" ;;
  esac
}

# folders | typed name | the checker's verdict: "channels" or the error number
rows=(
  "$c_win|C:QDT4261.FRQ|channels"
  "$c_win|QDT4261.FRQ|channels"
  "$c_win|$z_dos\\QDT4261.FRQ|channels"
  "$c_win|$(tr 'A-Z' 'a-z' <<<"$z_dos")\\qdt4261.frq|channels"
  "$z_win $c_win|Z:QDT4261.FRQ|channels"
  "$z_win|QDT4261.FRQ|channels"
  "$z_win|C:ONLYZ.FRQ|53"
  "$c_win|ONLYZ.FRQ|53"
  "$z_win|NOFILE.FRQ|53"
  "$c_win|$z_dos\\NODIR\\QDT4261.FRQ|76"
  "$c_win|Q:\\QDT4261.FRQ|76"
  "$c_win|Q:QDT4261.FRQ|68"
)
for row in "${rows[@]}"; do
  IFS='|' read -r folders name expected <<<"$row"
  what="from $folders, $name"
  report=$(in_folders "$folders" chprg-check "$name")
  [ -z "$report" ] || [ "$(tr -cd '\n' <<<"$report" | wc -c)" = "$(grep -c $'\r$' <<<"$report")" ] ||
    fail "$what: the report's lines do not end with CR LF"
  report=$(tr -d '\r' <<<"$report")
  programs=$(program_outcome "$folders" "$name")
  if [ "$expected" = channels ]; then
    [ "$programs" = read-or-68 ] || fail "$what: chprg1.exe did not read it: $programs"
    diff <(sed "s|^$(sed 's/[\\.]/\\&/g' <<<"$name")|NAME|" <<<"$report") "$z_folder/native.out" >/dev/null ||
      fail "$what: not the native checker's report: $(head -2 <<<"$report")"
    continue
  fi
  got=$(sed -n 's/.*the programs stop with run-time error \([0-9]*\).*/\1/p' <<<"$report" | head -1)
  [ "$got" = "$expected" ] || fail "$what: the checker says '$(head -1 <<<"$report")', expected $expected"
  case "$programs" in
    "$expected" | read-or-68) [ "$programs" = "$expected" ] || [ "$expected" = 68 ] ||
      fail "$what: chprg1.exe read the file, the checker says $got" ;;
    *) fail "$what: chprg1.exe says $programs, the checker $got" ;;
  esac
done

# A missing file is named on its own drive, as the user writes it.
report=$(in_folders "$z_win" chprg-check NOFILE.FRQ | tr -d '\r')
grep -qF "there is no file $z_win\\NOFILE.FRQ" <<<"$report" ||
  fail "NOFILE.FRQ on Z: is named '$(sed -n 's/.*there is no file //p' <<<"$report" | head -1)'"

echo "chprg-check on the drives: ${#rows[@]} names, $([ $failures = 0 ] && echo as the programs name them || echo $failures failures)"
[ $failures = 0 ]
