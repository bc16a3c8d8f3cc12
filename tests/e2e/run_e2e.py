#!/usr/bin/env python3
"""End-to-end cases for both programs: each case starts the real program in a real terminal
(tmux; the Windows program under Wine, which gives it a Windows console there), types its keys,
and checks the screen line by line and the files afterwards.

A case (JSON) holds: name, files and folders to create, "modes" (permission bits to give
files, as octal texts), "links" and "hard_links" (name to the name it links to), "temp_links"
(links planted in the temporary folder, to a name in the case's folder), "owners" (name to
[uid, gid, octal mode], native only), one run or a list of "runs" in the same folder, and the
files expected afterwards: "expect_files", "expect_modes", "expect_unchanged" (bytes,
last-write time and permission bits), "expect_links" (names that must still be symbolic
links), "expect_owners" (as "owners"), "keeps_working_copy" and "expect_working_copy"
("platform" limits a case to one program). Native only: "acls" (name to setfacl entries) and
"xattrs" (name to extended attributes and their texts), checked with "expect_acls" (entries
getfacl must show) and "expect_xattrs". Windows only: "win_attributes" (name to the letters
of read-only, hidden and system, "RHS", set with Wine's attrib), checked with
"expect_win_attributes". Native only, each skipped with its reason where the machine lacks it:
"tmpfs" (folder, or "{tmpdir}" for the temporary folder, to the size of a small memory file
system mounted there before the files are made, to fill it), "immutable" (names given chattr +i
after they are made). A run holds: args, env, "editor" (the stand-in
editor's mode: it is put in place as WordPad.exe), "nested" (args and keys of a further run
that the "nested" editor starts, output discarded), "snapshot" (the files named in
"expect_unchanged" are noted just before this run), steps (wait for a text, then type keys, a
line, press "key": "esc", or "named_keys" such as "Up" and "F5", send "signal" such as "TERM" to
the program, or "paste" a text "times" times without Enter), "program_files_value" (Windows: the
registry value ProgramFilesDir as [type, data] for the run), the expected screen lines from the
first line (or, where the screen holds a shell's lines too, "screen_has": lines that must show
in this order and "screen_lacks": texts that must not show), "exit" (the Linux program's exit
code, 0 when not given; the Windows program's is always 0), "wrapper": "noanswer" (a terminal
that does not answer cursor queries) or "full_shm" (native: a full memory file system of the
run's own on /dev/shm, so that no temporary folder has room), or "interactive": true (the program started from an
interactive shell, for job control), and "by": "peer" to run the other program. Native runs also
check that the terminal's settings (stty -g) are the same after the program as before it.

A run's "editor_program" puts a test helper (kvx_record: notes its command line in record.txt)
in place as WordPad.exe instead of the stand-in editor. Windows runs only, each undone after the
run: "no_wordpad" hides Wine's own WordPad; "system_notepad" puts the stand-in editor in this
mode (or, for "broken", a file that cannot start) in place of Notepad in the system folder;
"shell_editor" registers the stand-in in this mode as the shell's "WordPad" (App Paths).

File contents are a text (written as UTF-8), {"hex": bytes}, {"native": content, "windows":
content} (each program its own), {"golden": NAME} (the container kept as
tests/golden/NAME.kvx), or {"text"|"repeat"+"times"+"tail"|"text_of", "as": ...}: the text
itself, repeated, or that of the kept container NAME, stored "as" "ansi" (the program's plain
text form: UTF-8 without a mark on Linux, code page 1252 under Wine; "of": "peer" for the other
program's), "utf8", "utf8-mark" and "utf16-mark" (UTF-8 and UTF-16LE with their byte-order
marks), "cp1252", "legacy" (the old byte cipher under "key" over the program's form, or over
code page 1252 with "plain": "cp1252") or "container" (written by the format's second writer
under "password" with "hint" and "version"). Expected file texts take the placeholders too; an
expected "container" is read back with that password and compared by hint and text;
"expect_hints" names containers and the hint each must store.

After every run: each container the run wrote is read back by the format's second reader
(tests/kvxformat.py) with one of the lines typed or pasted in the case; no working copy
(searched below the temporary folder) and no working folder may be left, except the copy of a
run whose screen says it is kept, which must then stay as it is through the later runs, and
links planted there; and when the stand-in editor ran, the working copy it was given must have
been private: on Linux of mode 0600 in a folder of mode 0700 of its own inside the temporary
folder (which the harness makes shared, as /tmp is), on Windows inside the user's temporary
folder.

A case that needs the other program fails when that program is missing although its preset was
configured (its build folder exists) or KOLVEX_E2E_PEER_REQUIRED=1 says both were built
(./test.sh sets it); only where the other preset was never configured is the case skipped.

Placeholders: {prog}, {sw}, {sep} (the path separator), {editor}, {banner}, {help}, {abs:NAME}
(NAME's absolute path as the program shows it), {tmp:NAME} (the working copy NAME in the run's
own working folder, whatever its name, as the program shows it), {tmpdir}, {editor_error:CODE}
(the line that reports the stand-in editor's failure with CODE), {editor_ended:CODE} (the
Linux program's line for the stand-in editor that ended with CODE), and {password:NAME} and
{hint:NAME} of the kept container NAME.
"""
import argparse
import copy
import json
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "tests", "golden"))
import kvxformat  # noqa: E402
from goldens import GOLDEN  # noqa: E402

