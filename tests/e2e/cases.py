"""A case: its folder and placeholders, its runs one after another, each with the stand-in
editor and the platform's changes put in place around it, and its report."""
import os
import re
import shutil
import subprocess
import tempfile

from checks import RUN_FOLDER, CaseChecks, check_screen
from fixtures import EDITOR_RECORD, GOLDEN, CaseFiles, Skip
from programs import WINE_RUN
from terminal import TerminalRun


class Case(CaseFiles, CaseChecks, TerminalRun):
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
        text = text.replace("{editor}", program.editor).replace("{fake_editor}", program.helper("kvx_fake_editor"))
        text = text.replace("{tmpdir}", self.tmpdir)
        if "{wordpad}" in text:
            text = text.replace("{wordpad}", program.wordpad_found())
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

    def runs(self):
        return self.data.get("runs", [self.data])

    def run(self, run, timeout):
        program = self.peer if run.get("by") == "peer" else self.program
        program.start_wine()
        decoy = os.path.join(self.workdir, "WordPad.exe")
        if os.path.exists(decoy):
            os.remove(decoy)
        env = program.environment(self.tmpdir)
        undo = []
        if os.path.exists(self.record):
            os.remove(self.record)
        env["KOLVEX_FAKE_EDITOR_RECORD"] = program.shown_path(self.record)
        if "editor" in run:
            # Windows finds it along WordPad's search list; Linux starts the user's editor.
            if program.kind == "windows":
                undo += program.place_wordpad(program.helper("kvx_fake_editor"), env)
            else:
                env["VISUAL"] = program.helper("kvx_fake_editor")
            env["KOLVEX_FAKE_EDITOR"] = run["editor"]
        if "nested" in run:
            nested = run["nested"]
            env["KOLVEX_FAKE_EDITOR_NESTED"] = program.nested_command(self.expand(nested["args"], program),
                                                                      nested["keys"])
        if "editor_program" in run:
            undo += program.place_wordpad(program.test_helper(run["editor_program"]), env)
        if "wordpad_decoy" in run:
            shutil.copy(program.test_helper(run["wordpad_decoy"]), decoy)
        for name, value in run.get("env", {}).items():
            value = value.replace("{fake_editor}", program.helper("kvx_fake_editor"))
            env[name] = self.expand(value, program)
        if "program_files_value" in run:
            program.set_program_files_value(env, *run["program_files_value"])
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
            errors, lines, settings = self.start(run, program, env, timeout)
            errors += check_screen(lines, run, lambda v: self.expand(v, program), program.kind == "native")
            if program.kind == "native" and not errors and settings[0] != settings[1]:
                errors.append("terminal settings not restored: %r, then %r" % tuple(settings))
            return errors, lines
        finally:
            for step in reversed(undo):
                step()
            if "program_files_value" in run:
                program.set_program_files_value(env, "REG_SZ", "C:\\Program Files")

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
