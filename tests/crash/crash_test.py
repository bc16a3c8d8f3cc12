#!/usr/bin/env python3
"""Kills the native program (SIGKILL) at many points of /V, /E and the encryption back of the edit
cycle on a multi-megabyte file and checks each time that the input file holds its complete old or
its complete new bytes, and that nothing stays beside the input file once the next run has
started: an unfinished new file has no name where the file system allows that, and a run
removes what a killed run left there otherwise.

Half the kill points spread evenly over the time an undisturbed run of the same mode takes, the
other half over its last third, where the input file is written. Both
directions are deterministic (no salt), so the complete new bytes are known from that run."""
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
        self.env = {"PATH": os.environ.get("PATH", ""), "LANG": "C.UTF-8", "TMPDIR": self.temp, "VISUAL": editor}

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

    def read_input(self):
        with open(self.input, "rb") as f:
            return f.read()


def kill_points(seconds, count):
    half = count // 2
    spread = [1.25 * i / (half - 1) for i in range(half)]
    end = [0.7 + 0.35 * i / (count - half - 1) for i in range(count - half)]
    return [seconds * f for f in spread + end]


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
            outcomes = {"old": 0, "new": 0, "strays": 0}
            for delay in kill_points(seconds, options.points):
                process = runner.start(switch, keys, old)
                time.sleep(delay)
                process.send_signal(signal.SIGKILL)
                process.wait()
                content = runner.read_input()
                # Only a kill between naming the new file and renaming it can leave one.
                outcomes["strays"] += len(runner.beside_input())
                runner.sweep()
                if runner.beside_input():
                    failures += 1
                    print("crash: %s killed after %.3f s left %s beside the input file after the next run"
                          % (name, delay, runner.beside_input()))
                if content == old:
                    outcomes["old"] += 1
                elif content == new:
                    outcomes["new"] += 1
                else:
                    failures += 1
                    print("crash: %s killed after %.3f s left %d bytes, neither old nor new"
                          % (name, delay, len(content)))
            print("crash: %-10s %.2f s undisturbed, %d kills: %d old, %d new, %d unfinished files left by the kill"
                  % (name, seconds, options.points, outcomes["old"], outcomes["new"], outcomes["strays"]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("crash: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
