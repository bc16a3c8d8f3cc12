#!/usr/bin/env python3
"""Kills the native program (SIGKILL) at many points of /V, /E and the encryption back of the edit
cycle on a multi-megabyte file and checks each time that the input file holds its complete old or
its complete new bytes, and that nothing stays beside the input file: an unfinished new file
has no name, the complete one gets its name only the moment before it takes the input's place,
and the old one keeps a name only the moment after. No run removes what a killed run left, as
no run can tell such a file from the user's.

Each kill is put down to the stage of the input file's replacement it landed in: before it (old
bytes, no new file being written), during it (old bytes, and the program held an unfinished new
file in the input's folder, named or not) or after it (new bytes). The program is stopped for a
moment before each kill to see which. Half the timed kill points spread evenly over the time an
undisturbed run of the same mode takes, the other half over its last third, where the input file
is written; since that write may take a millisecond only, a few more kills follow its first
trace closely. A mode fails unless kills landed in all three stages: a replacement written over
the input in place shows no new file, so no kill of it counts as inside the write, and the kills
that follow its first trace leave neither old nor new bytes. Both directions are deterministic
(no salt), so the complete new bytes are known from the undisturbed run."""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from prose import german_prose  # noqa: E402

PASSWORD = b"geheim1\n"
# Seconds from the first trace of the write to the kill.
WRITE_DELAYS = [0, 0.0002, 0.0005, 0.001, 0.002]
NEW_PASSWORD = PASSWORD * 2 + b"Hinweis\n"


class Runner:
    def __init__(self, program, editor, folder):
        self.program = program
        self.folder = folder
        self.data = os.path.join(folder, "data")
        self.temp = os.path.join(folder, "temp")
        os.makedirs(self.data)
        os.makedirs(self.temp)
        self.input = os.path.join(self.data, "notes.txt")
        self.env = {"PATH": os.environ.get("PATH", ""), "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": self.temp, "VISUAL": editor}

    def start(self, switch, keys, content):
        with open(self.input, "wb") as f:
            f.write(content)
        for name in os.listdir(self.data):
            if name != os.path.basename(self.input):
                os.remove(os.path.join(self.data, name))
        shutil.rmtree(self.temp)
        os.mkdir(self.temp)
        args = [self.program, self.input] + ([switch] if switch else [])
        process = subprocess.Popen(args, cwd=self.folder, env=self.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        process.stdin.write(keys)
        process.stdin.close()
        return process

    def sweep(self):
        """A run that ends at its first prompt (its keys end at once), after the start-up."""
        subprocess.run([self.program, self.input, "-E"], cwd=self.folder, env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def beside_input(self):
        return sorted(n for n in os.listdir(self.data) if n != os.path.basename(self.input))

    def writing(self, pid):
        """Whether the program holds a new file in the input's folder: one with a name beside the
        input, or one without a name yet (shown as "#<inode> (deleted)")."""
        if self.beside_input():
            return True
        fds = "/proc/%d/fd" % pid
        try:
            targets = [os.readlink(os.path.join(fds, fd)) for fd in os.listdir(fds)]
        except OSError:
            return False
        return any(os.path.dirname(t) == self.data and t != self.input for t in targets)

    def read_input(self):
        with open(self.input, "rb") as f:
            return f.read()


def kill_points(seconds, count):
    half = count // 2
    spread = [1.25 * i / (half - 1) for i in range(half)]
    end = [0.7 + 0.35 * i / (count - half - 1) for i in range(count - half)]
    return [seconds * f for f in spread + end]


def kill_once(runner, switch, keys, old, new, delay, on_write=False):
    """Kills after delay seconds, counted from the start or, with on_write, from the moment the
    input file changes or a new file appears beside it. Returns the stage the kill landed in, or
    None when the input holds neither old nor new bytes."""
    process = runner.start(switch, keys, old)
    if on_write:
        before = os.stat(runner.input)
        while process.poll() is None and not runner.writing(process.pid):
            now = os.stat(runner.input)
            if (now.st_ino, now.st_size, now.st_mtime_ns) != (before.st_ino, before.st_size, before.st_mtime_ns):
                break
    time.sleep(delay)
    process.send_signal(signal.SIGSTOP)
    writing = runner.writing(process.pid)
    process.send_signal(signal.SIGKILL)
    process.wait()
    content = runner.read_input()
    if content == new:
        return "after"
    if content == old:
        return "during" if writing else "before"
    return None


def kill_mode(runner, name, switch, keys, old, new, seconds, points):
    stages = {"before": [], "during": [], "after": []}
    failures = 0

    def kill(delay, on_write=False):
        nonlocal failures
        stage = kill_once(runner, switch, keys, old, new, delay, on_write)
        # No run removes a file by its name, so what a killed run left stays. Only a kill in the
        # instant between naming the complete new file and swapping it into place may leave one,
        # and then it is that complete file, beside the old input; or a kill in the instant
        # between the swap and the removal of the old file, which then stays beside the new.
        left = runner.beside_input()
        runner.sweep()
        if runner.beside_input() != left:
            failures += 1
            print("crash: %s killed %.4f s in: the next run removed %s" % (name, delay, left))
        for leftover in left:
            path = os.path.join(runner.data, leftover)
            with open(path, "rb") as f:
                content = f.read()
            os.remove(path)
            if (content, stage) not in ((new, "during"), (old, "after")):
                failures += 1
                print("crash: %s killed %.4f s in left %s beside the input file"
                      % (name, delay, leftover))
        if stage is None:
            failures += 1
            print("crash: %s killed %.4f s after %s left neither old nor new bytes"
                  % (name, delay, "the write began" if on_write else "the start"))
        else:
            stages[stage].append(delay)

    for delay in kill_points(seconds, points):
        kill(delay)
    # The write may take a millisecond only: these kills follow its first trace.
    for delay in WRITE_DELAYS:
        kill(delay, on_write=True)
    # A busy machine runs slower than the undisturbed run did.
    while not stages["after"] and not failures and max(stages["before"] + stages["during"]) < 10 * seconds:
        kill(1.5 * max(stages["before"] + stages["during"]))
    print("crash: %-10s %.2f s undisturbed, %d kills: %d before, %d during, %d after the write"
          % (name, seconds, sum(map(len, stages.values())), len(stages["before"]), len(stages["during"]),
             len(stages["after"])))
    for stage, delays in stages.items():
        if not delays:
            failures += 1
            print("crash: %s: no kill landed %s the write of the replacement" % (name, stage))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--editor", required=True, help="the stand-in editor")
    parser.add_argument("--size", type=int, default=6_000_000)
    parser.add_argument("--points", type=int, default=20, help="kill points per mode")
    options = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="kvx-crash-")
    failures = 0
    try:
        runner = Runner(os.path.abspath(options.program), os.path.abspath(options.editor), folder)
        plain = b"\xef\xbb\xbf" + german_prose(options.size).encode("utf-8")

        def undisturbed(switch, keys, content):
            begin = time.monotonic()
            process = runner.start(switch, keys, content)
            process.wait()
            return runner.read_input(), time.monotonic() - begin

        container, _ = undisturbed("-V", NEW_PASSWORD, plain)
        modes = [("/V", "-V", NEW_PASSWORD, plain), ("/E", "-E", PASSWORD, container),
                 ("edit cycle", None, PASSWORD, container)]
        for name, switch, keys, old in modes:
            new, seconds = undisturbed(switch, keys, old)
            if new == old:
                print("crash: %s did not change the file" % name)
                failures += 1
                continue
            failures += kill_mode(runner, name, switch, keys, old, new, seconds, options.points)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("crash: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
