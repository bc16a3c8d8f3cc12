#!/usr/bin/env python3
"""Runs on a file system whose times have whole seconds (ext4 with 128-byte inodes, made in a
small image and loop-mounted here), where a change within one second keeps the time stamp:

- the edit cycle with an editor that saves at once, in the second the copy was written: the edit
  is stored;
- a change of the same size made while -V, -E and the edit cycle wait at the password prompt, in
  the second the file was read (its time stamp is put back to that whole second, so that the
  file's size, time and inode are exactly what the run read): the run refuses with the
  changed-meanwhile line and leaves the changed file as it is.

Mounting needs root and a loop device; without them the test is skipped with its reason (exit
code 77). The image and its mount point live in a temporary folder that goes, unmounted, on
every way out, a signal included.

Usage: coarse_clock_test.py --program PROGRAM --editor STAND_IN_EDITOR"""
import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvxformat  # noqa: E402

SKIPPED = 77
TEXT = "Erste Zeile\r\nZweite Zeile\r\n"
EDITED = TEXT + "Neue Zeile\r\n"  # what the stand-in editor appends
PASSWORD = "geheim1"
CHANGED = "Die Datei \"%s\" wurde inzwischen von einem anderen Programm geändert!"


class Skip(Exception):
    pass


def run_quietly(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    return done.returncode, done.stdout.decode(errors="replace").strip()


class CoarseFileSystem:
    """A fresh ext4 of 128-byte inodes, mounted on a folder of its own while the block runs."""

    def __enter__(self):
        if os.geteuid() != 0:
            raise Skip("mounting a file system needs root")
        if shutil.which("mkfs.ext4") is None:
            raise Skip("mkfs.ext4 is missing")
        self.folder = tempfile.mkdtemp(prefix="kvx-coarse-")
        self.mounted = False
        try:
            image = os.path.join(self.folder, "fs.img")
            self.root = os.path.join(self.folder, "mnt")
            os.mkdir(self.root)
            with open(image, "wb") as f:
                f.truncate(16 << 20)
            code, said = run_quietly(["mkfs.ext4", "-q", "-F", "-I", "128", image])
            if code != 0:
                raise Skip("mkfs.ext4 failed: " + said)
            code, said = run_quietly(["mount", "-o", "loop,nodev,nosuid", image, self.root])
            if code != 0:
                raise Skip("no loop mount here: " + said)
            self.mounted = True
            probe = os.path.join(self.root, "probe")
            open(probe, "wb").close()
            os.utime(probe, ns=(1_500_000_000, 1_500_000_000))
            if os.stat(probe).st_mtime_ns % 1_000_000_000 != 0:
                raise Skip("the file system keeps parts of a second")
            os.remove(probe)
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def __exit__(self, *_):
        if self.mounted and run_quietly(["umount", self.root])[0] != 0:
            run_quietly(["umount", "-l", self.root])
        self.mounted = False
        shutil.rmtree(self.folder, ignore_errors=True)
        return False


class Case:
    def __init__(self, options, root, name):
        self.options = options
        self.folder = os.path.join(root, name)
        os.mkdir(self.folder)
        self.file = os.path.join(self.folder, "notes.txt")
        runtime = os.path.join(self.folder, "run")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, LANG="C.UTF-8", XDG_RUNTIME_DIR=runtime, TMPDIR=runtime,
                        VISUAL=os.path.abspath(options.editor), KOLVEX_FAKE_EDITOR="append")

    def write(self, data):
        with open(self.file, "wb") as f:
            f.write(data)

    def read(self):
        with open(self.file, "rb") as f:
            return f.read()

    def run(self, args, keys, prompt=None, at_prompt=None):
        """Runs the program with keys from a pipe; at_prompt runs once prompt shows, before the
        keys are given. Answers the exit code and the output."""
        process = subprocess.Popen([os.path.abspath(self.options.program), "notes.txt"] + args,
                                   cwd=self.folder, env=self.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = b""
        try:
            while prompt is not None and prompt.encode() not in output:
                ready, _, _ = select.select([process.stdout], [], [], 30)
                chunk = os.read(process.stdout.fileno(), 4096) if ready else b""
                if not chunk:
                    raise AssertionError("no prompt %r; the run said:\n%s" % (prompt, output.decode()))
                output += chunk
            if at_prompt:
                at_prompt()
            process.stdin.write(keys.encode())
            process.stdin.close()
            output += process.stdout.read()
            process.wait(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return process.returncode, output.decode().replace("\r", "")

    def change_in_place(self):
        """Changes one byte of the file in place and puts its time stamp back: the same size, the
        same whole second, the same inode."""
        before = os.stat(self.file)
        with open(self.file, "r+b") as f:
            f.seek(before.st_size // 2)
            byte = f.read(1)
            f.seek(before.st_size // 2)
            f.write(bytes([byte[0] ^ 0x20]))
        os.utime(self.file, ns=(before.st_atime_ns, before.st_mtime_ns))
        after = os.stat(self.file)
        identity = lambda s: (s.st_size, s.st_mtime_ns, s.st_ino, s.st_dev, s.st_nlink)  # noqa: E731
        if identity(after) != identity(before):
            raise AssertionError("the change did not keep the file's identity")


def check(errors, name, condition, output):
    if not condition:
        errors.append("%s\n  the run said:\n%s" % (name, output))


def same_second_save(options, root, errors):
    case = Case(options, root, "save")
    case.write(kvxformat.write(TEXT, PASSWORD))
    code, output = case.run([], PASSWORD + "\n")
    stored = kvxformat.read(case.read(), PASSWORD)[2] if code == 0 else None
    check(errors, "a save within the second the copy was written is stored",
          code == 0 and output.rstrip().endswith("OK.") and stored == EDITED, output)


def change_at_prompt(options, root, errors):
    plain = TEXT.encode("ascii")
    container = kvxformat.write(TEXT, PASSWORD)
    cases = [
        ("-V", plain, ["-V"], "Neues Passwort: ", "%s\n%s\nHinweis\n" % (PASSWORD, PASSWORD)),
        ("-E", container, ["-E"], "Passwort: ", PASSWORD + "\n"),
        ("the edit cycle", container, [], "Passwort: ", PASSWORD + "\n"),
    ]
    for name, start, args, prompt, keys in cases:
        case = Case(options, root, "prompt" + (args[0] if args else "-edit"))
        case.write(start)
        code, output = case.run(args, keys, prompt, case.change_in_place)
        changed = bytearray(start)
        changed[len(start) // 2] ^= 0x20
        check(errors, "%s: a same-size change in the same second at the prompt is refused" % name,
              code == 1 and CHANGED % case.file in output and case.read() == bytes(changed)
              and not os.listdir(case.env["XDG_RUNTIME_DIR"]), output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--editor", required=True)
    options = parser.parse_args()

    # A signal (a ctest timeout) ends the test through the cleanup like any other way out.
    def leave(number, _frame):
        raise SystemExit(128 + number)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, leave)
    errors = []
    try:
        with CoarseFileSystem() as fs:
            same_second_save(options, fs.root, errors)
            change_at_prompt(options, fs.root, errors)
    except Skip as reason:
        print("coarse_clock: skipped: %s" % reason)
        return SKIPPED
    for error in errors:
        print("coarse_clock: FAILED: " + error)
    print("coarse_clock: %s" % ("FAILED" if errors else "passed"))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
