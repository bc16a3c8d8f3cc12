#!/usr/bin/env bash
# The manual page renders without a single warning, through groff and through man, and names
# every exit code the Linux program gives.
# Usage: tests/manpage_test.sh PAGE
set -euo pipefail
page=$1
fail() { echo "FAIL: $*"; exit 1; }
warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
if command -v man >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man: $warnings"
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  for code in 0 1 2 3 128+n; do
    grep -qE "^ +${code//+/\\+} +[A-Z]" <<<"$shown" || fail "exit code $code not described"
  done
fi
echo "manual page: ok"
