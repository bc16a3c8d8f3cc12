#!/usr/bin/env bash
# Runs the native program once in each mode under valgrind memcheck, keys piped in, the edit
# cycle with the stand-in editor: any memory error or leak fails.
# Usage: memcheck.sh <kolvex> <stand-in editor>
set -euo pipefail
here=$(dirname "$(realpath "$0")")
program=$(realpath "$1")
editor=$(realpath "$2")
folder=$(mktemp -d /tmp/kvx-memcheck-XXXXXX)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/temp"
cd "$folder"
python3 -c "import sys; sys.path.insert(0, '$here'); from prose import german_prose; \
open('notes.txt', 'wb').write(b'\xef\xbb\xbf' + german_prose(200000).encode())"
python3 -c "import sys; sys.path.insert(0, '$here'); from kvxformat import legacy_encode; \
open('old.dat', 'wb').write(legacy_encode('Grüße aus Köln\r\n'.encode('latin-1') * 100, 42))"

failed=0
run() {
  local name=$1 keys=$2
  shift 2
  if printf "$keys" | XDG_RUNTIME_DIR="$folder/temp" LANG=C.UTF-8 VISUAL="$editor" valgrind -q --error-exitcode=99 --leak-check=full \
      --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
      "$program" "$@" >"$name.out" 2>"$name.err" && [ "$(tail -n 1 "$name.out" | tr -d '\r')" = "OK." ]; then
    echo "memcheck: $name clean"
  else
    echo "memcheck: $name FAILED"
    cat "$name.out" "$name.err"
    failed=1
  fi
}
run encrypt 'geheim1\ngeheim1\nHinweis\n' notes.txt -V
run edit 'geheim1\n' notes.txt
run decrypt 'geheim1\n' notes.txt -E
run legacy '42\ngeheim1\ngeheim1\nHinweis\n' old.dat -A
exit $failed
