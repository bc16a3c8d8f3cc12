#!/usr/bin/env bash
# The one place that decides how this machine runs Windows programs in the tests: the 32-bit
# build under wine32 where the kernel runs 32-bit code, else the 64-bit build under wine64.
# Debian's "wine" wrapper picks wine32 whenever it is installed, even where it cannot run, so
# the loaders are called by their own paths. KOLVEX_WINE64=1 forces the 64-bit path.
#
#   wine-run.sh PROGRAM [ARGS]     runs PROGRAM (a .exe or a Wine built-in such as reg) in the prefix
#   wine-run.sh --preset           prints the preset whose Windows tests run here
#   wine-run.sh --describe         says which build runs under which loader
#   wine-run.sh --server [ARGS]    runs the wineserver that belongs to the loader
#   wine-run.sh --start            makes the prefix if needed and starts its own server, which
#                                  stays until --stop; returns once the server takes clients
#   wine-run.sh --stop             stops the prefix's server and every program still in it
#   wine-run.sh --session CMD ...  runs CMD with a fresh prefix of its own (KOLVEX_WINEPREFIX)
#                                  and that prefix's own server, started before and stopped after
#
# KOLVEX_WINEPREFIX overrides the prefix (build/<preset>/wineprefix). A new prefix is a copy of
# build/<preset>/wineprefix-template, which the first start makes with wineboot (slow); the
# template itself never runs a program, so copying it is safe while tests run.
set -eu
# Every Windows program of the tests starts through here: finding the folders and the loader
# starts no program of its own where it can be helped.
case $0 in
  */*) here=${0%/*}/.. ;;
  *) here=.. ;;
esac
[[ $here = /* ]] || here=$PWD/$here
lib=/usr/lib/wine

# A session tells the programs in it whether the 32-bit loader runs, found once at its start.
if [ -z "${KOLVEX_WINE32_RUNS:-}" ]; then
  KOLVEX_WINE32_RUNS=0
  if [ "${KOLVEX_WINE64:-0}" != 1 ] && "$lib/wine" --version >/dev/null 2>&1; then KOLVEX_WINE32_RUNS=1; fi
fi
if [ "$KOLVEX_WINE32_RUNS" = 1 ]; then
  preset=windows loader=$lib/wine server=$lib/wineserver32
  # Where wine64 is installed too, wineboot makes a 64-bit prefix, which only the 64-bit server
  # serves (the 32-bit one refuses it), for 32-bit programs as well.
  [ ! -x "$lib/wineserver64" ] || server=$lib/wineserver64
  describe="32-bit build under wine32"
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
  --session)
    shift
    export KOLVEX_WINE32_RUNS
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/kolvex-wine-XXXXXX")
    export KOLVEX_WINEPREFIX=$scratch/prefix
    # Only this session's server is stopped, and its prefix goes with it.
    trap '"$0" --stop; rm -rf "$scratch"' EXIT
    "$0" --start
    code=0
    "$@" || code=$?
    exit "$code"
    ;;
esac

export WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINESERVER=$server

# Makes the template once (under a lock, as steps may start side by side) and copies it.
make_prefix() {
  local template=$here/build/$preset/wineprefix-template
  (
    flock 9
    if [ ! -f "$template/system.reg" ]; then
      rm -rf "$template"
      mkdir -p "$template"
      WINEPREFIX=$template "$loader" wineboot -i >/dev/null 2>&1 || true
      # The template's own server, started by wineboot: its registry is on disk once it ends.
      WINEPREFIX=$template "$server" -w 2>/dev/null || true
    fi
  ) 9>"$here/build/$preset/wineprefix-template.lock"
  # The programs and libraries (1.3 GB) are shared as hard links: Wine and the tests only ever
  # rename them or put new files in their place. Everything else is a copy of its own.
  # The copies replace their links whole (the link goes first), so the template never changes.
  mkdir -p "$WINEPREFIX"
  cp -al "$template/." "$WINEPREFIX/"
  (cd "$template" && find . -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' -o -iname '*.sys' \
    -o -iname '*.ocx' -o -iname '*.acm' -o -iname '*.cpl' -o -iname '*.ax' -o -iname '*.tlb' -o -iname '*.ds' \
    -o -iname '*.msstyles' -o -iname '*.ttf' -o -iname '*.fon' \) -print0 |
    xargs -0 cp -p --parents --remove-destination -t "$WINEPREFIX")
}

export WINEPREFIX=${KOLVEX_WINEPREFIX:-$here/build/$preset/wineprefix}
case "${1:-}" in
  --server)
    shift
    exec "$server" "$@"
    ;;
  --start)
    [ -f "$WINEPREFIX/system.reg" ] || make_prefix
    # Persistent: an idle server would shut its prefix down on its own while a step goes on.
    # wineserver returns once it listens.
    "$server" -p
    # The prefix's own background processes (services, devices) start now and stay with the
    # server; started by a later program, they would hold on to its output pipe.
    "$loader" cmd /c exit </dev/null >/dev/null 2>&1
    exit 0
    ;;
  --stop)
    "$server" -k 2>/dev/null || true
    exec "$server" -w
    ;;
esac
[ -f "$WINEPREFIX/system.reg" ] || make_prefix
exec "$loader" "$@"
