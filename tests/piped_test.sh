#!/usr/bin/env bash
# Keys and lines from a pipe drive the program as typed ones do; a last line without its line
# end counts as entered, an end of the input with nothing typed as ESC; signals never land as bytes in redirected output; the exit code tells the outcome
# (the Linux program's; the Windows program ends every run with 0), and the Linux program's
# redirected output has no CR.
# Usage: tests/piped_test.sh PROGRAM SWITCH [RUNNER]
set -euo pipefail
program=$1 sw=$2 runner=${3:-}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_RUNTIME_DIR=$work
fail() { echo "FAIL: $*"; exit 1; }
# Runs the program: its output in raw.txt, without CR in out.txt, its exit code in $code.
run() {
  code=0
  $runner "$program" "$@" 2>/dev/null >raw.txt || code=$?
  tr -d '\r' <raw.txt >out.txt
  if [ "$sw" = - ]; then
    ! grep -q $'\r' raw.txt || fail "CR in the redirected output of $*"
  else
    grep -q $'\r' raw.txt || fail "lines without CR LF in the redirected output of $*"
  fi
}
# The exit code the Linux program gives; the Windows program gives 0.
want_code() {
  local expected=$1
  [ "$sw" = - ] || expected=0
  [ "$code" = "$expected" ] || fail "exit code $code, want $expected: $(cat out.txt)"
}

printf 'erste Zeile\nzweite Zeile\n' > notes.txt
run notes.txt "${sw}v" < <(printf 'geheim1\ngeheim1\nmein Hinweis\n')
grep -qx 'Kopiere...OK.' out.txt || fail "encrypting from a pipe: $(cat out.txt)"
want_code 0
head -c 4 notes.txt | grep -q CDR1 || fail "no container written"

# The output is in the program's code page (Windows: 1252), so the pattern stops before the umlaut.
run notes.txt "${sw}e" < <(printf 'falsch1\n')
grep -q '^Es trat ein Fehler beim Entschl' out.txt || fail "wrong password taken: $(cat out.txt)"
want_code 1

# A keys file whose last line has no line end: the password is entered all the same.
printf 'geheim1' > keys.txt
run notes.txt "${sw}e" < keys.txt
grep -qx 'Passworthinweis: "mein Hinweis"' out.txt || fail "hint not shown: $(cat out.txt)"
grep -qx 'Kopiere...OK.' out.txt || fail "decrypting from a keys file without a last line end: $(cat out.txt)"
want_code 0
[ "$(tr -d '\r' < notes.txt | sed 's/^\xef\xbb\xbf//')" = $'erste Zeile\nzweite Zeile' ] || fail "text not restored"

# A text of several MiB is compressed in pieces on every core; the container still holds one
# standard zlib stream of the whole payload (Python's zlib reads it), and decrypts back.
python3 -c 'import sys; sys.stdout.buffer.write(b"".join(b"Zeile %d mit etwas Text\r\n" % i for i in range(150000)))' > big.txt
cp big.txt big.orig
run big.txt "${sw}v" < <(printf 'geheim1\ngeheim1\nHinweis\n')
want_code 0
grep -qx 'Kopiere...OK.' out.txt || fail "encrypting a large text: $(cat out.txt)"
python3 - "$here" big.txt "$(wc -c < big.orig)" <<'PY' || fail "the large container is no single zlib stream"
import sys
sys.path.insert(0, sys.argv[1])
import kvxformat
data = open(sys.argv[2], "rb").read()
version, payload = kvxformat.payload_of(data)
assert (version, kvxformat.read(data)[1]) == ("1", "Hinweis")
assert len(payload) == 1 + 7 + int(sys.argv[3]) + len(kvxformat.END_MARKER), len(payload)
PY
run big.txt "${sw}e" < <(printf 'geheim1\n')
want_code 0
[ "$(sed '1s/^\xef\xbb\xbf//' big.txt | md5sum)" = "$(md5sum < big.orig)" ] || fail "large text not restored"

# The hint line is not echoed from a pipe: the program ends it itself, and a last line without
# a line end counts as entered.
printf 'erste Zeile\n' > last.txt
run last.txt "${sw}v" < <(printf 'geheim1\ngeheim1\nletzter Hinweis')
grep -qx 'Passworthinweis: ' out.txt || fail "hint line not ended: $(cat out.txt)"
LC_ALL=C grep -qx 'Verschl.*ssle...OK.' out.txt || fail "progress not on a line of its own: $(cat out.txt)"
run last.txt "${sw}e" < <(printf 'geheim1\n')
grep -qx 'Passworthinweis: "letzter Hinweis"' out.txt || fail "last line without line end not taken: $(cat out.txt)"

