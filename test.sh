#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: the unit tests natively,
# with sanitizers and under Wine, and the end-to-end cases on both programs.
set -uo pipefail
cd "$(dirname "$0")"

./tools/ensure-packages.sh cmake g++ make zlib1g-dev googletest python3 tmux dpkg-dev file unzip \
  mingw-w64 libz-mingw-w64-dev wine wine32:i386 wine64 xvfb xauth clang libclang-rt-14-dev valgrind groff lintian \
  acl attr || exit 1

jobs=$(nproc)
passed=()
failed=()
step() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then passed+=("$name"); else failed+=("$name"); fi
}
build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$jobs"
}

# The product is the 32-bit windows build, made on every machine; its tests run under wine32
# where this machine runs 32-bit code, else the 64-bit build's tests run under wine64.
windows_tests=$(tests/wine-run.sh --preset)
presets=(native asan windows)
[ "$windows_tests" = windows ] || presets+=("$windows_tests")
# All builds first: the end-to-end cases of each program also run the other one.
for preset in "${presets[@]}" fuzz; do
  step "build $preset" build "$preset"
done
# Both programs are built now, so an end-to-end case that needs the other one fails without it.
export KOLVEX_E2E_PEER_REQUIRED=1
for preset in native asan "$windows_tests" fuzz; do
  step "tests $preset" ctest --preset "$preset"
done
# The .deb and the Windows zip, made and tried out; nothing gets installed on this machine.
step "packages" tests/packages.sh

echo "windows tests: $(tests/wine-run.sh --describe)"
if [ ${#failed[@]} -eq 0 ]; then
  echo "test.sh: all ${#passed[@]} steps passed (${passed[*]})"
else
  echo "test.sh: ${#failed[@]} of $((${#passed[@]} + ${#failed[@]})) steps FAILED: ${failed[*]}"
  exit 1
fi
