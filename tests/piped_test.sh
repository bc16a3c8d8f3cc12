#!/usr/bin/env bash
# Keys and lines from a pipe drive the program as typed ones do; a last line without its line
# end counts as entered, an end of the input with nothing typed as ESC; signals never land as
# bytes in redirected output.
# Usage: tests/piped_test.sh PROGRAM SWITCH [RUNNER]
set -euo pipefail
program=$1 sw=$2 runner=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TMPDIR=$work
run() { $runner "$program" "$@" 2>/dev/null | tr -d '\r'; }
fail() { echo "FAIL: $*"; exit 1; }

printf 'erste Zeile\nzweite Zeile\n' > notes.txt
run notes.txt "${sw}v" < <(printf 'geheim1\ngeheim1\nmein Hinweis\n') > out.txt
grep -qx 'Kopiere...OK.' out.txt || fail "encrypting from a pipe: $(cat out.txt)"
head -c 4 notes.txt | grep -q CDR1 || fail "no container written"

# A keys file whose last line has no line end: the password is entered all the same.
printf 'geheim1' > keys.txt
run notes.txt "${sw}e" < keys.txt > out.txt
grep -qx 'Passworthinweis: "mein Hinweis"' out.txt || fail "hint not shown: $(cat out.txt)"
grep -qx 'Kopiere...OK.' out.txt || fail "decrypting from a keys file without a last line end: $(cat out.txt)"
[ "$(tr -d '\r' < notes.txt | sed 's/^\xef\xbb\xbf//')" = $'erste Zeile\nzweite Zeile' ] || fail "text not restored"

# The hint line is not echoed from a pipe: the program ends it itself, and a last line without
# a line end counts as entered.
printf 'erste Zeile\n' > last.txt
run last.txt "${sw}v" < <(printf 'geheim1\ngeheim1\nletzter Hinweis') > out.txt
grep -qx 'Passworthinweis: ' out.txt || fail "hint line not ended: $(cat out.txt)"
LC_ALL=C grep -qx 'Verschl.*ssle...OK.' out.txt || fail "progress not on a line of its own: $(cat out.txt)"
run last.txt "${sw}e" < <(printf 'geheim1\n') > out.txt
grep -qx 'Passworthinweis: "letzter Hinweis"' out.txt || fail "last line without line end not taken: $(cat out.txt)"

# The input ends with nothing typed at a prompt: an abort, not a hang.
run notes.txt "${sw}v" < <(printf 'geheim1\n') > out.txt
grep -qx 'Es wurde durch den Benutzer abgebrochen!' out.txt || fail "end of input is no abort: $(cat out.txt)"

# A refused command line beeps; the bell must not reach the redirected output.
run < /dev/null > out.txt || true
grep -q $'\a' out.txt && fail "bell byte in redirected output"
grep -qx 'Es muss eine Datei angegeben werden!' out.txt || fail "no message: $(cat out.txt)"
echo "piped input: ok"
