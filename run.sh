#!/usr/bin/env bash
# Builds the native program when needed and runs it: ./run.sh FILE [switches]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/tools/ensure-packages.sh" cmake g++ make zlib1g-dev libdeflate-dev googletest python3
if [ ! -f "$here/build/native/CMakeCache.txt" ]; then
  (cd "$here" && cmake --preset native >/dev/null)
fi
cmake --build "$here/build/native" --target kolvex -j"$(nproc)" >/dev/null
exec "$here/build/native/kolvex" "$@"
