"""The files of a case: made before its first run from the case's "files", "folders", links,
modes, owners and attributes, in the forms FORMAT.md lists, and noted for the later checks."""
import os
import shutil
import stat
import subprocess
import sys

from programs import ROOT, WINE_RUN

sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "tests", "golden"))
import kvxformat  # noqa: E402
from goldens import GOLDEN  # noqa: E402

GOLDEN_DIR = os.path.join(ROOT, "tests", "golden")
EDITOR_RECORD = ".editor-record"


class Skip(Exception):
    """A case that needs what this machine lacks."""


class CaseFiles:
    """Making and reading the files of a case's folder (a part of Case)."""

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
            return kvxformat.legacy_encode(plain, data["key"])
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
        if self.data.get("owners") and os.geteuid() != 0:
            raise Skip("only root may give a file to another user")
        for name, (uid, gid, mode) in self.data.get("owners", {}).items():
            os.chown(os.path.join(self.workdir, name), uid, gid)
            os.chmod(os.path.join(self.workdir, name), int(mode, 8))
        for name, entries in self.data.get("acls", {}).items():
            subprocess.run(["setfacl", "-m", entries, os.path.join(self.workdir, name)], check=True)
        for name, values in self.data.get("xattrs", {}).items():
            for attribute, value in values.items():
                os.setxattr(os.path.join(self.workdir, name), attribute, value.encode())
        for name, letters in self.data.get("win_attributes", {}).items():
            # Wine's attrib takes one attribute per call. Wine keeps hidden and system in a user
            # attribute of the file, which an ordinary user cannot set once it is read-only.
            for letter in sorted(letters, key=lambda letter: letter == "R"):
                self.attrib("+" + letter, name)
        for name in self.data.get("immutable", []):
            path = os.path.join(self.workdir, name)
            if subprocess.run(["chattr", "+i", path], capture_output=True).returncode != 0:
                raise Skip("chattr +i does not work in %s" % self.workdir)
            self.immutable.append(path)
        if any(run.get("wrapper") == "full_shm" for run in self.runs()):
            probe = ["unshare", "-m", "mount", "-t", "tmpfs", "-o", "size=4k", "kolvex-full", "/dev/shm"]
            if subprocess.run(probe, capture_output=True).returncode != 0:
                raise Skip("no mount namespace with a tmpfs of its own can be made here")
        if any(run.get("as_user") for run in self.runs()):
            if os.geteuid() != 0:
                raise Skip("only root may run the program as another user")
            if not shutil.which("setpriv"):
                raise Skip("setpriv is missing")
            os.chmod(self.workdir, 0o755)
            self.copy_for_other_user()
        copies = self.program.working_copy_dir(self.tmpdir)
        os.makedirs(copies, exist_ok=True)
        for name, target in self.data.get("temp_links", {}).items():
            path = os.path.join(copies, name)
            os.symlink(os.path.join(self.workdir, target), path)
            self.planted.append(path)

    def copy_for_other_user(self):
        """The build may lie in a folder that only its owner may enter (a private home, a
        mktemp -d folder): the other user gets a copy of the program it can run."""
        folder = os.path.join(self.notes, "program")
        os.mkdir(folder)
        os.chmod(self.notes, 0o755)
        self.user_exe = os.path.join(folder, os.path.basename(self.program.exe))
        shutil.copy(self.program.exe, self.user_exe)
        os.chmod(folder, 0o755)
        os.chmod(self.user_exe, 0o755)

    def attrib(self, change, name):
        """Wine's attrib on a file of the case; gives the attribute letters it shows."""
        env = dict(os.environ, **self.program.environment(self.tmpdir))
        path = self.program.shown_path(os.path.join(self.workdir, name))
        shown = subprocess.run([WINE_RUN, "attrib"] + ([change] if change else []) + [path], env=env,
                               capture_output=True, text=True).stdout
        return set("".join(shown.split(path)[0].split())) if path in shown else set()

    def snapshot_of(self, name):
        path = os.path.join(self.workdir, name)
        if not os.path.isfile(path):
            return None
        info = os.stat(path)
        return open(path, "rb").read(), info.st_mtime_ns, stat.S_IMODE(info.st_mode)

    def take_snapshots(self):
        self.snapshots = {n: self.snapshot_of(n) for n in self.data.get("expect_unchanged", [])}

    def files_now(self):
        return {n: open(os.path.join(self.workdir, n), "rb").read() for n in os.listdir(self.workdir)
                if os.path.isfile(os.path.join(self.workdir, n)) and n != EDITOR_RECORD}
