#!/usr/bin/env python3
"""End-to-end cases for both programs: each case starts the real program in a real terminal
(tmux; the Windows program under Wine, which gives it a Windows console there), types its keys,
and checks the screen line by line and the files afterwards.

A case (JSON) holds: name, files and folders to create, one run or a list of "runs" in the
same folder, and the files expected afterwards. A run holds: args, env, "editor" (the stand-in
editor's mode: it is put in place as WordPad.exe), steps (wait for a text, then type keys, a
line, or press "key": "esc"), the expected screen lines from the first line, and "by": "peer"
to run the other program (skipped when it is not built). File contents are a text (written as
UTF-8), or {"text"|"repeat"+"times"+"tail", "as": "ansi"|"utf8"|"legacy", "key": K}, where
"ansi" is the program's ANSI code page (UTF-8 with its mark on Linux, code page 1252 under
Wine) and "legacy" the old byte cipher under key K. Placeholders: {prog}, {sw}, {banner},
{help}, {abs:NAME} (NAME's absolute path as the program shows it), {tmp:NAME} (the working copy
NAME as the program shows it) and {tmpdir}.
"""
import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SOCKET = "kolvex-e2e-%d" % os.getpid()
END = "__KOLVEX_END__"


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET, "-u"] + list(args), check=check,
                          capture_output=True, text=True).stdout


class Program:
    """How to start one of the two programs and how it names things."""

    def __init__(self, kind, build):
        self.kind = kind
        self.build = os.path.abspath(build)
        if kind == "native":
            self.exe = os.path.join(self.build, "kolvex")
            self.prog, self.sw = "kolvex", "-"
        else:
            self.exe = os.path.join(self.build, "Kolvex.exe")
            self.prog, self.sw = "Kolvex.exe", "/"
            self.prefix = os.environ.get("KOLVEX_WINEPREFIX", os.path.join(self.build, "wineprefix"))

    def environment(self, tmpdir):
        env = {"LANG": "C.UTF-8", "TERM": "xterm-256color", "PATH": os.environ.get("PATH", "")}
        if self.kind == "native":
            env["TMPDIR"] = tmpdir
        else:
            env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", HOME=os.environ.get("HOME", "/root"),
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        return env

    def command(self, args):
        runner = [os.path.join(ROOT, "tests", "wine-run.sh")] if self.kind == "windows" else []
        return " ".join(shlex.quote(a) for a in runner + [self.exe] + args)

    def shown_path(self, path):
        return path if self.kind == "native" else "Z:" + path.replace("/", "\\")

    def working_copy_dir(self, tmpdir):
        if self.kind == "native":
            return tmpdir
        users = os.path.join(self.prefix, "drive_c", "users")
        return os.path.join(users, os.listdir(users)[0] if os.path.isdir(users) else "root", "Temp")


def expand(value, program, workdir, tmpdir, common):
    if isinstance(value, list):
        out = []
        for item in value:
            if item in ("{banner}", "{help}"):
                out += [expand(line, program, workdir, tmpdir, common) for line in common[item[1:-1]]]
            else:
                out.append(expand(item, program, workdir, tmpdir, common))
        return out
    text = value.replace("{prog}", program.prog).replace("{sw}", program.sw).replace("{tmpdir}", tmpdir)
    while "{abs:" in text:
        start = text.index("{abs:")
        end = text.index("}", start)
        name = text[start + 5:end]
        text = text[:start] + program.shown_path(os.path.join(workdir, name)) + text[end + 1:]
    return text


def screen():
    lines = tmux("capture-pane", "-p", "-J", "-t", "case", "-S", "0", "-E", "-").split("\n")
    return [line.rstrip() for line in lines]


