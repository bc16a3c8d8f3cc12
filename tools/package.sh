#!/usr/bin/env bash
# Builds the Linux and the Windows program and packs them into build/packages:
# kolvex_<version>_<arch>.deb and Kolvex-<version>-win32.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=build/packages
rm -rf "$packages"
for preset in native windows; do
  cmake --preset "$preset" >/dev/null
  targets=kolvex
  [ "$preset" = native ] && targets="kolvex manpage"
  # shellcheck disable=SC2086
  cmake --build --preset "$preset" --target $targets -j"$(nproc)" >/dev/null
  cpack --config "build/$preset/CPackConfig.cmake" -B "$PWD/$packages" >/dev/null
done
rm -rf "$packages/_CPack_Packages"
ls -l "$packages"
