"""The checks after each run and after the case: the screen line by line, the exit code, the
files, and what the run left in the temporary folder."""
import os
import re
import shutil
import stat
import subprocess

from fixtures import kvxformat
from terminal import END, WIDTH

# Stands for the name of a run's working folder in an expected screen line.
RUN_FOLDER = "\x00run-folder\x00"
RUN_FOLDER_PREFIX = "kolvex-"
# A run that keeps its working copy says so, or that it keeps the copy's folder for the editor.
KEPT_COPY = "\" bleibt erhalten!"
KEPT_FOLDER = "\" bleibt mit den Dateien des Editors erhalten!"
# The most characters a prompt takes.
PROMPT_LIMIT = 255


def stored_hint(path):
    """The hint a container stores in the clear, as the format's second reader finds it."""
    try:
        with open(path, "rb") as f:
            return kvxformat.read(f.read())[1]
    except (OSError, kvxformat.FormatError):
        return None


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


def rows_showing(shown, start, want):
    """How many screen rows from start show the expected line, 0 where they do not. A line longer
    than the terminal fills rows of its width: tmux joins the rows it wrapped itself, but Wine's
    console breaks such a line with a line break of its own. So the rows are joined, each filled
    up to the width (tmux drops trailing blanks), for as long as the expected line goes on; an
    expected line is then the same whatever the width and the length of a user's name."""
    got = ""
    for row in range(start, len(shown)):
        got += " " * (-len(got) % WIDTH) + shown[row]
        if line_matches(got, want):
            return row - start + 1
        if len(got) > len(want) + len(RUN_FOLDER_PREFIX) + WIDTH:
            break
    return 0


def check_screen(lines, run, expand, tells_exit):
    errors = []
    end = next((i for i, line in enumerate(lines) if line.startswith(END)), len(lines))
    shown = lines[:end]
    if "screen" in run:
        expected = [line.rstrip() for line in expand(run["screen"])]
        row = 0
        for number, want in enumerate(expected, 1):
            count = rows_showing(shown, row, want)
            if count == 0:
                errors.append("line %d: got %r, want %r" % (number, shown[row] if row < len(shown) else "<none>", want))
                count = 1
            row += count
        for number, extra in enumerate(shown[row:], len(expected) + 1):
            if extra:
                errors.append("line %d: got %r, want <none>" % (number, extra))
    position = 0
    for want in expand(run.get("screen_has", [])):
        found = next((i for i in range(position, len(shown)) if rows_showing(shown, i, want.rstrip())), None)
        if found is None:
            errors.append("no line %r (in this order)" % want)
        else:
            position = found + rows_showing(shown, found, want.rstrip())
    # A text broken across rows shows as well.
    joined = "".join(line + " " * (-len(line) % WIDTH) for line in lines)
    for text in expand(run.get("screen_lacks", [])):
        if any(text in line for line in lines) or text in joined:
            errors.append("the screen shows %r" % text)
    # The Windows program ends every run with 0; the Linux one tells the outcome.
    want_exit = str(run.get("exit", 0) if tells_exit else 0)
    if end < len(lines) and lines[end].split()[-1] != want_exit:
        errors.append("exit code %s, want %s" % (lines[end].split()[-1], want_exit))
    return errors


class CaseChecks:
    """What a run and a case must have left behind (a part of Case)."""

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

    def kept_copy_errors(self):
        kept = list(self.kept.values())
        if self.data.get("keeps_working_copy") and not kept:
            return ["working copy was not kept"]
        if "expect_working_copy" in self.data:
            want = self.content(self.data["expect_working_copy"], self.program)
            if kept != [want]:
                return ["working copy: got %r, want %r" % (kept, want)]
        return []

    def container_errors(self, name, got, data):
        want = ("1", data.get("hint", ""), self.text(data))
        try:
            read = kvxformat.read(got or b"", data["password"])
        except kvxformat.FormatError as error:
            return ["%s: not a container of the documented format: %s" % (name, error)]
        if read != want:
            return ["%s: container holds %r, want %r" % (name, read, want)]
        return []

    def typed_lines(self, program):
        """The lines typed or pasted in the case's runs, each as far as a prompt takes it."""
        lines = []
        for run in self.runs():
            for step in run.get("steps", []):
                if "paste" in step:
                    lines.append(step["paste"] * step.get("times", 1))
                elif "keys" in step:
                    lines += self.expand(step["keys"], program).split("\r")
                elif "other_run" in step:
                    lines += step["other_run"]["lines"]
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
        if any(KEPT_COPY in line or KEPT_FOLDER in line for line in run.get("screen", []) + run.get("screen_has", [])):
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
