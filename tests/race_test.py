#!/usr/bin/env python3
"""Runs of the program that meet at one file, many rounds each: two /V at once, two /E at once,
/V against the edit cycle and /E against the edit cycle, all with keys from pipes. After every
round the file must hold exactly one valid result, made by exactly the runs that said OK (one
after the other where both did), and every run that did not say OK must have said why.

Usage: race_test.py --program PROGRAM --switch - --editor STAND_IN_EDITOR [--runner LAUNCHER]
The Windows program runs through the launcher (tests/wine-run.sh) and finds the stand-in editor
in place of Wine's own WordPad in the session's prefix; the Linux one starts it as the user's
editor."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvxformat  # noqa: E402

TEXT = "Erste Zeile\r\nZweite Zeile\r\n"
EDITED = TEXT + "Neue Zeile\r\n"  # what the stand-in editor appends
PASSWORD = "geheim1"


class Race:
    def __init__(self, options, folder):
        self.options = options
        self.folder = folder
        self.file = os.path.join(folder, "notes.txt")
        self.env = dict(os.environ, LANG="C.UTF-8", XDG_RUNTIME_DIR=os.path.join(folder, "temp"),
                        KOLVEX_FAKE_EDITOR="append")
        os.makedirs(self.env["XDG_RUNTIME_DIR"])
        if options.switch == "-":
            self.env["VISUAL"] = os.path.abspath(options.editor)
        else:
            self.env["WINEDLLOVERRIDES"] = os.environ.get("WINEDLLOVERRIDES", "mscoree,mshtml=") + ";wordpad.exe=n"

    def command(self, mode):
        args = [os.path.abspath(self.options.program), "notes.txt"]
        if mode != "edit":
            args.append(self.options.switch + mode)
        return ([os.path.abspath(self.options.runner)] if self.options.runner else []) + args

    def start_all(self, runs):
        """Starts each (mode, keys) run, the later ones a random moment after the first; gives
        each run's output once all have ended."""
        outputs = [None] * len(runs)

        def one(i, mode, keys, delay):
            if delay:
                threading.Event().wait(delay)
            done = subprocess.run(self.command(mode), cwd=self.folder, env=self.env, input=keys.encode(),
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300)
            outputs[i] = done.stdout.decode("latin-1").replace("\r", "")

        threads = [threading.Thread(target=one, args=(i, mode, keys, i * random.uniform(0, self.options.spread)))
                   for i, (mode, keys) in enumerate(runs)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return outputs

    def write(self, data):
        with open(self.file, "wb") as f:
            f.write(data)

    def read(self):
        with open(self.file, "rb") as f:
            return f.read()

    def holds(self, password, text):
        try:
            return kvxformat.read(self.read(), password)[2] == text
        except kvxformat.FormatError:
            return False


def said_ok(output):
    lines = [line for line in output.split("\n") if line.strip()]
    return bool(lines) and lines[-1] == "OK."


def said_why(output):
    """A run that did not succeed ends with a line that tells why (all such lines end with "!")."""
    return any(line.endswith("!") for line in output.split("\n") if not line.startswith("Kolvex"))


def new_password(password):
    return "%s\n%s\nHinweis\n" % (password, password)


# Each scenario: the file to start from, the runs, and the outcomes allowed, as the set of runs
# that say OK with a check of the file for it.
def scenarios():
    plain = TEXT.encode("ascii")
    container = kvxformat.write(TEXT, PASSWORD)
    return [
        ("two /V", plain, [("V", new_password("erstes1")), ("V", new_password("zweites2"))],
         {(0,): lambda r: r.holds("erstes1", TEXT), (1,): lambda r: r.holds("zweites2", TEXT)}),
        ("two /E", container, [("E", PASSWORD + "\n"), ("E", PASSWORD + "\n")],
         {(0,): lambda r: r.read() == plain, (1,): lambda r: r.read() == plain}),
        ("/E against the edit cycle", container, [("edit", PASSWORD + "\n"), ("E", PASSWORD + "\n")],
         {(0,): lambda r: r.holds(PASSWORD, EDITED), (1,): lambda r: r.read() == plain,
          (0, 1): lambda r: r.read() == EDITED.encode("ascii")}),
        ("/V against the edit cycle", plain, [("V", new_password(PASSWORD)), ("edit", PASSWORD + "\n")],
         {(0,): lambda r: r.holds(PASSWORD, TEXT), (0, 1): lambda r: r.holds(PASSWORD, EDITED)}),
    ]


def round_errors(race, name, start, runs, allowed):
    race.write(start)
    # Another run's kept working copy is no concern of the next round.
    shutil.rmtree(race.env["XDG_RUNTIME_DIR"], ignore_errors=True)
    os.makedirs(race.env["XDG_RUNTIME_DIR"])
    outputs = race.start_all(runs)
    ok = tuple(i for i, output in enumerate(outputs) if said_ok(output))
    errors = []
    check = allowed.get(ok)
    if check is None:
        errors.append("%s: runs %s said OK, which no order of them allows" % (name, list(ok)))
    elif not check(race):
        errors.append("%s: runs %s said OK, but the file is not what they made" % (name, list(ok)))
    for i, output in enumerate(outputs):
        if i not in ok and not said_why(output):
            errors.append("%s: run %d neither said OK nor why" % (name, i))
    # An edit cycle that could not store its edit (the file changed meanwhile) saves it beside.
    recovery = os.path.join(race.folder, "notes.txt.wiederherstellung")
    if os.path.exists(recovery):
        with open(recovery, "rb") as f:
            if kvxformat.read(f.read(), PASSWORD)[2] != EDITED:
                errors.append("%s: the edit saved beside the file is not the edit" % name)
        os.remove(recovery)
    left = sorted(set(os.listdir(race.folder)) - {"notes.txt", "temp"})
    if left:
        errors.append("%s: left beside the file: %s" % (name, left))
    if errors:
        errors += ["  run %d said:\n%s" % (i, output) for i, output in enumerate(outputs)]
    return errors, ok


def place_stand_in_wordpad(editor):
    """The stand-in takes the place of Wine's WordPad in the session's own prefix, whose files
    are hard links into a template: the name is removed first, so the template keeps its own."""
    drive = os.path.join(os.environ["KOLVEX_WINEPREFIX"], "drive_c")
    for programs in ("Program Files (x86)", "Program Files"):
        folder = os.path.join(drive, programs, "Windows NT", "Accessories")
        if os.path.isdir(folder):
            target = os.path.join(folder, "wordpad.exe")
            if os.path.exists(target):
                os.unlink(target)
            shutil.copy(editor, target)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--switch", required=True, help="the switch character: - or /")
    parser.add_argument("--editor", required=True, help="the stand-in editor")
    parser.add_argument("--runner", default="", help="the launcher of the Windows program")
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--jobs", type=int, default=1, help="rounds run side by side, each in a folder of its own")
    parser.add_argument("--spread", type=float, default=0.05,
                        help="seconds at most between the starts of the runs of a round")
    options = parser.parse_args()
    if options.switch != "-":
        place_stand_in_wordpad(options.editor)
    failures = 0
    for name, start, runs, allowed in scenarios():
        tally, reports = {}, []
        rounds = list(range(options.rounds))
        lock = threading.Lock()

        # Each lane has a folder of its own and takes rounds until none is left or one failed.
        def lane():
            folder = tempfile.mkdtemp(prefix="kvx-race-")
            try:
                race = Race(options, folder)
                while True:
                    with lock:
                        if not rounds or reports:
                            return
                        rounds.pop()
                    errors, ok = round_errors(race, name, start, runs, allowed)
                    with lock:
                        tally[ok] = tally.get(ok, 0) + 1
                        if errors:
                            reports.append("\n".join(errors))
            finally:
                shutil.rmtree(folder, ignore_errors=True)

        lanes = [threading.Thread(target=lane) for _ in range(options.jobs)]
        for thread in lanes:
            thread.start()
        for thread in lanes:
            thread.join()
        if reports:
            failures += 1
            print(reports[0])
        print("race: %-26s %s" % (name, ", ".join("%d x OK by %s" % (n, list(k)) for k, n in sorted(tally.items()))))
    print("race: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