def wait_for(text, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if any(text in line for line in screen()):
            return True
        time.sleep(0.1)
    return False


def type_keys(step):
    if "keys" in step:
        tmux("send-keys", "-t", "case", "-l", step["keys"])
    if step.get("enter", True):
        tmux("send-keys", "-t", "case", "Enter")


def run_case(case, program, common, timeout):
    workdir = tempfile.mkdtemp(prefix="kolvex-e2e-")
    tmpdir = os.path.join(workdir, "tmp")
    os.mkdir(tmpdir)
    try:
        for name, content in case.get("files", {}).items():
            with open(os.path.join(workdir, name), "wb") as f:
                f.write(content.encode("latin-1") if case.get("latin1") else content.encode("utf-8"))
        for name in case.get("folders", []):
            os.mkdir(os.path.join(workdir, name))
        args = expand(case.get("args", []), program, workdir, tmpdir, common)
        env = program.environment(tmpdir)
        exports = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in env.items())
        shell = "cd %s && env -i %s %s; printf '%s %%s\\n' $?; sleep 3600" % (
            shlex.quote(workdir), exports, program.command(args), END)
        tmux("new-session", "-d", "-s", "case", "-x", "120", "-y", "80", shell)
        errors = []
        for step in case.get("steps", []):
            wanted = expand(step["wait"], program, workdir, tmpdir, common)
            if not wait_for(wanted, timeout):
                errors.append("never saw %r" % wanted)
                break
            type_keys({k: expand(v, program, workdir, tmpdir, common) if isinstance(v, str) else v
                       for k, v in step.items()})
        if not errors and not wait_for(END, timeout):
            errors.append("program did not end")
        lines = screen()
        tmux("kill-session", "-t", "case", check=False)
        errors += check_screen(lines, expand(case["screen"], program, workdir, tmpdir, common))
        errors += check_files(case, program, workdir, tmpdir, common)
        return errors, lines
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def check_screen(lines, expected):
    errors = []
    end = next((i for i, line in enumerate(lines) if line.startswith(END)), len(lines))
    shown = lines[:end]
    while len(shown) > len(expected) and shown[-1] == "":
        shown.pop()
    for i in range(max(len(shown), len(expected))):
        got = shown[i] if i < len(shown) else "<none>"
        want = expected[i] if i < len(expected) else "<none>"
        if got != want:
            errors.append("line %d: got %r, want %r" % (i + 1, got, want))
    if end < len(lines) and lines[end].split()[-1] != "0":
        errors.append("exit code " + lines[end])
    return errors


def check_files(case, program, workdir, tmpdir, common):
    errors = []
    for name, content in case.get("expect_files", {}).items():
        path = os.path.join(workdir, expand(name, program, workdir, tmpdir, common))
        want = content.encode("latin-1") if case.get("latin1") else content.encode("utf-8")
        got = open(path, "rb").read() if os.path.exists(path) else None
        if got != want:
            errors.append("%s: got %r, want %r" % (name, got, want))
    copies = program.working_copy_dir(tmpdir)
    left = [n for n in os.listdir(copies) if n.endswith("_tmp.txt")] if os.path.isdir(copies) else []
    if left and not case.get("keeps_working_copy"):
        errors.append("working copy left behind: %s" % left)
    return errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", choices=["native", "windows"], required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("cases", nargs="+")
    options = parser.parse_args()
    program = Program(options.program, options.build)
    common = json.load(open(os.path.join(HERE, "common.json"), encoding="utf-8"))
    if program.kind == "windows":
        env = dict(os.environ, **program.environment(""))
        subprocess.run([os.path.join(ROOT, "tests", "wine-run.sh"), "cmd", "/c", "exit"], env=env,
                       capture_output=True)
        subprocess.run(["wineserver", "-p"], env=env)
    failed = 0
    total = 0
    try:
        for path in options.cases:
            for case in json.load(open(path, encoding="utf-8")):
                total += 1
                errors, lines = run_case(case, program, common, options.timeout)
                status = "ok" if not errors else "FAIL"
                print("[%s] %s: %s" % (program.kind, status, case["name"]), flush=True)
                if errors:
                    failed += 1
                    for error in errors:
                        print("    " + error)
                    print("    screen:\n" + "\n".join("      |" + line for line in lines if line))
    finally:
        tmux("kill-server", check=False)
        if program.kind == "windows":
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, **program.environment("")))
    print("%s end-to-end: %d of %d cases passed" % (program.kind, total - failed, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