# The input ends with nothing typed at a prompt: an abort, not a hang.
run notes.txt "${sw}v" < <(printf 'geheim1\n')
grep -qx 'Es wurde durch den Benutzer abgebrochen!' out.txt || fail "end of input is no abort: $(cat out.txt)"
want_code 3

# A refused command line beeps; the bell must not reach the redirected output.
run < /dev/null
grep -q $'\a' out.txt && fail "bell byte in redirected output"
grep -qx 'Es muss eine Datei angegeben werden!' out.txt || fail "no message: $(cat out.txt)"
want_code 2

run fehlt.txt < /dev/null
want_code 2
run "${sw}?" < /dev/null
want_code 0
# Backspace and ESC in a piped hint edit it, as they do a piped password.
printf 'erste Zeile\n' > hint.txt
run hint.txt "${sw}v" < <(printf 'geheim1\ngeheim1\nverraten\033Katzen\b\n')
want_code 0
run hint.txt "${sw}e" < <(printf 'geheim1\n')
grep -qx 'Passworthinweis: "Katze"' out.txt || fail "editing keys in a piped hint not taken: $(cat out.txt)"

if [ "$sw" = - ]; then
  # Keys as typed. Bytes that are no UTF-8 and a NUL are refused with their line before anything
  # changes, never made one shared character: two such passwords would open the same file.
  printf 'erste Zeile\n' > keys.txt
  for keys in 'geheim\xfc\xf6\xdf1' 'geheim\xe4\xe4\xe41' 'verraten\000geheim1'; do
    run keys.txt -v < <(printf "$keys\\n$keys\\nHinweis\\n")
    grep -q '^Die Eingabe enth.* NUL oder Bytes, die im Zeichensatz der Umgebung kein Zeichen sind!$' out.txt ||
      fail "keys $keys not refused: $(cat out.txt)"
    want_code 1
    [ "$(cat keys.txt)" = 'erste Zeile' ] || fail "keys $keys changed the file"
  done
  # CR alone ends a line at once (the input stays open), and CR LF counts as one line end.
  code=0
  { printf 'geheim1\rgeheim1\rHinweis\r'; sleep 30; } | timeout 10 "$program" keys.txt -v >out.txt 2>/dev/null || code=$?
  want_code 0
  run keys.txt -e < <(printf 'geheim1\r\n\r\n')
  grep -qx 'Passworthinweis: "Hinweis"' out.txt || fail "CR lines not taken: $(cat out.txt)"
  want_code 0
  # Where the locale's character set has one byte for each character (Latin-1), its bytes are
  # its characters: "\xe4" is the "ä" of the password, "\xe5" another one.
  if localedef -i de_DE -f ISO-8859-1 "$work/de_DE.ISO-8859-1" 2>/dev/null; then
    latin1() { LOCPATH=$work LC_ALL=de_DE.ISO-8859-1 run "$@"; }
    latin1 keys.txt -v < <(printf 'geheim\xe41\ngeheim\xe41\nH\xe4\n')
    want_code 0
    latin1 keys.txt -e < <(printf 'geheim\xe51\n')
    want_code 1
    run keys.txt -e < <(printf 'geheim\xc3\xa41\n')
    grep -qx $'Passworthinweis: "H\xc3\xa4"' out.txt || fail "Latin-1 hint: $(cat out.txt)"
    want_code 0
  else
    echo "skipped: no Latin-1 locale can be made here (localedef)"
  fi

  # Under umask 277 the run's folder is still one the user can write in (made, then set to 0700),
  # and the working copy is 0600.
  printf '#!/bin/sh\nstat -c %%a "$(dirname "$1")" "$1" > modes.txt\nprintf "Neue Zeile\\n" >> "$1"\n' > umask-editor.sh
  chmod +x umask-editor.sh
  printf 'erste Zeile\n' > umask.txt
  run umask.txt -v < <(printf 'geheim1\ngeheim1\n\n')
  code=0
  (umask 277; VISUAL=./umask-editor.sh "$program" umask.txt < <(printf 'geheim1\n') >out.txt 2>/dev/null) || code=$?
  want_code 0
  [ "$(cat modes.txt)" = $'700\n600' ] || fail "under umask 277 the folder and copy are $(cat modes.txt)"
  run umask.txt -e < <(printf 'geheim1\n')
  [ "$(cat umask.txt)" = $'erste Zeile\nNeue Zeile' ] || fail "edit lost under umask 277: $(cat out.txt)"

  # Started with standard input, output and error closed: no descriptor of the program's own takes
  # their place (its wake-up pipe once read as the keys and waited for ever); closed input is ended.
  printf 'erste Zeile\n' > closed.txt
  code=0
  timeout 60 "$program" closed.txt -v <&- >out.txt 2>/dev/null || code=$?
  grep -qx 'Es wurde durch den Benutzer abgebrochen!' out.txt || fail "closed input is no abort: $(cat out.txt)"
  want_code 3
  # Without an output no one sees how the run ended: one that does not succeed ends with 1, as
  # the Windows program's does.
  code=0
  timeout 60 "$program" closed.txt -v <&- >&- 2>&- || code=$?
  [ "$code" = 1 ] || fail "a run that no one could see aborted ended with exit code $code, want 1"
  run closed.txt -v < <(printf 'geheim1\ngeheim1\n\n')
  code=0
  timeout 60 "$program" closed.txt -e < <(printf 'geheim1\n') >&- 2>&- || code=$?
  want_code 0
  [ "$(cat closed.txt)" = 'erste Zeile' ] || fail "not decrypted with output closed"

  # Edits survive a lost console: the editor (a script) appends a line and ends the reader of the
  # output, so every write after the editor fails with EPIPE.
  cat > editor.sh <<'EOF'
