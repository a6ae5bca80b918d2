#!/usr/bin/env bash
# installer_under_wine.sh SETUP.EXE BUILD_DIR
# The installer in a scratch Wine prefix of its own (BUILD_DIR/installer-prefix,
# made fresh and removed at the end): a silent install into C:\chprg-test with
# a user's PATH longer than an installer's 1024-character strings; the files,
# each program's --version, the Start menu links, the uninstall entry and the
# PATH entry; the command prompt's first line; then the silent uninstall,
# after which none of them is left and PATH is as it was, byte for byte.
# winemenubuilder is off, so that the shortcuts write nothing into the
# host's home. Exits 77 (skipped) where Wine may not start.
#
# Wine runs only inside scripts/masked-run --wine: a private mount namespace
# (unshare -m) in which every /dev/ttyS* is covered by /dev/null; masked-run
# --check verifies that before any Wine process starts.
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
scripts=$here/../../scripts
"$scripts/masked-run" --check 2>/dev/null || exit 77
setup=$(readlink -f "$1")
build=$(readlink -f "$2")

export WINEPREFIX=$build/installer-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset CHPRG_COM1 CHPRG_COM2
wine() { "$scripts/wine-run" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
end_prefix() {
  wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX"
}
end_prefix
mkdir -p "$WINEPREFIX"
trap end_prefix EXIT
if ! wine wineboot.exe --init >/dev/null; then
  # Some 700 MB: on a full disk nothing in the prefix would start.
  echo "FAILED: the scratch prefix could not be made; space left in $build: $(df -h --output=avail "$build" | tail -1 | tr -d ' ')"
  exit 1
fi

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

folder=$WINEPREFIX/drive_c/chprg-test
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\chprg'
programs="chprg1 chprg2 chprg3 chprg-check chprg-ports"
[ -f "$build/bin/chprg-studio.exe" ] && programs="$programs chprg-studio"
# The value of a registry value as reg.exe shows it ("Path    REG_SZ    value").
reg_value() {
  wine reg.exe query "$1" /v "$2" | sed -n "s/^ *$2 \{4\}\(REG_[A-Z_]*\) \{4\}/\1 /p"
}
start_menu() {
  find "$WINEPREFIX/drive_c/users" -path '*/Start Menu/Programs/chprg' 2>/dev/null
}

# The user's PATH: some 1300 characters, a variable in it, as REG_EXPAND_SZ.
long_path='%USERPROFILE%\bin'
for n in $(seq 10 40); do long_path="$long_path;C:\\Tools\\Long folder name number $n"; done
[ ${#long_path} -gt 1024 ] || fail "the test's PATH is only ${#long_path} characters"
wine reg.exe add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null
[ "$(reg_value 'HKCU\Environment' Path)" = "REG_EXPAND_SZ $long_path" ] ||
  fail "the test's PATH could not be set"
applications=$HOME/.local/share/applications
before=$(ls -R "$applications" 2>/dev/null)

# Installed.
"$scripts/wine-run" "$setup" /S '/D=C:\chprg-test' </dev/null >/dev/null 2>&1
status=$?
[ "$status" = 0 ] || fail "setup.exe /S: exit status $status"
for name in $programs README.txt QDT4261.FRQ chprg-prompt.cmd uninstall.exe; do
  case "$name" in *.*) file=$name ;; *) file=$name.exe ;; esac
  [ -f "$folder/$file" ] || fail "not installed: $file"
done
[ ! -e "$folder/chprg-user-path.exe" ] || fail "the PATH helper was left in the folder"
for program in $programs; do
  version=$(wine "C:\\chprg-test\\$program.exe" --version)
  [ "$version" = "$program $CHPRG_VERSION" ] || fail "$program --version: '$version'"
done
[ "$(reg_value 'HKCU\Environment' Path)" = "REG_EXPAND_SZ $long_path;C:\\chprg-test" ] ||
  fail "PATH after install: $(reg_value 'HKCU\Environment' Path | cut -c1-60)...$(reg_value 'HKCU\Environment' Path | tail -c 40)"
menu=$(start_menu)
[ -n "$menu" ] && [ -f "$menu/chprg command prompt.lnk" ] || fail "no Start menu link 'chprg command prompt'"
strings -el "$menu/chprg command prompt.lnk" 2>/dev/null | grep -qF 'chprg-prompt.cmd' ||
  fail "the command prompt's link does not start chprg-prompt.cmd"
if [[ " $programs " == *" chprg-studio "* ]]; then
  [ -f "$menu/chprg studio.lnk" ] || fail "no Start menu link 'chprg studio'"
fi
[ "$(reg_value "$uninstall_key" UninstallString)" = 'REG_SZ "C:\chprg-test\uninstall.exe"' ] ||
  fail "uninstall entry: '$(reg_value "$uninstall_key" UninstallString)'"
[ "$(reg_value "$uninstall_key" DisplayName)" = "REG_SZ chprg $CHPRG_VERSION" ] ||
  fail "uninstall entry's name: '$(reg_value "$uninstall_key" DisplayName)'"
size=$(reg_value "$uninstall_key" EstimatedSize | sed -n 's/^REG_DWORD 0x//p')
[ -n "$size" ] && [ $((16#$size)) -gt 1000 ] || fail "uninstall entry's size: '$size'"
[ "$(ls -R "$applications" 2>/dev/null)" = "$before" ] || fail "the install wrote into $applications"

# The command prompt's first line: where COM1 and COM2 lead, a value shown
# and never run.
first=$(CHPRG_COM1=COM7 wine cmd.exe /c 'C:\chprg-test\chprg-prompt.cmd' | head -1)
[ "$first" = "CHPRG_COM1=COM7; CHPRG_COM2 is not set: COM2 is COM2" ] ||
  fail "the command prompt's first line: '$first'"
shown=$(CHPRG_COM1='COM7&echo RAN' CHPRG_COM2='rfc2217://127.0.0.1:2217' \
  wine cmd.exe /c 'C:\chprg-test\chprg-prompt.cmd')
[ "$(head -1 <<<"$shown")" = "CHPRG_COM1=COM7&echo RAN; CHPRG_COM2=rfc2217://127.0.0.1:2217" ] &&
  ! grep -qx 'RAN' <<<"$shown" || fail "a value with & in it: '$(head -2 <<<"$shown")'"
path_line=$(wine cmd.exe /c 'C:\chprg-test\chprg-prompt.cmd && chprg-check --version' | tail -1)
[ "$path_line" = "chprg-check $CHPRG_VERSION" ] || fail "the prompt does not find chprg-check: '$path_line'"

# Uninstalled: the uninstaller runs from a copy of itself and returns at
# once; its copy ends when the folder is gone.
"$scripts/wine-run" 'C:\chprg-test\uninstall.exe' /S </dev/null >/dev/null 2>&1 ||
  fail "uninstall.exe /S: exit status $?"
for _ in $(seq 120); do
  [ -e "$folder" ] || break
  sleep 0.5
done
[ ! -e "$folder" ] || fail "left after uninstall: $(ls "$folder" | tr '\n' ' ')"
[ -z "$(start_menu)" ] || fail "the Start menu folder is left: $(ls "$(start_menu)")"
wine reg.exe query "$uninstall_key" >/dev/null && fail "the uninstall entry is left"
after=$(reg_value 'HKCU\Environment' Path)
[ "$after" = "REG_EXPAND_SZ $long_path" ] ||
  fail "PATH after uninstall is not as it was: ...$(tail -c 60 <<<"$after")"

echo "installer: $([ $failures = 0 ] && echo installed, found, and uninstalled to nothing || echo $failures failures)"
[ $failures = 0 ]
