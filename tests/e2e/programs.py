"""The two programs: how to start each (the Windows one under Wine, through tests/wine-run.sh), how
each names things on its screen, and what each platform needs changed around a run."""
import os
import shlex
import shutil
import subprocess

from terminal import tmux


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(ROOT, "tests", "wine-run.sh")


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
        self.wine_up = False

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

    def command(self, args, exe=None):
        runner = [WINE_RUN] if self.kind == "windows" else []
        return " ".join(shlex.quote(a) for a in runner + [exe or self.exe] + args)

    def nested_command(self, args, keys):
        """A command line for the stand-in editor's system() call: a run with piped keys."""
        if self.kind == "native":
            line = " ".join(shlex.quote(a) for a in [self.exe] + args)
            return "printf '%%s\\n' %s | %s >/dev/null 2>&1" % (shlex.quote(keys), line)
        line = " ".join('"%s"' % a if " " in a else a for a in [self.shown_path(self.exe)] + args)
        return "echo %s| %s >NUL 2>&1" % (keys, line)

    def run_piped(self, args, keys, cwd, env):
        """Runs the program to its end with keys from a pipe, one line each, as a second run."""
        runner = [WINE_RUN] if self.kind == "windows" else []
        subprocess.run(runner + [self.exe] + args, cwd=cwd, env=env, input=("\n".join(keys) + "\n").encode(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=False)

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
        """The Windows program's line for the stand-in editor that ended with code."""
        return "Fehler %s beim Starten der Datei WordPad.exe, (Taste)..." % code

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

    def wordpad_folders(self):
        """The folders of Wine's own WordPad in the prefix."""
        drive = os.path.join(self.prefix, "drive_c")
        folders = [os.path.join(drive, f, "Windows NT", "Accessories") for f in ("Program Files (x86)", "Program Files")]
        return [f for f in folders if os.path.isdir(f)]

    def wordpad_found(self):
        """The path the program finds the stand-in WordPad at: the search list's first entry
        that holds it, as the list spells it."""
        if os.path.isdir(os.path.join(self.prefix, "drive_c", "Program Files (x86)", "Windows NT", "Accessories")):
            return "c:\\Program Files (x86)\\Windows Nt\\Accessories\\WordPad.exe"
        return "C:\\Program Files\\Windows Nt\\Accessories\\WordPad.exe"

    def place_wordpad(self, path, env):
        """The program at path stands in for Wine's WordPad, under the name the folder already
        uses, for one run; the current folder holds no WordPad."""
        undo = []
        for folder in self.wordpad_folders():
            target = os.path.join(folder, "wordpad.exe")
            os.rename(target, target + ".saved")
            undo.append(lambda target=target: os.replace(target + ".saved", target))
            shutil.copy(path, target)
        # Wine runs its built-in WordPad unless told to load the file in the folder.
        env["WINEDLLOVERRIDES"] += ";wordpad.exe=n"
        return undo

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

    def start_wine(self):
        """The prefix (a fresh copy) and its own server, up before the program's first run in a
        lane; nothing else starts or stops that server."""
        if self.kind != "windows" or self.wine_up:
            return
        env = dict(os.environ, **self.environment(""))
        subprocess.run([WINE_RUN, "--start"], env=env, check=True)
        self.wine_up = True

    def stop_wine(self):
        if self.wine_up:
            subprocess.run([WINE_RUN, "--stop"], env=dict(os.environ, **self.environment("")))


def peer_preset(kind):
    if kind == "native":
        return "native"
    return subprocess.run([WINE_RUN, "--preset"], capture_output=True, text=True, check=True).stdout.strip()