#!/bin/sh
printf 'Neue Zeile\n' >> "$1"
while [ ! -s reader.pid ]; do sleep 0.1; done
kill -PIPE "$(cat reader.pid)"
trap '' PIPE
while printf x 2>/dev/null; do sleep 0.1; done
EOF
  chmod +x editor.sh
  printf 'erste Zeile\n' > edited.txt
  run edited.txt -v < <(printf 'geheim1\ngeheim1\n\n')
  set +e
  VISUAL=./editor.sh timeout 60 "$program" edited.txt < <(printf 'geheim1\n') 2>/dev/null |
    { echo "$BASHPID" > reader.pid; exec cat > /dev/null; }
  code=${PIPESTATUS[0]}
  set -e
  want_code 0
  run edited.txt -e < <(printf 'geheim1\n')
  [ "$(cat edited.txt)" = $'erste Zeile\nNeue Zeile' ] || fail "edit lost with the output pipe closed: $(cat edited.txt)"

  # A terminal that hangs up while the editor is open ends the run as SIGHUP does, also where
  # it is no controlling terminal and no SIGHUP comes: exit code 129, nothing stored, the
  # changed copy kept.
  cat > editor.sh <<'EOF'
#!/bin/sh
printf 'Neue Zeile\n' >> "$1"
: > editor-open
while [ ! -e hung-up ]; do sleep 0.1; done
EOF
  chmod +x editor.sh
  run edited.txt -v < <(printf 'geheim1\ngeheim1\n\n')
  code=0
  VISUAL=./editor.sh timeout 120 python3 - "$program" edited.txt <<'PY' || code=$?
import os, subprocess, sys, time
master, slave = os.openpty()
child = subprocess.Popen(sys.argv[1:], stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
os.close(slave)
shown = b""
while b"Passwort: " not in shown:
    shown += os.read(master, 1024)
os.write(master, b"geheim1\r")
while not os.path.exists("editor-open"):
    time.sleep(0.05)
os.close(master)
open("hung-up", "w").close()
sys.exit(child.wait(timeout=60))
PY
  want_code 129
  # The changed copy is saved encrypted beside the file, and the run's folder goes.
  python3 - edited.txt.wiederherstellung <<PY || fail "changed copy not secured when the terminal hung up"
import sys
sys.path.insert(0, "$here")
import kvxformat
assert kvxformat.read(open(sys.argv[1], "rb").read(), "geheim1")[2].endswith("Neue Zeile\\n")
PY
  ! compgen -G "$work/kolvex-*" >/dev/null || fail "run folder left when the terminal hung up"
  run edited.txt -e < <(printf 'geheim1\n')
  [ "$(cat edited.txt)" = $'erste Zeile\nNeue Zeile' ] || fail "stored although the terminal hung up: $(cat edited.txt)"
fi
echo "piped input: ok"
