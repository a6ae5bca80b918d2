#!/usr/bin/env bash
# programs_under_wine.sh NATIVE_BIN
# The Windows programs' own output under Wine against the native programs':
# the usage text of each help switch byte for byte, and the report for an
# absent COM9 (68, "Device unavailable") with the same bytes but for the
# failure location, and chprg-check's report of the example channel file. Exits 77 (skipped) where Wine may not start.
#
# Wine runs only inside scripts/masked-run --wine: a private mount namespace
# (unshare -m) in which every /dev/ttyS* is covered by /dev/null; masked-run
# --check verifies that before any Wine process starts.
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
wine_run=$here/../../scripts/wine-run
native=$1
"$here/../../scripts/masked-run" --check 2>/dev/null || exit 77

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
export CHPRG_COM2='C:\nonexistent\chprg-test-COM2'

for program in chprg1 chprg2 chprg3; do
  for switch in /h /H -h /? -?; do
    CHPRG_COM1=/nonexistent/COM1 "$native/$program" "$switch" </dev/null >native.out
    CHPRG_COM1=COM9 "$wine_run" "$program" "$switch" </dev/null >windows.out
    cmp -s native.out windows.out || fail "$program $switch: usage bytes differ"
  done
done
[ -s windows.out ] || fail "no usage text at all"

# --help: the native text with Windows' default ports, without the emulator
# and the manual page, which do not come with the Windows programs.
for program in chprg1 chprg2 chprg3; do
  "$native/$program" --help </dev/null |
    sed -e 's|(default /dev/ttyS0 and /dev/ttyS1)|(default COM1 and COM2)|' \
      -e '/^  chprg-radio /d' -e '/^The manual page: /d' >native.out
  "$wine_run" "$program" --help </dev/null >windows.out
  cmp -s native.out windows.out || fail "$program --help: not the native text for Windows: $(diff native.out windows.out | head -4)"
  ! grep -q '/dev/' windows.out || fail "$program --help names a /dev/ path"
done

# The hints name paths as Windows users write them.
mkdir nodir-here
hint=$(cd nodir-here && CHPRG_VERBOSE=1 CHPRG_TRACE='C:\nodir\t.txt' CHPRG_COM1=COM9 \
  "$wine_run" chprg1 NOFILE.FRQ </dev/null 2>&1 >/dev/null | tr -d '\r')
grep -qF "$(tr / '\\' <<<"Z:$folder/nodir-here")" <<<"$hint" || fail "the missing file's folder is not named as on Windows: $hint"
grep -qF 'C:\nodir\t.txt' <<<"$hint" || fail "the trace's path is not named as on Windows: $hint"
! grep -q '/Z:/\|/nodir/' <<<"$hint" || fail "a hint names a POSIX-shaped path: $hint"
hint=$(CHPRG_VERBOSE=1 CHPRG_COM1=COM9 "$wine_run" chprg1 'Q:NAME.FRQ' </dev/null 2>&1 >/dev/null | tr -d '\r')
grep -qF 'names a drive that this computer does not have' <<<"$hint" || fail "a missing drive: $hint"

printf '435.125 435.225\r\n' >CHANNELS.FRQ
CHPRG_COM1=COM9 "$wine_run" chprg1 CHANNELS.FRQ 1 </dev/null >windows.out
CHPRG_COM1=/nonexistent/COM1 "$native/chprg1" CHANNELS.FRQ 1 </dev/null >native.out
location='s/at address [0-9A-F]\{4\}:[0-9A-F]\{4\}/at address XXXX:XXXX/'
grep -q $'^Device unavailable in module CHPRG1   at address [0-9A-F]\\{4\\}:[0-9A-F]\\{4\\}\r$' windows.out ||
  fail "COM9 absent: $(od -c windows.out | head -3)"
cmp -s <(sed "$location" native.out) <(sed "$location" windows.out) ||
  fail "COM9 absent: the report differs from the native one"
[ ! -e YAESU.LOG ] || fail "COM9 absent: YAESU.LOG was written"

# The checker: the same report of the example channel file, byte for byte.
cp "$here/../../examples/QDT4261.FRQ" .
"$native/chprg-check" QDT4261.FRQ >native.out
native_status=$?
"$wine_run" chprg-check QDT4261.FRQ </dev/null >windows.out
windows_status=$?
# Its lines end with CR LF on Windows, as the programs' do.
cmp -s native.out <(tr -d '\r' <windows.out) || fail "chprg-check: the report differs from the native one"
[ "$(grep -c $'\r$' windows.out)" = "$(wc -l <windows.out)" ] || fail "chprg-check: lines without CR LF"
[ "$native_status" = "$windows_status" ] || fail "chprg-check: exit status $windows_status, native $native_status"

echo "usage texts, the report for an absent COM9, chprg-check's report: $([ $failures = 0 ] && echo same as native || echo $failures failures)"
[ $failures = 0 ]
