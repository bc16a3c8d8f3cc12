#!/usr/bin/env python3
"""Times /V and /E of the native program on 1, 10 and 100 MB of German prose, fed by piped keys,
against the floor measured in the same run (zlib alone on the same UTF-16LE text, one call each
way, plus a plain UTF-16 to UTF-8 conversion for /E) and against gpg and ccrypt where present.

Goals: /V at most 1.15 times the compression floor, /E at most 1.5 times the decompression and
conversion floor, peak memory at most 4 times the text's UTF-16 size, start to the first
prompt under 20 ms. Usage: bench/bench.py [--sizes 1,10,100] [--build FOLDER] [--install-peers]"""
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


def peers(text_path, folder):
    """Seconds of gpg and ccrypt one way and back, where they are installed."""
    result = {}
    if shutil.which("gpg"):
        home = tempfile.mkdtemp(dir=folder)
        gpg = ["gpg", "--homedir", home, "--batch", "--yes", "--quiet", "--pinentry-mode", "loopback",
               "--passphrase", PASSWORD]
        packed = os.path.join(folder, "peer.gpg")
        result["gpg", "/V"] = measure(gpg + ["--symmetric", "-o", packed, text_path])[0]
        result["gpg", "/E"] = measure(gpg + ["-d", "-o", os.path.join(folder, "peer.out"), packed])[0]
    if shutil.which("ccrypt"):
        plain = os.path.join(folder, "peer.txt")
        shutil.copy(text_path, plain)
        result["ccrypt", "/V"] = measure(["ccrypt", "-e", "-f", "-K", PASSWORD, plain])[0]
        result["ccrypt", "/E"] = measure(["ccrypt", "-d", "-f", "-K", PASSWORD, plain + ".cpt"])[0]
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="1,10,100", help="text sizes in MB")
    parser.add_argument("--build", help="a build folder of its own instead of the native preset's")
    parser.add_argument("--install-peers", action="store_true", help="install gnupg and ccrypt first")
    options = parser.parse_args()
    if options.install_peers:
        subprocess.run([os.path.join(ROOT, "tools", "ensure-packages.sh"), "gnupg", "ccrypt"])
    global MEASURE
    program, floor_program, MEASURE = build(options.build)
    folder = tempfile.mkdtemp(prefix="kvx-bench-")
    env = {"PATH": os.environ.get("PATH", ""), "LANG": "C.UTF-8", "TMPDIR": folder}
    rows = []
    try:
        for size in (int(s) for s in options.sizes.split(",")):
            text_path = os.path.join(folder, "text.txt")
            with open(text_path, "wb") as f:
                f.write(b"\xef\xbb\xbf" + german_prose(size * MB).encode("utf-8"))
            out = subprocess.run([floor_program, text_path], check=True, capture_output=True, text=True).stdout
            floor = {k: float(v) for k, v in (line.split() for line in out.split("\n") if line)}
            work = os.path.join(folder, "notes.txt")
            shutil.copy(text_path, work)
            v = measure([program, work, "-V"], (PASSWORD + "\n" + PASSWORD + "\nHinweis\n").encode(), env)
            e = measure([program, work, "-E"], (PASSWORD + "\n").encode(), env)
            with open(work, "rb") as a, open(text_path, "rb") as b:
                if a.read() != b.read():
                    raise RuntimeError("/V then /E did not give the text back")
            others = peers(text_path, folder)
            for mode, (seconds, peak), base in (("/V", v, floor["compress"]),
                                                ("/E", e, floor["decompress"] + floor["convert"])):
                rows.append((size, mode, seconds, size / seconds, seconds / base, peak, peak * 1024 * 1024 / floor["utf16"],
                             others.get(("gpg", mode)), others.get(("ccrypt", mode)), base))
        prompt = first_prompt_ms(program, folder, env)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    def peer(value):
        return "%8.3f" % value if value is not None else "       -"
    print("%5s %4s %8s %8s %8s %8s %8s %8s %8s %8s" % ("MB", "mode", "seconds", "MB/s", "floor s", "ratio",
                                                       "peak MB", "x utf16", "gpg s", "ccrypt s"))
    for size, mode, seconds, rate, ratio, peak, times, gpg, ccrypt, base in rows:
        print("%5d %4s %8.3f %8.1f %8.3f %8.2f %8.1f %8.2f %s %s" % (size, mode, seconds, rate, base, ratio, peak,
                                                                    times, peer(gpg), peer(ccrypt)))
    print("start to first prompt: %.1f ms (median of 21)" % prompt)
    print("goals: /V ratio <= 1.15, /E ratio <= 1.5, peak <= 4 x utf16, first prompt < 20 ms")


if __name__ == "__main__":
    main()
