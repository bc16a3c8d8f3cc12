#!/usr/bin/env python3
"""The edit cycle of the native program with the real editors vim and nano, in a terminal of
tmux under an interactive shell, as a user has it: save and quit, quit without saving, the
terminal dropped with an unsaved edit (the edit must be found afterwards and the next run must
name it), Ctrl+Z then fg, Ctrl+Z then kill %1; and an editor that returns at once and writes
later, whose edit is stored after Enter.

The editors run with their defaults: HOME is a scratch folder, so no user setting leaks in.
Every step waits for what the screen or the files show, never for a fixed time. A missing
editor or tmux skips its cases with the reason."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import kvxformat  # noqa: E402

TIMEOUT = 90  # nano takes some 20 s to end after a hang-up, longer on a busy machine
PASSWORD = "geheim1"
OLD = "Zeile eins\n"
WORD = "Elefantenohr"
# Runs the program and notes its exit code where the test finds it; it outlives the hang-up (a
# caught signal is the default again in the program).
WRAPPER = """import signal, subprocess, sys
for s in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT):
    signal.signal(s, lambda *_: None)
# An editor that resets the terminal from the background stops the whole job; the wrapper must
# not stay stopped with it, while the program gets SIGTTOU as usual.
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
code = subprocess.call(sys.argv[2:], preexec_fn=lambda: signal.signal(signal.SIGTTOU, signal.SIG_DFL))
open(sys.argv[1] + ".part", "w").write(str(code))
import os; os.rename(sys.argv[1] + ".part", sys.argv[1])
"""
# An editor that hands the file on and returns at once; the edit lands two seconds later.
QUICK_EDITOR = """#!/bin/sh
(sleep 2; printf '%s\\n' "$KVX_WORD" >> "$1"; : > "$KVX_WRITTEN") > /dev/null 2>&1 &
exit 0
"""


class Failure(Exception):
    pass


class Terminal:
    """An interactive shell in a tmux session of this test's own server."""

    def __init__(self, socket, env, folder):
        self.socket, self.env, self.folder = socket, env, folder

    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True, text=True)
        if check and result.returncode != 0:
            raise Failure("tmux %s: %s" % (args[0], result.stderr.strip()))
        return result.stdout

    def start(self):
        env = " ".join("%s=%s" % (k, v) for k, v in self.env.items())
        self.tmux("new-session", "-d", "-s", "run", "-x", "100", "-y", "30", "-c", self.folder,
                  "env -i %s bash --norc --noprofile -i" % env)
        self.wait("$")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "run", check=False)

    def wait(self, text, timeout=TIMEOUT):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.screen():
                return
            time.sleep(0.1)
        raise Failure("never saw %r; screen:\n%s" % (text, self.screen()))

    def type(self, text):
        self.tmux("send-keys", "-t", "run", "-l", text)

    def keys(self, *names):
        self.tmux("send-keys", "-t", "run", *names)

    def hang_up(self):
        self.tmux("kill-session", "-t", "run", check=False)


def wait_until(check, what, timeout=TIMEOUT):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if check():
            return
        time.sleep(0.1)
    raise Failure("waited in vain for " + what)


