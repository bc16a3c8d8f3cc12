#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: the unit tests natively,
# with sanitizers and under Wine, and the end-to-end cases on both programs. The closing summary
# gives the wall time of every step.
#   ./test.sh           every step
#   ./test.sh --native  the Linux program's steps alone, without Wine, the Windows builds and
#                       the packages (the exchange cases with the Windows program are skipped)
set -uo pipefail
cd "$(dirname "$0")"

only_native=false
case "${1:-}" in
  "") ;;
  --native) only_native=true ;;
  *) echo "usage: ./test.sh [--native]" >&2; exit 2 ;;
esac
packages=(cmake g++ make zlib1g-dev libdeflate-dev googletest libgtest-dev python3 tmux clang libclang-rt-14-dev
  valgrind groff man-db e2fsprogs mount acl attr fusefat dosfstools locales vim nano)
$only_native || packages+=(dpkg-dev file unzip lintian mingw-w64 libz-mingw-w64-dev wine wine32:i386 wine64 xvfb xauth)
./tools/ensure-packages.sh "${packages[@]}" || exit 1
installed=$SECONDS

jobs=$(nproc)
passed=()
failed=()
times=()
# Root passes the permission checks that users meet: every step says who ran it.
if [ "$(id -u)" -eq 0 ]; then
  runner="as root"
else
  runner="as the ordinary user $(id -un)"
fi
# Runs one step in the foreground and notes its outcome and wall time.
step() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name ($runner)"
  if "$@"; then passed+=("$name"); else failed+=("$name"); fi
  times+=("$(printf '%-22s %4d s  %s' "$name" $((SECONDS - start)) "$runner")")
}
build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$jobs" "${@:2}"
}

# Both programs are built before the end-to-end cases run, so a case that needs the other one
# fails without it.
$only_native || export KOLVEX_E2E_PEER_REQUIRED=1
# The test steps run side by side, each started as soon as what it tests is built, while the
# next build goes on: much of their time goes to waiting for terminals and Wine, and none shares
# a folder, a terminal server or a Wine prefix with another. Each writes its own log, shown
# whole when it ends.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
declare -A pids=() runners=()
names=()
background() {
  local name=$1
  shift
  names+=("$name")
  runners[$name]=$runner
  (
    start=$(date +%s)
    "$@" >"$logs/$name.log" 2>&1
    code=$?
    echo $(($(date +%s) - start)) >"$logs/$name.time"
    exit $code
  ) &
  pids[$name]=$!
}
# Two tests of a preset at a time: the longest of them mostly wait.
run_tests() {
  ctest --preset "$1" --parallel 2
}
# Run as root, the native unit and end-to-end tests run once more as an ordinary user, from a
# copy of the sources in a folder that only that user may enter. The user's build folder is made
# by the user and takes the programs just built, which the copy's sources give byte for byte.
ordinary_user=kolvex-ordinary-user
# The user is made, or brought back to what the run needs whatever an earlier run left: a real
# login shell (a terminal server started for the user may run commands through it) and a home
# of its own.
ensure_ordinary_user() {
  if id -u "$ordinary_user" >/dev/null 2>&1; then
    usermod --shell /bin/bash "$ordinary_user" || return 1
  else
    useradd --create-home --shell /bin/bash "$ordinary_user" || return 1
  fi
  local home
  home=$(getent passwd "$ordinary_user" | cut -d: -f6)
  mkdir -p "$home" && chown "$ordinary_user:" "$home" && chmod 0700 "$home"
}
as_ordinary_user() {
  ensure_ordinary_user || return 1
  local home copy code
  home=$(getent passwd "$ordinary_user" | cut -d: -f6)
  copy=$(runuser -u "$ordinary_user" -- mktemp -d "$home/kolvex-XXXXXX") || return 1
  tar --exclude=./build --exclude=./.git -cf - . | runuser -u "$ordinary_user" -- tar -xf - -C "$copy"
  chmod 0700 "$copy"
  runuser -u "$ordinary_user" -- env -i HOME="$home" PATH="$PATH" LANG=C.UTF-8 bash -c \
    'cd "$1" && cmake --preset native >/dev/null' sh "$copy" || return 1
  (cd build/native && find . -type f -perm -u+x -not -path "*/CMakeFiles/*" -print0 | tar --null -T - -cf -) |
    runuser -u "$ordinary_user" -- tar -xf - -C "$copy/build/native" || return 1
  # Without the other program's build, the exchange cases are skipped (they run as root above).
  runuser -u "$ordinary_user" -- env -i HOME="$home" PATH="$PATH" LANG=C.UTF-8 bash -c \
    'cd "$1" && ctest --preset native -R "^(unit|e2e|secrets)$"' sh "$copy"
  code=$?
  rm -rf "$copy"
  return $code
}

# The product is the 32-bit windows build, made on every machine; its tests run under wine32
# where this machine runs 32-bit code, else the 64-bit build's tests run under wine64, and of
# the 32-bit build only the program is made, for the zip. The two programs' tests need each
# other, and take longest: their builds come first.
if ! $only_native; then
  windows_tests=$(tests/wine-run.sh --preset)
  step "build $windows_tests" build "$windows_tests"
fi
step "build native" build native
$only_native || background "tests $windows_tests" run_tests "$windows_tests"
background "tests native" run_tests native
if [ "$(id -u)" -eq 0 ]; then
  runner="as the ordinary user $ordinary_user"
  background "tests native user" as_ordinary_user
  runner="as root"
fi
step "build asan" build asan
background "tests asan" run_tests asan
if ! $only_native; then
  [ "$windows_tests" = windows ] || step "build windows" build windows --target kolvex
  # The .deb and the Windows zip, made and tried out; nothing gets installed on this machine.
  background packages tests/wine-run.sh --session tests/packages.sh
fi
step "build fuzz" build fuzz
background "tests fuzz" run_tests fuzz
for name in "${names[@]}"; do
  if wait "${pids[$name]}"; then passed+=("$name"); else failed+=("$name"); fi
  echo "== $name (${runners[$name]})"
  cat "$logs/$name.log"
  times+=("$(printf '%-22s %4d s  %s' "$name" "$(cat "$logs/$name.time")" "${runners[$name]}")")
done
[ "$(id -u)" -eq 0 ] || echo "this run is an ordinary user's: no further run as another user"

if $only_native; then
  echo "windows tests: not run (--native)"
else
  echo "windows tests: $(tests/wine-run.sh --describe)"
fi
echo "wall time of each step (the test steps ran side by side):"
printf '  %s\n' "${times[@]}"
echo "total: $((SECONDS - installed)) s, and $installed s before it to check or install the packages"
if [ ${#failed[@]} -eq 0 ]; then
  echo "test.sh: all ${#passed[@]} steps passed (${passed[*]})"
else
  echo "test.sh: ${#failed[@]} of $((${#passed[@]} + ${#failed[@]})) steps FAILED: ${failed[*]}"
  exit 1
fi
