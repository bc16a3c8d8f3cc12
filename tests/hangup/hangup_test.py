#!/usr/bin/env python3
"""A closed terminal and Ctrl+C at every prompt of the native program, and while its editor is
open, each with the exit code it must give: 129 for the terminal gone, 130 for Ctrl+C.

The program runs as a job of a session whose leader stays, as under a shell: the system sends
the hang-up signal to the session leader alone, so the program must see for itself that its
terminal has gone. No working copy may be left but a changed one, which the edit cycle saves
encrypted beside the file and the conversion (no password yet) keeps."""
import argparse
import fcntl
import os
import pty
import signal
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import kvxformat  # noqa: E402
from ptyread import answer  # noqa: E402

TIMEOUT = 30
NEW = [("Neues Passwort: ", b"geheim1\r"), ("Wiederhole Passwort: ", b"geheim1\r")]
OPEN = [("Passwort: ", b"geheim1\r")]
# Mode, the prompts answered on the way (text and keys) up to the one acted at (keys None), the
# stand-in editor's mode.
PLACES = [
    ("-V new password", ["-V"], [("Neues Passwort: ", None)], None),
    ("-V repeated password", ["-V"], NEW[:1] + [("Wiederhole Passwort: ", None)], None),
    ("-V hint", ["-V"], NEW + [("Passworthinweis: ", None)], None),
    ("-E password", ["-E"], [("Passwort: ", None)], None),
    ("-E key after the error", ["-E"], [("Passwort: ", b"falsch1\r"), ("Fehler!", None)], None),
    ("edit password", [], [("Passwort: ", None)], None),
    ("-A key", ["-A"], [("Schl\u00fcssel: ", None)], None),
    ("-A new password after the edit", ["-A"], [("Schl\u00fcssel: ", b"42\r"), ("Neues Passwort: ", None)],
     "append"),
    ("the editor open", [], OPEN + [("Editor offen", None)], "append-wait"),
]


def prepare(folder, args):
    path = os.path.join(folder, "notes.txt")
    with open(path, "wb") as f:
        if "-V" in args:
            f.write(b"Zeile eins\n")
        elif "-A" in args:
            f.write(kvxformat.legacy_encode(b"Zeile eins\r\n", 42))
        else:
            f.write(kvxformat.write("Zeile eins\n", "geheim1"))
    with open(path, "rb") as f:
        return f.read()


def start(program, args, folder, env):
    """The program as the foreground job of a new session on a new terminal, under a leader that
    outlives the hang-up; the leader ends with the program's exit code (128 + a signal)."""
    master, slave = pty.openpty()
    ready_read, ready_write = os.pipe()
    leader = os.fork()
    if leader == 0:
        try:
            lead(program, args, folder, env, master, slave, ready_read, ready_write)
        finally:
            os._exit(127)
    os.close(slave)
    os.close(ready_read)
    os.close(ready_write)
    return leader, master


def lead(program, args, folder, env, master, slave, ready_read, ready_write):
    """The session leader: starts the program as its foreground job and ends with its exit code."""
    os.close(master)
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    signal.signal(signal.SIGHUP, lambda *_: None)
    child = os.fork()
    if child == 0:
        try:
            os.setpgid(0, 0)
            os.read(ready_read, 1)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.chdir(folder)
            os.execve(program, [program, "notes.txt"] + args, env)
        finally:
            os._exit(127)
    os.setpgid(child, child)
    os.tcsetpgrp(slave, child)
    os.write(ready_write, b"x")
    os.close(slave)
    while True:
        try:
            _, status = os.waitpid(child, 0)
            break
        except InterruptedError:
            continue
    os._exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))


def wait_exit(leader):
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        pid, status = os.waitpid(leader, os.WNOHANG)
        if pid == leader:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.05)
    os.kill(leader, signal.SIGKILL)
    return None


def run(program, editor, name, args, prompts, mode, action):
    with tempfile.TemporaryDirectory(prefix="kolvex-hangup-") as folder:
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        work = os.path.join(folder, "work")
        os.mkdir(work)
        before = prepare(work, args)
        env = {"LANG": "C.UTF-8", "TERM": "xterm", "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "XDG_RUNTIME_DIR": runtime, "VISUAL": editor, "KOLVEX_FAKE_EDITOR": mode or "untouched"}
        leader, master = start(program, args, work, env)
        seen = [b""]
        errors = []
        try:
            error = answer(master, prompts, seen, TIMEOUT)
            if error:
                errors.append(error)
            time.sleep(0.3)
            if action == "close":
                os.close(master)
            else:
                os.write(master, b"\x03")
            code = wait_exit(leader)
        finally:
            if action != "close":
                os.close(master)
        want = 129 if action == "close" else 130
        if code != want:
            errors.append("exit code %s, want %d" % (code, want))
        with open(os.path.join(work, "notes.txt"), "rb") as f:
            if f.read() != before:
                errors.append("the input file changed")
        # A kept folder holds the record of the file it belongs to beside the copy.
        left = [os.path.join(d, f) for d, _, files in os.walk(runtime) for f in files if f != "kolvex-datei"]
        edited = mode in ("append", "append-wait")
        # The edit cycle saves the changed copy encrypted beside the file; the conversion, which
        # holds no password yet, keeps the copy.
        secured = edited and "-A" not in args
        recovery = os.path.join(work, "notes.txt.wiederherstellung")
        if secured:
            with open(recovery, "rb") as f:
                if "Zeile eins" not in kvxformat.read(f.read(), "geheim1")[2]:
                    errors.append("the secured copy lacks the text")
        elif os.path.exists(recovery):
            errors.append("a container was written")
        if edited and not secured and len(left) != 1:
            errors.append("want the changed copy kept, found %r" % left)
        if (secured or not edited) and left:
            errors.append("copies left: %r" % left)
        if errors:
            print("FAIL: %s, %s: %s\n    screen: %r" % (name, action, "; ".join(errors), seen[0][-400:]))
        return not errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--editor", required=True)
    options = parser.parse_args()
    options.program, options.editor = os.path.abspath(options.program), os.path.abspath(options.editor)
    failed = 0
    for name, args, prompts, mode in PLACES:
        for action in ("close", "ctrl-c"):
            if mode == "append-wait" and action == "ctrl-c":
                continue  # Ctrl+C at the editor is the end-to-end cases' (the editor ends by it)
            ok = run(options.program, options.editor, name, args, prompts, mode, action)
            failed += not ok
            if ok:
                print("ok: %s, %s" % (name, action))
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