class Case:
    def __init__(self, program, editor, root, socket):
        self.program, self.root = program, root
        self.home = os.path.join(root, "home")
        self.runtime = os.path.join(root, "runtime")
        self.work = os.path.join(root, "work")
        for folder in (self.home, self.runtime, self.work):
            os.mkdir(folder, 0o700)
        self.input = os.path.join(self.work, "notes.txt")
        with open(self.input, "wb") as f:
            f.write(kvxformat.write(OLD, PASSWORD, "Tier"))
        self.wrapper = os.path.join(root, "wrapper.py")
        with open(self.wrapper, "w") as f:
            f.write(WRAPPER)
        self.rc = os.path.join(root, "rc")
        env = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm",
               "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": self.runtime, "VISUAL": editor, "PS1": "'$ '",
               "KVX_WORD": WORD, "KVX_WRITTEN": os.path.join(root, "written")}
        self.term = Terminal(socket, env, self.work)

    def run(self):
        """Starts the program on the file as a job of the shell and answers its password."""
        if os.path.exists(self.rc):
            os.remove(self.rc)
        self.term.start()
        self.term.type("python3 %s %s %s notes.txt\r" % (self.wrapper, self.rc, self.program))
        self.term.wait("Passwort:")
        self.term.type(PASSWORD + "\r")

    def exit_code(self):
        try:
            wait_until(lambda: os.path.exists(self.rc), "the program's end")
        except Failure as failure:
            raise Failure("%s; screen:\n%s" % (failure, self.term.screen()))
        with open(self.rc) as f:
            return int(f.read())

    def expect_exit(self, want):
        code = self.exit_code()
        if code != want:
            raise Failure("exit code %d, want %d; screen:\n%s" % (code, want, self.term.screen()))

    def text(self, path=None):
        with open(path or self.input, "rb") as f:
            return kvxformat.read(f.read(), PASSWORD)[2]

    def expect_text(self, want):
        if self.text() != want:
            raise Failure("the file holds %r, want %r" % (self.text(), want))

    def left(self):
        """The run folders left in the temporary folder, and the files beside the input file."""
        return sorted(os.listdir(self.runtime)), sorted(os.listdir(self.work))

    def expect_clean(self):
        if self.left() != ([], ["notes.txt"]):
            raise Failure("left behind: %r" % (self.left(),))

    def next_run_names(self, path):
        """A later run tells of path before its prompt, and goes on to it (ESC ends it)."""
        self.term.hang_up()
        self.run_until_prompt()
        screen = self.term.screen().replace("\n", "")
        if path not in screen:
            raise Failure("the next run does not name %s; screen:\n%s" % (path, self.term.screen()))
        self.term.keys("Escape")
        self.expect_exit(3)

    def run_until_prompt(self):
        if os.path.exists(self.rc):
            os.remove(self.rc)
        self.term.start()
        self.term.type("python3 %s %s %s notes.txt\r" % (self.wrapper, self.rc, self.program))
        self.term.wait("Passwort:")


# What each editor is typed to do. "ready": on its screen once it shows the file; "append": keys
# that add WORD as a line of its own and leave the editor in a state to be saved or hung up.
EDITORS = {
    "vim": {"ready": "notes_tmp.txt", "append": [("type", "Go" + WORD), ("keys", "Escape")],
            "save": [("type", ":wq\r")], "quit": [("type", ":q!\r")],
            "write": [("type", ":w\r"), ("wait", "written")]},
    "nano": {"ready": "GNU nano", "append": [("keys", "C-End"), ("type", WORD)],
             "save": [("keys", "C-x"), ("wait", "Save modified"), ("type", "y"), ("wait", "File Name"),
                      ("type", "\r")],
             "quit": [("keys", "C-x"), ("wait", "Save modified"), ("type", "n")],
             "write": [("keys", "C-s"), ("wait", "Wrote")]},
}


def act(case, steps):
    for kind, value in steps:
        if kind == "type":
            case.term.type(value)
        elif kind == "keys":
            case.term.keys(value)
        else:
            case.term.wait(value)


def open_and_append(case, editor):
    case.run()
    case.term.wait(EDITORS[editor]["ready"])
    act(case, EDITORS[editor]["append"])
    case.term.wait(WORD)


def save_and_quit(case, editor):
    open_and_append(case, editor)
    act(case, EDITORS[editor]["save"])
    case.expect_exit(0)
    case.expect_text(OLD + WORD + "\n")
    case.expect_clean()


def quit_unsaved(case, editor):
    open_and_append(case, editor)
    act(case, EDITORS[editor]["quit"])
    case.expect_exit(0)
    case.expect_text(OLD)
    case.expect_clean()


def kept_folder(case):
    """The one run folder kept, with the editor's files and the record of the input file."""
    folders, beside = case.left()
    if len(folders) != 1 or beside[0] != "notes.txt":
        raise Failure("want one kept folder and no container, found %r" % (case.left(),))
    folder = os.path.join(case.runtime, folders[0])
    if os.stat(folder).st_mode & 0o077:
        raise Failure("the kept folder is open to others")
    with open(os.path.join(folder, "kolvex-datei"), "rb") as f:
        if f.read() != case.input.encode():
            raise Failure("the kept folder's record does not name the input file")
    return folder


def vim_swap_holds_edit(case):
    """vim keeps its swap file, with the unsaved line, in the kept run folder."""
    folder = kept_folder(case)
    swaps = [name for name in os.listdir(folder) if name.endswith(".swp")]
    if not swaps:
        raise Failure("no swap file in %s: %r" % (folder, os.listdir(folder)))
    with open(os.path.join(folder, swaps[0]), "rb") as f:
        if WORD.encode() not in f.read():
            raise Failure("the swap file lacks the edit")
    return folder + "/"


