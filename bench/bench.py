#!/usr/bin/env python3
"""Times /V and /E of the native program on 1, 10 and 100 MB of German prose, fed by piped keys,
and prints one table: each mode against its floor measured in turn with it, one-thread zlib on
the same UTF-16LE text (the compression at level 6 for /V, the inflate into memory for /E), and
the peak memory of both against the text's UTF-16 size; below it gpg and ccrypt where present.
Every time is the best of the rounds, and the input of every run is on disk before it starts.
With --before, a second build of the program (say, of an earlier commit) runs in turn with this
one on the same texts, and gets rows of its own.

Goals, on a machine of two cores or more: /V at most 0.55 times its floor at 10 MB and above;
/E at most 1.0 times its floor at 10 MB and at most 0.6 times at 100 MB; peak memory at most
2 times the text's UTF-16 size at 10 MB and above; start to the first prompt under 20 ms.
Usage: bench/bench.py [--sizes 1,10,100] [--rounds 3] [--build FOLDER] [--before PROGRAM]
                      [--install-peers]"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests"))
from prose import german_prose  # noqa: E402

PASSWORD = "geheim1"
MB = 1_000_000
MIB = 1024 * 1024


def build(folder):
    """The program of the native preset (or of a Release build in folder) and the floor program."""
    if folder is None:
        subprocess.run(["cmake", "--preset", "native"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        folder = os.path.join(ROOT, "build", "native")
    else:
        subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-DCMAKE_BUILD_TYPE=Release"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "--target", "kolvex", "-j%d" % os.cpu_count()], check=True,
                   stdout=subprocess.DEVNULL)
    os.makedirs(os.path.join(folder, "bench"), exist_ok=True)
    helpers = []
    for name, libraries in (("floor", ["-lz"]), ("measure", [])):
        helpers.append(os.path.join(folder, "bench", name))
        subprocess.run(["c++", "-O2", "-std=c++20", os.path.join(HERE, name + ".cpp"), "-o", helpers[-1]] + libraries,
                       check=True)
    return [os.path.join(folder, "kolvex")] + helpers


MEASURE = None


def measure(args, keys=b"", env=None):
    """Seconds and peak resident MB of one run of a program, keys piped in."""
    result = subprocess.run([MEASURE] + args, input=keys, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env=env)
    if result.returncode != 0:
        raise RuntimeError("%s failed" % args)
    seconds, kilobytes = result.stdout.split()[-2:]
    return float(seconds), int(kilobytes) / 1024


def first_prompt_ms(program, folder, env):
    """Median time from starting the program to its first prompt on standard output."""
    path = os.path.join(folder, "prompt.txt")
    with open(path, "w") as f:
        f.write("x\n")
    times = []
    for _ in range(21):
        start = time.perf_counter()
        process = subprocess.Popen([program, path, "-V"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=env)
        seen = b""
        while b"Passwort: " not in seen:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
        times.append((time.perf_counter() - start) * 1000)
        process.kill()
        process.wait()
    return statistics.median(times)


def fresh_copy(source, target):
    """A copy of source at target, on disk before the run it is for: the file system would
    otherwise write it out with that run's own flush, and time the bench's work as the run's."""
    shutil.copy(source, target)
    os.sync()


def best(runs):
    """The fastest of several (seconds, peak MB) runs, with the highest peak of them all."""
    return min(r[0] for r in runs), max(r[1] for r in runs)


def peers(text_path, folder, rounds):
    """Best seconds of gpg and ccrypt one way and back, where they are installed."""
    result = {}
    if shutil.which("gpg"):
        home = tempfile.mkdtemp(dir=folder)
        gpg = ["gpg", "--homedir", home, "--batch", "--yes", "--quiet", "--pinentry-mode", "loopback",
               "--passphrase", PASSWORD]
        packed = os.path.join(folder, "peer.gpg")
        out = os.path.join(folder, "peer.out")
        result["gpg", "/V"] = best([measure(gpg + ["--symmetric", "-o", packed, text_path]) for _ in range(rounds)])[0]
        result["gpg", "/E"] = best([measure(gpg + ["-d", "-o", out, packed]) for _ in range(rounds)])[0]
    if shutil.which("ccrypt"):
        plain = os.path.join(folder, "peer.txt")
        runs = {"/V": [], "/E": []}
        for _ in range(rounds):
            fresh_copy(text_path, plain)
            runs["/V"].append(measure(["ccrypt", "-e", "-f", "-K", PASSWORD, plain]))
            runs["/E"].append(measure(["ccrypt", "-d", "-f", "-K", PASSWORD, plain + ".cpt"]))
        result["ccrypt", "/V"] = best(runs["/V"])[0]
        result["ccrypt", "/E"] = best(runs["/E"])[0]
    return result


