#!/usr/bin/env bash
# Builds the Linux program when needed and runs it: ./run.sh FILE [switches]
# The program alone, without the tests, so that nothing but its own build needs installing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/build/program
"$here/tools/ensure-packages.sh" cmake g++ make zlib1g-dev libdeflate-dev
# A configure that failed leaves a cache but no build files: configure until there are some.
if [ ! -f "$build/Makefile" ] && [ ! -f "$build/build.ninja" ]; then
  (cd "$here" && cmake --preset program >/dev/null)
fi
cmake --build "$build" --target kolvex -j"$(nproc)" >/dev/null
exec "$build/kolvex" "$@"
