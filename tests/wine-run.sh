#!/usr/bin/env bash
# Runs a cross-built test program under Wine in a prefix of its own.
# KOLVEX_WINEPREFIX overrides the prefix; the first start creates it.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${KOLVEX_WINEPREFIX:-$here/build/windows/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
fi
exec wine "$@"