def run_program(program, text_path, folder, env, rounds):
    """Best (seconds, peak MB) of /V and of /E, each /E reading the container its /V wrote."""
    work = os.path.join(folder, "notes.txt")
    runs = {"/V": [], "/E": []}
    for _ in range(rounds):
        fresh_copy(text_path, work)
        runs["/V"].append(measure([program, work, "-V"], (PASSWORD + "\n" + PASSWORD + "\nHinweis\n").encode(), env))
        runs["/E"].append(measure([program, work, "-E"], (PASSWORD + "\n").encode(), env))
        with open(work, "rb") as a, open(text_path, "rb") as b:
            if a.read() != b.read():
                raise RuntimeError("/V then /E did not give the text back")
    return best(runs["/V"]), best(runs["/E"])


def print_table(rows, others, prompt, rounds):
    print("%5s %-7s %8s %8s %7s %8s %8s %7s %8s %7s" % (
        "MB", "program", "/V s", "compr s", "x floor", "/E s", "infl s", "x floor", "peak MB", "x utf16"))
    for size, name, (v, v_peak), (e, e_peak), floor in rows:
        peak = max(v_peak, e_peak)
        print("%5d %-7s %8.3f %8.3f %7.2f %8.3f %8.3f %7.2f %8.1f %7.2f" % (
            size, name, v, floor["compress"], v / floor["compress"], e, floor["decompress"],
            e / floor["decompress"], peak, peak * MIB / floor["utf16"]))
    for (size, peer, mode), taken in sorted(others.items()):
        print("%5d %-7s %s %8.3f s" % (size, peer, mode, taken))
    print("start to first prompt: %.1f ms (median of 21); best of %d rounds; load average %.2f %.2f %.2f; %d cores"
          % ((prompt, rounds) + os.getloadavg() + (os.cpu_count(),)))
    print("floors: one-thread zlib, level 6 compression and inflate into memory, on the same UTF-16LE text,"
          " in turn with the programs")
    print("goals: /V x floor <= 0.55 at 10 MB and above; /E x floor <= 1.0 at 10 MB and <= 0.6 at 100 MB;"
          " x utf16 <= 2 at 10 MB and above; first prompt < 20 ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="1,10,100", help="text sizes in MB")
    parser.add_argument("--rounds", type=int, default=3, help="runs of each program; the best counts")
    parser.add_argument("--build", help="a build folder of its own instead of the native preset's")
    parser.add_argument("--before", help="a second build of the program to time in turn with this one")
    parser.add_argument("--install-peers", action="store_true", help="install gnupg and ccrypt first")
    options = parser.parse_args()
    if options.install_peers:
        subprocess.run([os.path.join(ROOT, "tools", "ensure-packages.sh"), "gnupg", "ccrypt"])
    global MEASURE
    program, floor_program, MEASURE = build(options.build)
    programs = [("now", program)] + ([("before", os.path.abspath(options.before))] if options.before else [])
    folder = tempfile.mkdtemp(prefix="kvx-bench-")
    env = {"PATH": os.environ.get("PATH", ""), "LANG": "C.UTF-8", "TMPDIR": folder}
    rows = []
    others = {}
    try:
        for size in (int(s) for s in options.sizes.split(",")):
            text_path = os.path.join(folder, "text.txt")
            with open(text_path, "wb") as f:
                f.write(german_prose(size * MB).encode("utf-8"))
            floor = {}
            runs = {name: ([], []) for name, _ in programs}
            # The floor and the programs take turns round by round, so that a change in the
            # machine's speed meets them alike; the floor is the best of two calls each round,
            # and the programs swap places from round to round, so that neither always follows it.
            for round_number in range(options.rounds):
                out = subprocess.run([floor_program, text_path, "2"], check=True, capture_output=True,
                                     text=True).stdout
                for key, value in (line.split() for line in out.split("\n") if line):
                    floor[key] = min(float(value), floor.get(key, float("inf")))
                for name, path in programs if round_number % 2 == 0 else programs[::-1]:
                    v, e = run_program(path, text_path, folder, env, 1)
                    runs[name][0].append(v)
                    runs[name][1].append(e)
            for name, _ in programs:
                rows.append((size, name, best(runs[name][0]), best(runs[name][1]), floor))
            for (peer, mode), taken in peers(text_path, folder, options.rounds).items():
                others[size, peer, mode] = taken
        prompt = first_prompt_ms(program, folder, env)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print_table(rows, others, prompt, options.rounds)


if __name__ == "__main__":
    main()
