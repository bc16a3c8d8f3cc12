#!/usr/bin/env python3
"""Times the edit cycle of the native program from the editor's end to the "OK." that ends the
"Warte..." line, on a terminal (a pty): the stand-in editor notes the moment it ends, the pty
reader the moment "OK." arrives. No goal beyond "no fixed waits": the time is reported.
Usage: bench/editor_end.py [--build FOLDER] [--runs N]"""
import argparse
import os
import pty
import select
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PASSWORD = b"geheim1"


def read_until(fd, marker, seen):
    while marker not in seen:
        ready, _, _ = select.select([fd], [], [], 30)
        if not ready:
            raise RuntimeError("no %r in %r" % (marker, seen[-200:]))
        seen += os.read(fd, 4096)
    return seen, time.time_ns()


def run(program, editor, folder, mode):
    """One run under a pty; answers the prompts and gives the nanoseconds from the editor's end to "OK."."""
    stamp = os.path.join(folder, "stamp")
    env = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8", "TERM": "xterm", "TMPDIR": folder,
           "VISUAL": editor, "KOLVEX_FAKE_EDITOR": mode, "KOLVEX_FAKE_EDITOR_STAMP": stamp}
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execve(program, [program, "notes.txt"], env)
    seen, _ = read_until(fd, b"Passwort: ", b"")
    os.write(fd, PASSWORD + b"\r")
    seen, _ = read_until(fd, b"Warte...", seen)
    seen, ok = read_until(fd, b"OK.", seen[seen.index(b"Warte..."):])
    os.waitpid(pid, 0)
    os.close(fd)
    with open(stamp) as f:
        return ok - int(f.read())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "native"))
    parser.add_argument("--runs", type=int, default=20)
    options = parser.parse_args()
    program = os.path.join(options.build, "kolvex")
    editor = os.path.join(options.build, "tests", "e2e", "helpers", "kvx_fake_editor")
    with tempfile.TemporaryDirectory() as folder:
        notes = os.path.join(folder, "notes.txt")
        with open(notes, "w") as f:
            f.write("Zeile eins\n")
        keys = PASSWORD + b"\n" + PASSWORD + b"\nHinweis\n"
        subprocess.run([program, notes, "-V"], input=keys, stdout=subprocess.DEVNULL, check=True,
                       env=dict(os.environ, TMPDIR=folder))
        for mode in ("untouched", "append"):
            times = [run(program, editor, folder, mode) / 1e6 for _ in range(options.runs)]
            print("editor %-9s end to \"OK.\": median %.2f ms, max %.2f ms over %d runs"
                  % (mode, statistics.median(times), max(times), len(times)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
