#!/usr/bin/env bash
# The checks of the Windows program that the plain Wine run cannot make: ProgramFilesDir
# values and a file association set with "wine reg add" in a scratch prefix, and real top-level windows, which Wine
# shows only with an X display (given here by xvfb-run).
# Usage: tests/winsys-wine.sh BUILD_DIR, where BUILD_DIR holds the cross-built kolvex_tests.exe.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tests=$(cd "$1" && pwd)/kolvex_tests.exe
scratch=$(mktemp -d)
export KOLVEX_WINEPREFIX=$scratch/prefix WINEPREFIX=$scratch/prefix WINEDEBUG=-all
wine=$here/wine-run.sh
# The scratch prefix has its own server, up before the first program and stopped only by this
# script, with every program still in that prefix.
trap '"$wine" --stop; rm -rf "$scratch"' EXIT
"$wine" --start
key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion'

# Runs the tests of one filter; a skipped test, or a filter that matches none, fails here.
run_tests() {
  local out
  out=$("$@" 2>&1) || { echo "$out"; return 1; }
  if grep -q SKIPPED <<<"$out"; then echo "$out"; return 1; fi
  if ! grep -Eq '\[  PASSED  \] [1-9][0-9]* test' <<<"$out"; then echo "$out"; echo "no test ran"; return 1; fi
}
expect() {
  echo "ProgramFilesDir -> $1"
  KOLVEX_REGISTRY_EXPECT=$1 run_tests "$wine" "$tests" --gtest_filter='GetProgramFilesDir.*'
}
set_value() {
  "$wine" reg add "$key" /v ProgramFilesDir /t "$1" /d "$2" /f /reg:"$3" >/dev/null
}

# A fresh 64-bit prefix: the 64-bit view holds the native folder, the 32-bit view the (x86) one.
expect 'C:\Program Files\'
if [ "$("$wine" --preset)" = windows ]; then
  # Only a 32-bit process sees the 32-bit view by default and must ask for the 64-bit one.
  set_value REG_SZ 'E:\Wrong' 32
  set_value REG_SZ 'D:\Apps' 64
  expect 'D:\Apps\'
else
  echo "SKIPPED: the 64-bit registry view read from a 32-bit process; this build is 64-bit"
fi
set_value REG_SZ 'D:\Apps\' 64
expect 'D:\Apps\'
set_value REG_SZ 'D:\Apps/' 64
expect 'D:\Apps/\'
set_value REG_EXPAND_SZ '%SystemDrive%\Apps' 64
expect '%SystemDrive%\Apps\'
set_value REG_SZ '' 64
expect '<empty>'
set_value REG_DWORD 5 64
expect '<error>'
"$wine" reg delete "$key" /v ProgramFilesDir /f /reg:64 >/dev/null
expect '<empty>'

echo "Association of .kvxexit with kvx_exit"
exit_helper=$("$wine" winepath -w "$(dirname "$tests")/tests/helpers/kvx_exit.exe")
"$wine" reg add 'HKCR\.kvxexit' /ve /d KvxExit /f >/dev/null
"$wine" reg add 'HKCR\KvxExit\shell\open\command' /ve /d "\"$exit_helper\" \"%1\"" /f >/dev/null
KOLVEX_ASSOCIATION_SET=1 run_tests "$wine" "$tests" --gtest_filter='RunAndWait.StartsTheAssociatedProgram'

# Wine's desktop process stays as the first program of a prefix found the display: the windows
# get a prefix and server of their own, started under Xvfb.
echo "Real windows under Xvfb"
run_tests xvfb-run -a "$wine" --session "$wine" "$tests" --gtest_filter='FindWindowByTitleEnd.*'
echo "All passed"
