#!/usr/bin/env bash
# The one place that decides how this machine runs Windows programs in the tests: the 32-bit
# build under wine32 where the kernel runs 32-bit code, else the 64-bit build under wine64.
# Debian's "wine" wrapper picks wine32 whenever it is installed, even where it cannot run, so
# the loaders are called by their own paths. KOLVEX_WINE64=1 forces the 64-bit path.
#
#   wine-run.sh PROGRAM [ARGS]   runs PROGRAM (a .exe or a Wine built-in such as reg) in the prefix
#   wine-run.sh --preset         prints the preset whose Windows tests run here
#   wine-run.sh --describe       says which build runs under which loader
#   wine-run.sh --server [ARGS]  runs the wineserver that belongs to the loader
#
# KOLVEX_WINEPREFIX overrides the prefix (build/<preset>/wineprefix); the first start creates it.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
lib=/usr/lib/wine

if [ "${KOLVEX_WINE64:-0}" != 1 ] && "$lib/wine" --version >/dev/null 2>&1; then
  preset=windows loader=$lib/wine server=$lib/wineserver32
  describe="32-bit build under wine32"
  # Without it the 32-bit loader hands a new prefix to wine64, and the 32-bit server then
  # refuses the 64-bit prefix.
  export WINEARCH=win32
else
  preset=windows64 loader=$lib/wine64 server=$lib/wineserver64
  describe="64-bit build under wine64"
  if [ "${KOLVEX_WINE64:-0}" = 1 ]; then
    describe+=" (forced by KOLVEX_WINE64)"
  else
    describe+=" (this machine runs no 32-bit code)"
  fi
fi

case "${1:-}" in
  --preset) echo "$preset"; exit 0 ;;
  --describe) echo "$describe"; exit 0 ;;
esac

export WINEPREFIX=${KOLVEX_WINEPREFIX:-$here/build/$preset/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINESERVER=$server
if [ "${1:-}" = --server ]; then
  shift
  exec "$server" "$@"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$loader" wineboot -i >/dev/null 2>&1 || true
  "$server" -w 2>/dev/null || true
fi
exec "$loader" "$@"
