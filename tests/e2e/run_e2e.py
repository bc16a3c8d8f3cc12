#!/usr/bin/env python3
"""End-to-end cases for both programs: each case starts the real program in a real terminal
(tmux; the Windows program under Wine, which gives it a Windows console there), types its keys,
and checks the screen line by line and the files afterwards.

A case (JSON) holds: name, files and folders to create, one run or a list of "runs" in the
same folder, and the files expected afterwards ("platform" limits a case to one program). A run holds: args, env, "editor" (the stand-in
editor's mode: it is put in place as WordPad.exe), "snapshot" (the files named in the case's
"expect_unchanged" are noted just before this run), steps (wait for a text, then type keys, a
line, press "key": "esc", or "named_keys" such as "Up" and "F5"), "program_files_value" (Windows: the registry
value ProgramFilesDir as [type, data] for the run), the expected screen lines from the first line, and "by": "peer"
to run the other program (skipped when it is not built). File contents are a text (written as
UTF-8), {"hex": bytes}, {"native": content, "windows": content} (each program its own), or
{"text"|"repeat"+"times"+"tail", "as": "ansi"|"utf8"|"cp1252"|"legacy", "key": K}, where
"ansi" is the program's plain text form (UTF-8 without a mark on Linux, code page 1252 under
Wine; "of": "peer" for the other program's) and "legacy" the old byte cipher under key K over
the program's form (or over code page 1252 with "plain": "cp1252"). A run's "exit" is the
Linux program's exit code (default 0; the Windows program's is always 0). Placeholders: {prog}, {sw}, {editor}, {banner},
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
WINE_RUN = os.path.join(ROOT, "tests", "wine-run.sh")


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET, "-u"] + list(args), check=check,
                          capture_output=True, text=True).stdout


class Program:
    """How to start one of the two programs and how it names things."""

    def __init__(self, kind, build):
        self.kind = kind
        self.build = os.path.abspath(build)
        self.helpers = os.path.join(self.build, "tests", "e2e", "helpers")
        if kind == "native":
            self.exe = os.path.join(self.build, "kolvex")
            self.prog, self.sw, self.suffix = "kolvex", "-", ""
            self.editor = "$VISUAL/$EDITOR"
        else:
            self.exe = os.path.join(self.build, "Kolvex.exe")
            self.prog, self.sw, self.suffix = "Kolvex.exe", "/", ".exe"
            self.editor = "Wordpad"
            self.prefix = os.environ.get("KOLVEX_WINEPREFIX", os.path.join(self.build, "wineprefix"))

    def available(self):
        return os.path.exists(self.exe)

    def environment(self, tmpdir):
        env = {"LANG": "C.UTF-8", "TERM": "xterm-256color", "PATH": os.environ.get("PATH", ""),
               "HOME": os.environ.get("HOME", "/root")}
        if self.kind == "native":
            env["TMPDIR"] = tmpdir
        else:
            # wine-run.sh takes its prefix from KOLVEX_WINEPREFIX, so both name the same one.
            env.update(WINEPREFIX=self.prefix, KOLVEX_WINEPREFIX=self.prefix, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        return env

    def command(self, args):
        runner = [WINE_RUN] if self.kind == "windows" else []
        return " ".join(shlex.quote(a) for a in runner + [self.exe] + args)

    def helper(self, name):
        return os.path.join(self.helpers, name + self.suffix)

    def shown_path(self, path):
        return path if self.kind == "native" else "Z:" + path.replace("/", "\\")

    def working_copy_dir(self, tmpdir):
        if self.kind == "native":
            return tmpdir
        # The prefix holds the user's folder and "Public", listed in no fixed order.
        users = os.path.join(self.prefix, "drive_c", "users")
        names = [n for n in os.listdir(users) if n != "Public"] if os.path.isdir(users) else []
        return os.path.join(users, names[0] if names else "root", "Temp")

    def shown_working_copy(self, tmpdir, name):
        if self.kind == "native":
            return os.path.join(tmpdir, name)
        user = os.path.basename(os.path.dirname(self.working_copy_dir(tmpdir)))
        return "C:\\users\\%s\\Temp\\%s" % (user, name)

    def ansi(self, text):
        return text.encode("cp1252" if self.kind == "windows" else "utf-8")

    def set_program_files_value(self, env, kind, value):
        key = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
        subprocess.run([WINE_RUN, "reg", "add", key, "/v", "ProgramFilesDir", "/t", kind, "/d", value, "/f",
                        "/reg:64"], env=env, capture_output=True, check=True)

    def press_escape(self, env):
        if self.kind == "native":
            tmux("send-keys", "-t", "case", "Escape")
        else:
            # Wine hands a typed ESC over as character 0; a helper writes the key event instead.
            subprocess.run([WINE_RUN, self.helper("kvx_send_key"), "Kolvex.exe", "27"], env=env,
                           capture_output=True, check=True)


class Case:
    """One case: its folder, its placeholders and its runs."""

    def __init__(self, data, program, peer, common):
        self.data, self.program, self.peer, self.common = data, program, peer, common
        self.workdir = tempfile.mkdtemp(prefix="kolvex-e2e-")
        self.tmpdir = os.path.join(self.workdir, "tmp")
        os.mkdir(self.tmpdir)

    def expand(self, value, program):
        if isinstance(value, list):
            out = []
            for item in value:
                if item in ("{banner}", "{help}"):
                    out += [self.expand(line, program) for line in self.common[item[1:-1]]]
                else:
                    out.append(self.expand(item, program))
            return out
        text = value.replace("{prog}", program.prog).replace("{sw}", program.sw).replace("{editor}", program.editor)
        text = text.replace("{tmpdir}", self.tmpdir)
        for tag, shown in (("{abs:", lambda n: program.shown_path(os.path.join(self.workdir, n))),
                           ("{tmp:", lambda n: program.shown_working_copy(self.tmpdir, n))):
            while tag in text:
                start = text.index(tag)
                end = text.index("}", start)
                text = text[:start] + shown(text[start + len(tag):end]) + text[end + 1:]
        return text

    def content(self, data, program):
        if isinstance(data, str):
            return data.encode("utf-8")
        if program.kind in data:
            return self.content(data[program.kind], program)
        if "hex" in data:
            return bytes.fromhex(data["hex"])
        text = data["text"] if "text" in data else data["repeat"] * data["times"] + data.get("tail", "")
        encoding = data.get("as", "utf8")
        if data.get("of") == "peer":
            program = self.peer
        if encoding == "ansi":
            return program.ansi(text)
        if encoding == "cp1252":
            return text.encode("cp1252")
        plain = text.encode("cp1252") if data.get("plain") == "cp1252" else program.ansi(text)
        if encoding == "legacy":
            return bytes((b + data["key"] + 128) % 256 for b in plain)
        return text.encode("utf-8")

    def prepare(self):
        for name, data in self.data.get("files", {}).items():
            with open(os.path.join(self.workdir, name), "wb") as f:
                f.write(self.content(data, self.program))
        for name in self.data.get("folders", []):
            os.mkdir(os.path.join(self.workdir, name))

    def runs(self):
        return self.data.get("runs", [self.data])

    def run(self, run, timeout):
        program = self.peer if run.get("by") == "peer" else self.program
        editor = os.path.join(self.workdir, "WordPad.exe")
        if os.path.exists(editor):
            os.remove(editor)
        env = program.environment(self.tmpdir)
        if "editor" in run:
            shutil.copy(program.helper("kvx_fake_editor"), editor)
            env["KOLVEX_FAKE_EDITOR"] = run["editor"]
        for name, value in run.get("env", {}).items():
            value = value.replace("{fake_editor}", program.helper("kvx_fake_editor"))
            env[name] = self.expand(value, program)
        if "program_files_value" in run:
            program.set_program_files_value(env, *run["program_files_value"])
        try:
            return self.start(run, program, env, timeout)
        finally:
            if "program_files_value" in run:
                program.set_program_files_value(env, "REG_SZ", "C:\\Program Files")

    def start(self, run, program, env, timeout):
        args = self.expand(run.get("args", []), program)
        exports = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in env.items())
        shell = "cd %s && env -i %s %s; printf '%s %%s\\n' $?; sleep 3600" % (
            shlex.quote(self.workdir), exports, program.command(args), END)
        tmux("new-session", "-d", "-s", "case", "-x", "120", "-y", "80", shell)
        errors = []
        for step in run.get("steps", []):
            wanted = self.expand(step["wait"], program)
            if not wait_for(wanted, timeout):
                errors.append("never saw %r" % wanted)
                break
            self.act(step, program, env)
        if not errors and not wait_for(END, timeout):
            errors.append("program did not end")
        lines = screen()
        tmux("kill-session", "-t", "case", check=False)
        # The Windows program ends every run with 0; the Linux one tells the outcome.
        exit_code = run.get("exit", 0) if program.kind == "native" else 0
        return errors + check_screen(lines, self.expand(run["screen"], program), exit_code), lines

    def act(self, step, program, env):
        # The prompt is on the screen a moment before the program reads the keys.
        time.sleep(0.3)
        if step.get("key") == "esc":
            program.press_escape(env)
            return
        if "named_keys" in step:
            tmux("send-keys", "-t", "case", *step["named_keys"])
            return
        # Keys and their Enter go in one write, as a typist's burst arrives in one read.
        keys = self.expand(step.get("keys", ""), program) + ("\r" if step.get("enter", True) else "")
        tmux("send-keys", "-t", "case", "-l", keys)

    def check_files(self):
        errors = []
        for name, data in self.data.get("expect_files", {}).items():
            path = os.path.join(self.workdir, name)
            got = open(path, "rb").read() if os.path.isfile(path) else None
            want = self.content(data, self.program)
            if got != want:
                errors.append("%s: got %r, want %r" % (name, got[:200] if got else got, want[:200]))
        for name in self.data.get("expect_unchanged", []):
            if self.snapshot_of(name) != self.snapshots[name]:
                errors.append("%s changed (bytes or last-write time)" % name)
        copies = self.program.working_copy_dir(self.tmpdir)
        left = [n for n in os.listdir(copies) if n.endswith("_tmp.txt")] if os.path.isdir(copies) else []
        if "expect_working_copy" in self.data:
            want = self.content(self.data["expect_working_copy"], self.program)
            got = [open(os.path.join(copies, n), "rb").read() for n in left]
            if got != [want]:
                errors.append("working copy: got %r, want %r" % (got, want))
        kept = self.data.get("keeps_working_copy")
        if left and not kept:
            errors.append("working copy left behind: %s" % left)
        if kept and not left:
            errors.append("working copy was not kept")
        for name in left:
            os.remove(os.path.join(copies, name))
        return errors

    def snapshot_of(self, name):
        path = os.path.join(self.workdir, name)
        if not os.path.isfile(path):
            return None
        return open(path, "rb").read(), os.stat(path).st_mtime_ns

    def take_snapshots(self):
        self.snapshots = {n: self.snapshot_of(n) for n in self.data.get("expect_unchanged", [])}

    def execute(self, timeout):
        self.prepare()
        self.take_snapshots()
        errors, shown = [], []
        for run in self.runs():
            if run.get("snapshot"):
                self.take_snapshots()
            run_errors, lines = self.run(run, timeout)
            errors += run_errors
            shown += lines
            if run_errors:
                break
        return errors + self.check_files(), shown

    def close(self):
        shutil.rmtree(self.workdir, ignore_errors=True)


def screen():
    lines = tmux("capture-pane", "-p", "-J", "-t", "case", "-S", "0", "-E", "-").split("\n")
    return [line.rstrip() for line in lines]


def wait_for(text, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if any(text.rstrip() in line for line in screen()):
            return True
        time.sleep(0.1)
    return False


def check_screen(lines, expected, exit_code):
    errors = []
    end = next((i for i, line in enumerate(lines) if line.startswith(END)), len(lines))
    shown = lines[:end]
    while len(shown) > len(expected) and shown[-1] == "":
        shown.pop()
    for i in range(max(len(shown), len(expected))):
        got = shown[i] if i < len(shown) else "<none>"
        want = expected[i].rstrip() if i < len(expected) else "<none>"
        if got != want:
            errors.append("line %d: got %r, want %r" % (i + 1, got, want))
    if end < len(lines) and lines[end].split()[-1] != str(exit_code):
        errors.append("exit code %s, want %d" % (lines[end].split()[-1], exit_code))
    return errors


def peer_preset(kind):
    if kind == "native":
        return "native"
    return subprocess.run([WINE_RUN, "--preset"], capture_output=True, text=True, check=True).stdout.strip()


def start_wine(program):
    env = dict(os.environ, **program.environment(""))
    subprocess.run([WINE_RUN, "cmd", "/c", "exit"], env=env, capture_output=True)
    # Stays up between the cases, and goes by itself a minute after a harness that was killed.
    subprocess.run([WINE_RUN, "--server", "-p60"], env=env)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", choices=["native", "windows"], required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--peer-root", help="folder of the preset builds, where the other program is found")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    parser.add_argument("cases", nargs="+")
    options = parser.parse_args()
    program = Program(options.program, options.build)
    other = "native" if program.kind == "windows" else "windows"
    peer = Program(other, os.path.join(options.peer_root, peer_preset(other))) if options.peer_root else None
    if peer is not None and not peer.available():
        peer = None
    common = json.load(open(os.path.join(HERE, "common.json"), encoding="utf-8"))
    wine = [p for p in (program, peer) if p is not None and p.kind == "windows"]
    for p in wine:
        start_wine(p)
    failed = passed = skipped = 0
    # A session of its own keeps the tmux server up between the cases' sessions.
    tmux("new-session", "-d", "-s", "keeper", "sleep 86400")
    try:
        for path in options.cases:
            for data in json.load(open(path, encoding="utf-8")):
                if options.only and options.only not in data["name"]:
                    continue
                if data.get("platform", program.kind) != program.kind:
                    continue
                needs_peer = any(run.get("by") == "peer" for run in data.get("runs", []))
                if needs_peer and peer is None:
                    skipped += 1
                    print("[%s] skipped (no peer program): %s" % (program.kind, data["name"]), flush=True)
                    continue
                case = Case(data, program, peer, common)
                try:
                    errors, lines = case.execute(options.timeout)
                finally:
                    case.close()
                print("[%s] %s: %s" % (program.kind, "FAIL" if errors else "ok", data["name"]), flush=True)
                if errors:
                    failed += 1
                    for error in errors:
                        print("    " + error)
                    print("    screen:\n" + "\n".join("      |" + line for line in lines if line))
                else:
                    passed += 1
    finally:
        tmux("kill-server", check=False)
        for p in wine:
            subprocess.run([WINE_RUN, "--server", "-k"], env=dict(os.environ, **p.environment("")))
    print("%s end-to-end: %d passed, %d failed, %d skipped" % (program.kind, passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