def nano_save_secured(case):
    """nano writes NAME.save on the hang-up; the run saves it encrypted beside the input file and
    removes its folder."""
    recovery = case.input + ".wiederherstellung"
    if case.left() != ([], ["notes.txt", "notes.txt.wiederherstellung"]):
        raise Failure("want the folder gone and the container beside the file, found %r" % (case.left(),))
    if os.stat(recovery).st_mode & 0o077:
        raise Failure("the container is open to others")
    if WORD not in case.text(recovery):
        raise Failure("the container lacks the edit: %r" % case.text(recovery))
    return recovery


def hang_up(case, editor):
    open_and_append(case, editor)
    case.term.hang_up()
    case.expect_exit(129)
    case.expect_text(OLD)
    found = vim_swap_holds_edit(case) if editor == "vim" else nano_save_secured(case)
    case.next_run_names(found)


def suspend(case, editor):
    """Ctrl+Z; nano wants ^T first."""
    if editor == "nano":
        case.term.keys("C-t")
    case.term.keys("C-z")


def stop_then_fg(case, editor):
    open_and_append(case, editor)
    suspend(case, editor)
    case.term.wait("Stopped")
    case.term.type("fg\r")
    case.term.wait(WORD)
    act(case, EDITORS[editor]["save"])
    case.expect_exit(0)
    case.expect_text(OLD + WORD + "\n")
    case.expect_clean()


def stop_then_kill(case, editor):
    """The edit saved in the editor, then the job stopped and killed: the changed copy is
    secured, and the folder kept for the editor, which stopped as it reset the terminal from
    the background and ends only once the run has gone."""
    open_and_append(case, editor)
    act(case, EDITORS[editor]["write"])
    suspend(case, editor)
    case.term.wait("Stopped")
    case.term.type("kill %1\r")
    case.expect_exit(143)
    case.expect_text(OLD)
    kept_folder(case)
    recovery = case.input + ".wiederherstellung"
    if not os.path.exists(recovery) or case.text(recovery) != OLD + WORD + "\n":
        raise Failure("the changed copy was not secured: %r" % (case.left(),))


def returns_at_once(case, _):
    case.run()
    case.term.wait("Enter, wenn die Bearbeitung fertig ist")
    wait_until(lambda: os.path.exists(case.term.env["KVX_WRITTEN"]), "the late edit")
    case.term.type("\r")
    case.expect_exit(0)
    case.expect_text(OLD + WORD + "\n")
    case.expect_clean()


CASES = [
    ("save and quit", save_and_quit),
    ("quit without saving", quit_unsaved),
    ("hang-up with an unsaved edit", hang_up),
    ("Ctrl+Z then fg", stop_then_fg),
    ("Ctrl+Z then kill %1", stop_then_kill),
]


def run_case(program, editor, name, body):
    root = tempfile.mkdtemp(prefix="kolvex-editors-")
    # A server of its own for each case: one that is still going away refuses the next session.
    socket = "kolvex-editors-%d-%s" % (os.getpid(), os.path.basename(root))
    case = Case(program, editor, root, socket)
    try:
        body(case, os.path.basename(editor))
        print("ok: %s, %s" % (os.path.basename(editor), name))
        return True
    except Failure as failure:
        print("FAIL: %s, %s: %s" % (os.path.basename(editor), name, failure))
        return False
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True)
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--only", default="")
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    if shutil.which("tmux") is None:
        print("skipped: tmux is missing")
        return 0
    failed = 0
    runs = [(editor, name, body) for editor in ("vim", "nano") for name, body in CASES]
    quick = os.path.join(tempfile.mkdtemp(prefix="kolvex-quick-"), "quick-editor")
    with open(quick, "w") as f:
        f.write(QUICK_EDITOR)
    os.chmod(quick, 0o755)
    runs.append((quick, "an editor that returns at once", returns_at_once))
    for editor, name, body in runs:
        if options.only not in "%s, %s" % (os.path.basename(editor), name):
            continue
        path = shutil.which(editor) if "/" not in editor else editor
        if path is None:
            print("skipped: %s, %s: the editor is not installed" % (editor, name))
            continue
        failed += not run_case(program, path, name, body)
    shutil.rmtree(os.path.dirname(quick), ignore_errors=True)
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