GOLDEN_DIR = os.path.join(ROOT, "tests", "golden")
EDITOR_RECORD = ".editor-record"
# Each worker thread drives its cases in a tmux server of its own.
WORKER = threading.local()
END = "__KOLVEX_END__"
WINE_RUN = os.path.join(ROOT, "tests", "wine-run.sh")
# Stands for the name of a run's working folder in an expected screen line.
RUN_FOLDER = "\x00run-folder\x00"
RUN_FOLDER_PREFIX = "kolvex-"
# A run that keeps its working copy says so.
KEPT_COPY = "\" bleibt erhalten!"
# The most characters a prompt takes.
PROMPT_LIMIT = 255


class Skip(Exception):
    """A case that needs what this machine lacks."""


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", WORKER.socket, "-u"] + list(args), check=check,
                          capture_output=True, text=True).stdout


class Program:
    """How to start one of the two programs and how it names things."""

    def __init__(self, kind, build):
        self.kind = kind
        self.build = os.path.abspath(build)
        self.helpers = os.path.join(self.build, "tests", "e2e", "helpers")
        if kind == "native":
            self.exe = os.path.join(self.build, "kolvex")
            self.prog, self.sw, self.suffix, self.sep = "kolvex", "-", "", "/"
            self.editor = "$VISUAL/$EDITOR"
        else:
            self.exe = os.path.join(self.build, "Kolvex.exe")
            self.prog, self.sw, self.suffix, self.sep = "Kolvex.exe", "/", ".exe", "\\"
            self.editor = "Wordpad"
            self.prefix = os.environ.get("KOLVEX_WINEPREFIX", os.path.join(self.build, "wineprefix"))

    def available(self):
        return os.path.exists(self.exe)

    def environment(self, tmpdir):
        env = {"LANG": "C.UTF-8", "TERM": "xterm-256color", "PATH": os.environ.get("PATH", ""),
               "HOME": os.environ.get("HOME", "/root")}
        if self.kind == "native":
            # The program's first choice: the machine's /dev/shm is never written by a case.
            env["XDG_RUNTIME_DIR"] = tmpdir
        else:
            # wine-run.sh takes its prefix from KOLVEX_WINEPREFIX, so both name the same one.
            env.update(WINEPREFIX=self.prefix, KOLVEX_WINEPREFIX=self.prefix, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        return env

    def command(self, args):
        runner = [WINE_RUN] if self.kind == "windows" else []
        return " ".join(shlex.quote(a) for a in runner + [self.exe] + args)

    def nested_command(self, args, keys):
        """A command line for the stand-in editor's system() call: a run with piped keys."""
        if self.kind == "native":
            line = " ".join(shlex.quote(a) for a in [self.exe] + args)
            return "printf '%%s\\n' %s | %s >/dev/null 2>&1" % (shlex.quote(keys), line)
        line = " ".join('"%s"' % a if " " in a else a for a in [self.shown_path(self.exe)] + args)
        return "echo %s| %s >NUL 2>&1" % (keys, line)

    def helper(self, name):
        return os.path.join(self.helpers, name + self.suffix)

    def test_helper(self, name):
        return os.path.join(self.build, "tests", "helpers", name + self.suffix)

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

    def editor_error(self, code):
        if self.kind == "windows":
            return "Fehler %s beim Starten der Datei WordPad.exe, (Taste)..." % code
        return 'Fehler %s beim Starten von "%s", (Taste)...' % (code, self.helper("kvx_fake_editor"))

    def editor_ended(self, code):
        return 'Der Editor "%s" wurde mit dem Code %s beendet!' % (self.helper("kvx_fake_editor"), code)

    def ansi(self, text):
        # A lone surrogate half is written as U+FFFD; the Windows program writes a text that code
        # page 1252 lacks as UTF-8 with its mark.
        text = "".join("\ufffd" if 0xD800 <= ord(c) <= 0xDFFF else c for c in text)
        if self.kind == "windows":
            try:
                return text.encode("cp1252")
            except UnicodeEncodeError:
                return b"\xef\xbb\xbf" + text.encode("utf-8")
        return text.encode("utf-8")

    def private_copy_errors(self, record, tmpdir):
        """What is wrong with the working copy the stand-in editor was given (its record)."""
        document = record.get("document", "")
        if self.kind == "windows":
            temp = self.shown_working_copy(tmpdir, "")
            if not document.lower().startswith(temp.lower()):
                return ["working copy %r is not inside the user's temporary folder %r" % (document, temp)]
            return []
        errors = []
        if os.path.dirname(os.path.dirname(document)) != tmpdir:
            errors.append("working copy %r is not in a folder of its own inside %r" % (document, tmpdir))
        if record.get("mode") != "600" or record.get("folder") != "700":
            errors.append("working copy of mode %s in a folder of mode %s, want 600 in 700"
                          % (record.get("mode"), record.get("folder")))
        return errors

    def set_program_files_value(self, env, kind, value):
        key = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
        subprocess.run([WINE_RUN, "reg", "add", key, "/v", "ProgramFilesDir", "/t", kind, "/d", value, "/f",
                        "/reg:64"], env=env, capture_output=True, check=True)

    def hide_wordpad(self):
        """Wine's own WordPad, wherever the prefix has it, is out of reach for one run."""
        undo = []
        drive = os.path.join(self.prefix, "drive_c")
        for folder in ("Program Files", "Program Files (x86)"):
            path = os.path.join(drive, folder, "Windows NT", "Accessories", "wordpad.exe")
            if os.path.exists(path):
                os.rename(path, path + ".hidden")
                undo.append(lambda path=path: os.rename(path + ".hidden", path))
        return undo

    def replace_notepad(self, mode, env):
        """Notepad in the system folders is the stand-in editor in this mode for one run, or,
        for "broken", a file that cannot start."""
        undo = []
        for folder in ("system32", "syswow64"):
            path = os.path.join(self.prefix, "drive_c", "windows", folder, "notepad.exe")
            if not os.path.exists(path):
                continue
            os.rename(path, path + ".saved")
            undo.append(lambda path=path: os.replace(path + ".saved", path))
            if mode == "broken":
                with open(path, "w") as f:
                    f.write("kein Programm\n")
            else:
                shutil.copy(self.helper("kvx_fake_editor"), path)
        # Wine runs its built-in Notepad unless told to load the file in the folder.
        env["WINEDLLOVERRIDES"] += ";notepad.exe=n"
        env["KOLVEX_FAKE_EDITOR"] = mode
        return undo

    def register_shell_editor(self, path, env):
        """The shell starts "WordPad" as the stand-in editor at path, through App Paths (Windows
        looks the name up with ".exe" added, Wine as given)."""
        shutil.copy(self.helper("kvx_fake_editor"), path)
        keys = ["HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name
                for name in ("WordPad.exe", "WordPad")]
        for key in keys:
            subprocess.run([WINE_RUN, "reg", "add", key, "/ve", "/d", self.shown_path(path), "/f", "/reg:64"],
                           env=env, capture_output=True, check=True)
        return [lambda key=key: subprocess.run([WINE_RUN, "reg", "delete", key, "/f", "/reg:64"], env=env,
                                               capture_output=True) for key in keys]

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
        # Shared by every user, as /tmp is.
        os.chmod(self.tmpdir, 0o1777)
        self.record = os.path.join(self.workdir, EDITOR_RECORD)
        self.planted = []
        self.mounted, self.immutable = [], []
        # Kept working copies by path, with the bytes they had when their run ended.
        self.kept = {}
        # Notes of the harness itself (process id, terminal settings), outside the case's folder.
        self.notes = tempfile.mkdtemp(prefix="kolvex-e2e-notes-")

    def expand(self, value, program):
        if isinstance(value, list):
            out = []
            for item in value:
                if item in ("{banner}", "{help}"):
                    out += [self.expand(line, program) for line in self.common[item[1:-1]]]
                else:
                    out.append(self.expand(item, program))
            return out
        text = value.replace("{prog}", program.prog).replace("{sw}", program.sw).replace("{sep}", program.sep)
        text = text.replace("{editor}", program.editor)
        text = text.replace("{tmpdir}", self.tmpdir)
        text = re.sub(r"\{editor_error:(\d+)\}", lambda m: program.editor_error(m.group(1)), text)
        text = re.sub(r"\{editor_ended:(\d+)\}", lambda m: program.editor_ended(m.group(1)), text)
        for tag, shown in (("{abs:", lambda n: program.shown_path(os.path.join(self.workdir, n))),
                           ("{tmp:", lambda n: program.shown_working_copy(self.tmpdir,
                                                                          RUN_FOLDER + program.sep + n)),
                           ("{password:", lambda n: GOLDEN[n][0]),
                           ("{hint:", lambda n: GOLDEN[n][1])):
            while tag in text:
                start = text.index(tag)
                end = text.index("}", start)
                text = text[:start] + shown(text[start + len(tag):end]) + text[end + 1:]
        return text

    @staticmethod
    def text(data):
        if "text_of" in data:
            return GOLDEN[data["text_of"]][3]
        return data["text"] if "text" in data else data["repeat"] * data["times"] + data.get("tail", "")

    def content(self, data, program):
        if isinstance(data, str):
            return data.encode("utf-8")
        if program.kind in data:
            return self.content(data[program.kind], program)
        if "hex" in data:
            return bytes.fromhex(data["hex"])
        if "golden" in data:
            with open(os.path.join(GOLDEN_DIR, data["golden"] + ".kvx"), "rb") as f:
                return f.read()
        text = self.text(data)
        encoding = data.get("as", "utf8")
        if data.get("of") == "peer":
            program = self.peer
        if encoding == "ansi":
            return program.ansi(text)
        if encoding == "cp1252":
            return text.encode("cp1252")
        if encoding == "container":
            return kvxformat.write(text, data["password"], data.get("hint", ""), data.get("version", "1"))
        if encoding == "utf8-mark":
            return b"\xef\xbb\xbf" + text.encode("utf-8")
        if encoding == "utf16-mark":
            return b"\xff\xfe" + text.encode("utf-16-le")
        if encoding == "legacy":
            plain = text.encode("cp1252") if data.get("plain") == "cp1252" else program.ansi(text)
            return bytes((b + data["key"] + 128) % 256 for b in plain)
        return text.encode("utf-8")

    def prepare(self):
        for name in self.data.get("folders", []):
            os.mkdir(os.path.join(self.workdir, name))
        for name, size in self.data.get("tmpfs", {}).items():
            path = self.tmpdir if name == "{tmpdir}" else os.path.join(self.workdir, name)
            os.makedirs(path, exist_ok=True)
            mount = ["mount", "-t", "tmpfs", "-o", "size=%s,mode=1777" % size, "tmpfs", path]
            if subprocess.run(mount, capture_output=True).returncode != 0:
                raise Skip("no tmpfs can be mounted here")
            self.mounted.append(path)
        for name, data in self.data.get("files", {}).items():
            with open(os.path.join(self.workdir, name), "wb") as f:
                f.write(self.content(data, self.program))
        for name, mode in self.data.get("modes", {}).items():
            os.chmod(os.path.join(self.workdir, name), int(mode, 8))
        for name, target in self.data.get("links", {}).items():
            os.symlink(target, os.path.join(self.workdir, name))
        for name, target in self.data.get("hard_links", {}).items():
            os.link(os.path.join(self.workdir, target), os.path.join(self.workdir, name))
        for name, (uid, gid, mode) in self.data.get("owners", {}).items():
            os.chown(os.path.join(self.workdir, name), uid, gid)
            os.chmod(os.path.join(self.workdir, name), int(mode, 8))
        for name, entries in self.data.get("acls", {}).items():
            subprocess.run(["setfacl", "-m", entries, os.path.join(self.workdir, name)], check=True)
        for name, values in self.data.get("xattrs", {}).items():
            for attribute, value in values.items():
                os.setxattr(os.path.join(self.workdir, name), attribute, value.encode())
        for name, letters in self.data.get("win_attributes", {}).items():
            # Wine's attrib takes one attribute per call.
            for letter in letters:
                self.attrib("+" + letter, name)
        for name in self.data.get("immutable", []):
            path = os.path.join(self.workdir, name)
            if subprocess.run(["chattr", "+i", path], capture_output=True).returncode != 0:
                raise Skip("chattr +i does not work in %s" % self.workdir)
            self.immutable.append(path)
        if any(run.get("as_user") for run in self.runs()):
            if not shutil.which("setpriv"):
                raise Skip("setpriv is missing")
            os.chmod(self.workdir, 0o755)
        copies = self.program.working_copy_dir(self.tmpdir)
        os.makedirs(copies, exist_ok=True)
        for name, target in self.data.get("temp_links", {}).items():
            path = os.path.join(copies, name)
            os.symlink(os.path.join(self.workdir, target), path)
            self.planted.append(path)

    def runs(self):
        return self.data.get("runs", [self.data])

    def run(self, run, timeout):
        program = self.peer if run.get("by") == "peer" else self.program
        editor = os.path.join(self.workdir, "WordPad.exe")
        if os.path.exists(editor):
            os.remove(editor)
        env = program.environment(self.tmpdir)
        if os.path.exists(self.record):
            os.remove(self.record)
        env["KOLVEX_FAKE_EDITOR_RECORD"] = program.shown_path(self.record)
        if "editor" in run:
            # Windows finds it as WordPad.exe in the current folder; Linux starts the user's editor.
            if program.kind == "windows":
                shutil.copy(program.helper("kvx_fake_editor"), editor)
            else:
                env["VISUAL"] = program.helper("kvx_fake_editor")
            env["KOLVEX_FAKE_EDITOR"] = run["editor"]
        if "nested" in run:
            nested = run["nested"]
            env["KOLVEX_FAKE_EDITOR_NESTED"] = program.nested_command(self.expand(nested["args"], program),
                                                                      nested["keys"])
        if "editor_program" in run:
            shutil.copy(program.test_helper(run["editor_program"]), editor)
        for name, value in run.get("env", {}).items():
            value = value.replace("{fake_editor}", program.helper("kvx_fake_editor"))
            env[name] = self.expand(value, program)
        if "program_files_value" in run:
            program.set_program_files_value(env, *run["program_files_value"])
        undo = []
        if "held_open" in run:
            holder = subprocess.Popen([WINE_RUN, program.test_helper("kvx_hold"),
                                       program.shown_path(os.path.join(self.workdir, run["held_open"]))],
                                      env=dict(os.environ, **env), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            holder.stdout.readline()
            undo.append(lambda: (holder.stdin.close(), holder.wait(timeout=60)))
        try:
            if run.get("no_wordpad"):
                undo += program.hide_wordpad()
            if "system_notepad" in run:
                undo += program.replace_notepad(run["system_notepad"], env)
            if "shell_editor" in run:
                undo += program.register_shell_editor(os.path.join(self.workdir, "stand-in.exe"), env)
                env["KOLVEX_FAKE_EDITOR"] = run["shell_editor"]
            return self.start(run, program, env, timeout)
        finally:
            for step in reversed(undo):
                step()
            if "program_files_value" in run:
                program.set_program_files_value(env, "REG_SZ", "C:\\Program Files")

    def start(self, run, program, env, timeout):
        args = self.expand(run.get("args", []), program)
        exports = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in env.items())
        command = program.command(args)
        if run.get("wrapper") == "noanswer":
            command = "%s %s" % (shlex.quote(os.path.join(HERE, "helpers", "noanswer.py")), command)
        if run.get("wrapper") == "full_shm":
            # A memory file system on /dev/shm that this run alone sees, and that has no room.
            mount = 'mount -t tmpfs -o size=4k kolvex-full /dev/shm && exec "$@"'
            command = "unshare -m sh -c %s sh %s" % (shlex.quote(mount), command)
        pid_file = os.path.join(self.notes, "pid")
        stty = [os.path.join(self.notes, "stty-" + n) for n in ("before", "after")]
        # The program takes the process id of the shell that writes it down.
        user = "setpriv --reuid=65534 --regid=65534 --clear-groups " if run.get("as_user") else ""
        started = "sh -c %s" % shlex.quote("echo $$ > %s; exec %senv -i %s %s" % (pid_file, user, exports, command))
        for path in [pid_file] + stty:
            if os.path.exists(path):
                os.remove(path)
        # The settings after the program are noted before the end is shown, so they are there when it is;
        # the end marker is split in two so that the echo of an interactive shell's command line lacks it.
        program_line = "stty -g > %s; %s; code=$?; stty -g > %s; printf '%s''%s %%s\\n' $code" % (
            stty[0], started, stty[1], END[:8], END[8:])
        if run.get("interactive"):
            tmux("new-session", "-d", "-s", "case", "-x", "120", "-y", "80", "-c", self.workdir,
                 "env -i PS1='$ ' TERM=xterm-256color PATH=%s bash --norc --noprofile -i" % shlex.quote(os.environ["PATH"]))
            wait_for("$", timeout)
            # One job for the shell: stopped and continued as a whole, the exit code reported at its end.
            tmux("send-keys", "-t", "case", "-l", "(%s)\r" % program_line)
        else:
            # Ctrl+C reaches the whole process group: the shell outlives it to report the exit code.
            shell = "trap : INT; cd %s && %s; sleep 3600" % (shlex.quote(self.workdir), program_line)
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
        errors += check_screen(lines, run, lambda v: self.expand(v, program), program.kind == "native")
        if program.kind == "native" and not errors:
            settings = [open(p).read() if os.path.exists(p) else None for p in stty]
            if settings[0] != settings[1]:
                errors.append("terminal settings not restored: %r, then %r" % tuple(settings))
        return errors, lines

    def pid(self):
        with open(os.path.join(self.notes, "pid")) as f:
            return int(f.read())

    def act(self, step, program, env):
        # The prompt is on the screen a moment before the program reads the keys; "delay" waits
        # longer where nothing on the screen tells that the program is ready.
        time.sleep(0.3 + step.get("delay", 0))
        if step.get("key") == "esc":
            program.press_escape(env)
            return
        if "signal" in step:
            os.kill(self.pid(), getattr(signal, "SIG" + step["signal"]))
            return
        if "named_keys" in step:
            tmux("send-keys", "-t", "case", *step["named_keys"])
            return
        if "paste" in step:
            # One burst, as a paste arrives.
            tmux("set-buffer", "-b", "paste", step["paste"] * step.get("times", 1))
            tmux("paste-buffer", "-d", "-b", "paste", "-t", "case")
            return
        # Keys and their Enter go in one write, as a typist's burst arrives in one read.
        keys = self.expand(step.get("keys", ""), program) + ("\r" if step.get("enter", True) else "")
        tmux("send-keys", "-t", "case", "-l", keys)

    def check_files(self):
        errors = []
        for name, data in self.data.get("expect_files", {}).items():
            path = os.path.join(self.workdir, name)
            got = open(path, "rb").read() if os.path.isfile(path) else None
            if isinstance(data, dict) and data.get("as") == "container":
                errors += self.container_errors(name, got, data)
                continue
            if isinstance(data, dict) and "text" in data:
                data = dict(data, text=self.expand(data["text"], self.program))
            elif isinstance(data, str):
                data = self.expand(data, self.program)
            want = self.content(data, self.program)
            if not bytes_match(got, want):
                errors.append("%s: got %r, want %r" % (name, got[:200] if got else got, want[:200]))
        for name, mode in self.data.get("expect_modes", {}).items():
            got = stat.S_IMODE(os.stat(os.path.join(self.workdir, name)).st_mode)
            if got != int(mode, 8):
                errors.append("%s: mode %o, want %s" % (name, got, mode))
        for name, hint in self.data.get("expect_hints", {}).items():
            got = stored_hint(os.path.join(self.workdir, name))
            if got != hint:
                errors.append("%s: stored hint %r, want %r" % (name, got, hint))
        for name in self.data.get("expect_unchanged", []):
            if self.snapshot_of(name) != self.snapshots[name]:
                errors.append("%s changed (bytes, last-write time or permission bits)" % name)
        for name in self.data.get("expect_links", []):
            if not os.path.islink(os.path.join(self.workdir, name)):
                errors.append("%s is no longer a symbolic link" % name)
        for name, (uid, gid, mode) in self.data.get("expect_owners", {}).items():
            info = os.stat(os.path.join(self.workdir, name))
            if (info.st_uid, info.st_gid, info.st_mode & 0o7777) != (uid, gid, int(mode, 8)):
                errors.append("%s: owner %d:%d mode %o, want %d:%d %s" % (
                    name, info.st_uid, info.st_gid, info.st_mode & 0o7777, uid, gid, mode))
        for name, entries in self.data.get("expect_acls", {}).items():
            shown = subprocess.run(["getfacl", "-c", "-p", "-n", os.path.join(self.workdir, name)],
                                   capture_output=True, text=True).stdout.split()
            for entry in entries.split(","):
                if entry not in shown:
                    errors.append("%s: ACL %s lacks %s" % (name, shown, entry))
        for name, values in self.data.get("expect_xattrs", {}).items():
            for attribute, value in values.items():
                try:
                    got = os.getxattr(os.path.join(self.workdir, name), attribute).decode()
                except OSError:
                    got = None
                if got != value:
                    errors.append("%s: attribute %s is %r, want %r" % (name, attribute, got, value))
        for name, letters in self.data.get("expect_win_attributes", {}).items():
            got = "".join(sorted(self.attrib("", name) & set("RHS")))
            if got != "".join(sorted(letters)):
                errors.append("%s: attributes %r, want %r" % (name, got, letters))
        for path in self.planted:
            if not os.path.islink(path):
                errors.append("planted link %s was replaced" % path)
        return errors + self.kept_copy_errors()

    def attrib(self, change, name):
        """Wine's attrib on a file of the case; gives the attribute letters it shows."""
        env = dict(os.environ, **self.program.environment(self.tmpdir))
        path = self.program.shown_path(os.path.join(self.workdir, name))
        shown = subprocess.run([WINE_RUN, "attrib"] + ([change] if change else []) + [path], env=env,
                               capture_output=True, text=True).stdout
        return set("".join(shown.split(path)[0].split())) if path in shown else set()

    def kept_copy_errors(self):
        kept = list(self.kept.values())
        if self.data.get("keeps_working_copy") and not kept:
            return ["working copy was not kept"]
        if "expect_working_copy" in self.data:
            want = self.content(self.data["expect_working_copy"], self.program)
            if kept != [want]:
                return ["working copy: got %r, want %r" % (kept, want)]
        return []

    @staticmethod
    def container_errors(name, got, data):
        want = ("1", data.get("hint", ""), Case.text(data))
        try:
            read = kvxformat.read(got or b"", data["password"])
        except kvxformat.FormatError as error:
            return ["%s: not a container of the documented format: %s" % (name, error)]
        if read != want:
            return ["%s: container holds %r, want %r" % (name, read, want)]
        return []

    def files_now(self):
        return {n: open(os.path.join(self.workdir, n), "rb").read() for n in os.listdir(self.workdir)
                if os.path.isfile(os.path.join(self.workdir, n)) and n != EDITOR_RECORD}

    def typed_lines(self, program):
        """The lines typed or pasted in the case's runs, each as far as a prompt takes it."""
        lines = []
        for run in self.runs():
            for step in run.get("steps", []):
                if "paste" in step:
                    lines.append(step["paste"] * step.get("times", 1))
                elif "keys" in step:
                    lines += self.expand(step["keys"], program).split("\r")
        return [line[:PROMPT_LIMIT] for line in lines]

    def written_container_errors(self, before, program):
        """Every container the run wrote must be readable with one of the texts typed in the case
        (a later run may be the one that types its password, as after an editor took the keys)."""
        typed = self.typed_lines(program)
        errors = []
        for name, data in self.files_now().items():
            if data == before.get(name) or not data.startswith(kvxformat.MAGIC):
                continue
            for password in typed:
                try:
                    kvxformat.read(data, password)
                    break
                except kvxformat.FormatError:
                    pass
            else:
                errors.append("%s: the container written is unreadable for the format's second reader" % name)
        return errors

    def left_in_temp(self, program):
        """Working copies (searched in every folder below the temporary one) and run folders."""
        copies = program.working_copy_dir(self.tmpdir)
        left = []
        for folder, _, names in os.walk(copies):
            left += [os.path.join(folder, n) for n in names if n.endswith("_tmp.txt")]
        folders = [os.path.join(copies, n) for n in os.listdir(copies)
                   if n.startswith(RUN_FOLDER_PREFIX) and os.path.isdir(os.path.join(copies, n))]
        return copies, sorted(set(left) - set(self.planted)), sorted(folders)

    def working_copy_errors(self, run, program):
        """What the run left below the temporary folder: only a copy its screen says is kept."""
        copies, left, folders = self.left_in_temp(program)
        errors = []
        for path, data in self.kept.items():
            now = open(path, "rb").read() if os.path.isfile(path) else None
            if now != data:
                errors.append("kept working copy %s was changed or removed by a later run" % path)
        new = [path for path in left if path not in self.kept]
        if any(KEPT_COPY in line for line in run.get("screen", []) + run.get("screen_has", [])):
            if len(new) != 1:
                errors.append("the run says it kept its working copy, found %s" % new)
            self.kept.update((path, open(path, "rb").read()) for path in new)
        elif new:
            errors.append("working copy left behind: %s" % new)
        kept_folders = {os.path.dirname(path) for path in self.kept}
        stray = [f for f in folders if f not in kept_folders]
        if stray:
            errors.append("working folder left behind: %s" % stray)
        for path in new:
            if path not in self.kept:
                os.remove(path)
        for folder in stray:
            shutil.rmtree(folder, ignore_errors=True)
        # The Linux program's temporary folder is the case's own: nothing else may stay there.
        rest = set(os.path.join(copies, n) for n in os.listdir(copies)) - kept_folders - set(self.planted)
        if program.kind == "native" and rest:
            errors.append("left in the temporary folder: %s" % sorted(rest))
        return errors

    def editor_record_errors(self, program):
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            record = dict(line.rstrip("\r\n").split("=", 1) for line in f if "=" in line)
        return program.private_copy_errors(record, self.tmpdir)

    def snapshot_of(self, name):
        path = os.path.join(self.workdir, name)
        if not os.path.isfile(path):
            return None
        info = os.stat(path)
        return open(path, "rb").read(), info.st_mtime_ns, stat.S_IMODE(info.st_mode)

    def take_snapshots(self):
        self.snapshots = {n: self.snapshot_of(n) for n in self.data.get("expect_unchanged", [])}

    def execute(self, timeout):
        self.prepare()
        self.take_snapshots()
        errors, shown = [], []
        runs = self.runs()
        for i, run in enumerate(runs):
            if run.get("snapshot"):
                self.take_snapshots()
            program = self.peer if run.get("by") == "peer" else self.program
            before = self.files_now()
            run_errors, lines = self.run(run, timeout)
            run_errors += self.written_container_errors(before, program)
            run_errors += self.editor_record_errors(program)
            run_errors += self.working_copy_errors(run, program)
            errors += ["run %d: %s" % (i + 1, e) for e in run_errors] if len(runs) > 1 else run_errors
            shown += lines
            if run_errors:
                break
        return errors + self.check_files(), shown

    def close(self):
        for path in self.immutable:
            subprocess.run(["chattr", "-i", path], capture_output=True)
        for path in reversed(self.mounted):
            subprocess.run(["umount", path], capture_output=True)
        # The Windows program's temporary folder outlives the case: clear what the case left there.
        for folder in {os.path.dirname(path) for path in self.kept}:
            shutil.rmtree(folder, ignore_errors=True)
        for path in self.planted:
            if os.path.lexists(path):
                os.remove(path)
        shutil.rmtree(self.workdir, ignore_errors=True)
        shutil.rmtree(self.notes, ignore_errors=True)


def stored_hint(path):
    """The hint a container stores in the clear: the first unit of its UTF-16LE payload counts
    the hint's units that follow."""
    try:
        payload = zlib.decompress(open(path, "rb").read()[4:])
    except (OSError, zlib.error):
        return None
    length = int.from_bytes(payload[:2], "little")
    return payload[2:2 + 2 * length].decode("utf-16-le", errors="replace")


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


def bytes_match(got, want):
    """Expected file bytes, where the run's folder may stand for whatever name it got."""
    marker = RUN_FOLDER.encode("cp1252")
    if got is None or marker not in want:
        return got == want
    folder = re.escape(RUN_FOLDER_PREFIX.encode("cp1252")) + rb"[^/\\]+"
    return re.fullmatch(folder.join(re.escape(p) for p in want.split(marker)), got, re.S) is not None


def line_matches(got, want):
    if RUN_FOLDER not in want:
        return got == want
    pattern = (re.escape(RUN_FOLDER_PREFIX) + r"[^/\\]+").join(re.escape(p) for p in want.split(RUN_FOLDER))
    return re.fullmatch(pattern, got) is not None


def check_screen(lines, run, expand, tells_exit):
    errors = []
    end = next((i for i, line in enumerate(lines) if line.startswith(END)), len(lines))
    shown = lines[:end]
    if "screen" in run:
        expected = expand(run["screen"])
        while len(shown) > len(expected) and shown[-1] == "":
            shown.pop()
        for i in range(max(len(shown), len(expected))):
            got = shown[i] if i < len(shown) else "<none>"
            want = expected[i].rstrip() if i < len(expected) else "<none>"
            if not line_matches(got, want):
                errors.append("line %d: got %r, want %r" % (i + 1, got, want))
    position = 0
    for want in expand(run.get("screen_has", [])):
        found = next((i for i in range(position, len(shown)) if line_matches(shown[i], want.rstrip())), None)
        if found is None:
            errors.append("no line %r (in this order)" % want)
        else:
            position = found + 1
    for text in expand(run.get("screen_lacks", [])):
        if any(text in line for line in lines):
            errors.append("the screen shows %r" % text)
    # The Windows program ends every run with 0; the Linux one tells the outcome.
    want_exit = str(run.get("exit", 0) if tells_exit else 0)
    if end < len(lines) and lines[end].split()[-1] != want_exit:
        errors.append("exit code %s, want %s" % (lines[end].split()[-1], want_exit))
    return errors


def peer_preset(kind):
    if kind == "native":
        return "native"
    return subprocess.run([WINE_RUN, "--preset"], capture_output=True, text=True, check=True).stdout.strip()


def start_wine(program):
    """The prefix (a fresh copy) and its own server, up before the first case; nothing else
    starts or stops that server."""
    env = dict(os.environ, **program.environment(""))
    subprocess.run([WINE_RUN, "--start"], env=env, check=True)


def stop_wine(program):
    subprocess.run([WINE_RUN, "--stop"], env=dict(os.environ, **program.environment("")))


class Worker:
    """One lane of cases, run one after another: its own tmux server and, for a Windows
    program, its own Wine prefix and server, so that lanes share no state."""

    def __init__(self, index, program, peer):
        self.socket = "kolvex-e2e-%d-%d" % (os.getpid(), index)
        self.folder = tempfile.mkdtemp(prefix="kolvex-e2e-lane-")
        self.program, self.peer = self.own(program), self.own(peer)
        self.wine = [p for p in (self.program, self.peer) if p is not None and p.kind == "windows"]

    def own(self, program):
        if program is None or program.kind != "windows":
            return program
        program = copy.copy(program)
        program.prefix = os.path.join(self.folder, "wineprefix")
        return program

    def start(self):
        WORKER.socket = self.socket
        for p in self.wine:
            start_wine(p)
        # A session of its own keeps the tmux server up between the cases' sessions.
        tmux("new-session", "-d", "-s", "keeper", "sleep 86400")

    def stop(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        for p in self.wine:
            stop_wine(p)
        shutil.rmtree(self.folder, ignore_errors=True)


def run_case(data, program, peer, common, options):
    """Runs one case; returns its outcome ("ok", "FAIL" or "skipped") and its report."""
    try:
        case = Case(data, program, peer, common)
        try:
            errors, lines = case.execute(options.timeout)
        finally:
            case.close()
    except Skip as reason:
        return "skipped", ["[%s] skipped (%s): %s" % (program.kind, reason, data["name"])]
    except Exception as error:  # noqa: BLE001 - a broken case fails alone, its lane goes on
        errors, lines = ["the harness failed: %r" % error], []
    report = ["[%s] %s: %s" % (program.kind, "FAIL" if errors else "ok", data["name"])]
    report += ["    " + error for error in errors]
    if errors or options.show:
        report.append("    screen:\n" + "\n".join("      |" + line for line in lines if line))
    return ("FAIL" if errors else "ok"), report


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", choices=["native", "windows"], required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--peer-root", help="folder of the preset builds, where the other program is found")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    parser.add_argument("--show", action="store_true", help="print the screens of passing cases too")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("KOLVEX_E2E_JOBS", "3")),
                        help="cases run side by side, each lane in its own terminal server and Wine prefix")
    parser.add_argument("cases", nargs="+")
    options = parser.parse_args()
    program = Program(options.program, options.build)
    other = "native" if program.kind == "windows" else "windows"
    peer = Program(other, os.path.join(options.peer_root, peer_preset(other))) if options.peer_root else None
    # A peer whose preset was configured, or that ./test.sh built, must be there.
    peer_required = peer is not None and (os.path.isdir(peer.build) or
                                          os.environ.get("KOLVEX_E2E_PEER_REQUIRED") == "1")
    missing_peer = None
    if peer is not None and not peer.available():
        missing_peer, peer = peer.exe, None
    common = json.load(open(os.path.join(HERE, "common.json"), encoding="utf-8"))
    # Outcome and report of each selected case, in the order of the case files.
    results = []
    todo = []
    for path in options.cases:
        for data in json.load(open(path, encoding="utf-8")):
            if options.only and options.only not in data["name"]:
                continue
            if data.get("platform", program.kind) != program.kind:
                continue
            needs_peer = any(run.get("by") == "peer" for run in data.get("runs", []))
            if needs_peer and peer is None and peer_required:
                results.append(("FAIL", ["[%s] FAIL: %s\n    the other program is missing: %s"
                                         % (program.kind, data["name"], missing_peer)]))
            elif needs_peer and peer is None:
                results.append(("skipped", ["[%s] skipped (the other program's preset was never configured): %s"
                                            % (program.kind, data["name"])]))
            else:
                results.append(None)
                todo.append((len(results) - 1, data))
    done = threading.Condition()
    pending = iter(todo)

    def lane(worker):
        try:
            worker.start()
            while True:
                with done:
                    index, data = next(pending, (None, None))
                if data is None:
                    break
                result = run_case(data, worker.program, worker.peer, common, options)
                with done:
                    results[index] = result
                    done.notify_all()
        finally:
            worker.stop()
            with done:
                # A lane that could not start leaves its cases to the others; the last one to end
                # fails whatever is left.
                lanes.remove(worker)
                if not lanes:
                    for index, data in pending:
                        results[index] = ("FAIL", ["[%s] FAIL: %s\n    no lane could run it" % (program.kind,
                                                                                          data["name"])])
                done.notify_all()

    lanes = [Worker(i, program, peer) for i in range(max(1, min(options.jobs, len(todo))))] if todo else []
    threads = [threading.Thread(target=lane, args=(worker,), daemon=True) for worker in lanes]
    for thread in threads:
        thread.start()
    # A stopped run (Ctrl+C, or SIGTERM from a timeout) takes its servers with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("end-to-end run stopped"))
    try:
        # Reports come in the order of the case files, each as soon as it and all before it are done.
        for index in range(len(results)):
            with done:
                done.wait_for(lambda: results[index] is not None)
            print("\n".join(results[index][1]), flush=True)
    except BaseException:
        for worker in list(lanes):
            worker.stop()
        raise
    for thread in threads:
        thread.join()
    outcomes = [result[0] for result in results]
    passed, failed, skipped = (outcomes.count(o) for o in ("ok", "FAIL", "skipped"))
    print("%s end-to-end: %d passed, %d failed, %d skipped" % (program.kind, passed, failed, skipped))
    if not results:
        print("no case matched the selection")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
