"""The terminal the programs run in: a tmux server for each lane of cases, the run started in a
session of its own, keys typed into it and its screen read back."""
import copy
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading
import time


HERE = os.path.dirname(os.path.abspath(__file__))
# Each worker thread drives its cases in a tmux server of its own.
WORKER = threading.local()
END = "__KOLVEX_END__"
# The terminal's size; the screen checks do not depend on the width.
WIDTH, HEIGHT = 120, 80


class Control:
    """The lane's one tmux client, in control mode: every command goes down its pipe and its
    output comes back between %begin and %end (or %error). A client started for each command,
    several times a second while a lane waits for the screen, cost more than the cases' runs."""

    def __init__(self, socket):
        # The client starts the server with the session that keeps it up between the cases. The
        # server runs every session's command through SHELL, or else the user's login shell,
        # which for a service user is nologin: the harness names its own.
        self.process = subprocess.Popen(["tmux", "-L", socket, "-u", "-C", "new-session", "-s", "keeper",
                                         "sleep 86400"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, encoding="utf-8", errors="replace",
                                        env=dict(os.environ, SHELL="/bin/sh"))
        # Whatever the client says before the answer to this marker is not an answer of ours.
        marker = "kolvex-lane-%s" % socket
        self.send(["display-message", "-p", marker])
        while self.answer() != (True, [marker]):
            pass

    def command(self, args):
        """Whether tmux carried the command out, and the lines it answered."""
        self.send(args)
        return self.answer()

    def send(self, args):
        self.process.stdin.write(" ".join(quoted(a) for a in args) + "\n")
        self.process.stdin.flush()

    def answer(self):
        while not self.line().startswith("%begin "):
            pass
        lines = []
        while True:
            line = self.line()
            if line.startswith(("%end ", "%error ")):
                return line.startswith("%end "), lines
            lines.append(line)

    def line(self):
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the tmux server of the lane has ended")
        return line[:-1]

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def quoted(arg):
    """One argument as tmux reads it in double quotes: escaped where tmux would expand or end."""
    special = {"\\": "\\\\", '"': '\\"', "$": "\\$", "~": "\\~"}
    return '"%s"' % "".join(special.get(c) or ("\\%03o" % ord(c) if ord(c) < 0x20 or c == "\x7f" else c)
                            for c in arg)


def tmux(*args, check=True):
    ok, lines = WORKER.control.command(args)
    if check and not ok:
        raise RuntimeError("tmux %s: %s" % (args[0], " ".join(lines)))
    return "".join(line + "\n" for line in lines)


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


class TerminalRun:
    """Starting a case's run in the terminal and typing its steps (a part of Case)."""

    def start(self, run, program, env, timeout):
        """Runs the program through the run's steps; gives what went wrong, the screen and the
        terminal's settings before and after the program."""
        args = self.expand(run.get("args", []), program)
        exports = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in env.items())
        command = program.command(args, self.user_exe if run.get("as_user") else None)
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
            tmux("new-session", "-d", "-s", "case", "-x", str(WIDTH), "-y", str(HEIGHT), "-c", self.workdir,
                 "env -i PS1='$ ' TERM=xterm-256color PATH=%s bash --norc --noprofile -i" % shlex.quote(os.environ["PATH"]))
            wait_for("$", timeout)
            # One job for the shell: stopped and continued as a whole, the exit code reported at its end.
            tmux("send-keys", "-t", "case", "-l", "(%s)\r" % program_line)
        else:
            # Ctrl+C reaches the whole process group: the shell outlives it to report the exit code.
            shell = "trap : INT; cd %s && %s; sleep 3600" % (shlex.quote(self.workdir), program_line)
            tmux("new-session", "-d", "-s", "case", "-x", str(WIDTH), "-y", str(HEIGHT), shell)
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
        settings = [open(p).read() if os.path.exists(p) else None for p in stty]
        return errors, lines, settings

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
        if "other_run" in step:
            other = step["other_run"]
            program.run_piped(self.expand(other["args"], program), other["lines"], self.workdir, env)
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


class Worker:
    """One lane of cases, run one after another: its own tmux server and, for a Windows
    program, its own Wine prefix and server, so that lanes share no state."""

    def __init__(self, index, program, peer):
        self.socket = "kolvex-e2e-%d-%d" % (os.getpid(), index)
        self.folder = tempfile.mkdtemp(prefix="kolvex-e2e-lane-")
        self.program, self.peer = self.own(program), self.own(peer)
        self.control = None

    def own(self, program):
        if program is None or program.kind != "windows":
            return program
        program = copy.copy(program)
        program.prefix = os.path.join(self.folder, "wineprefix")
        return program

    def start(self):
        # The other program's Wine starts with the first case that runs it: few cases do.
        self.program.start_wine()
        self.control = WORKER.control = Control(self.socket)

    def stop(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        if self.control is not None:
            self.control.close()
        for p in (self.program, self.peer):
            if p is not None:
                p.stop_wine()
        shutil.rmtree(self.folder, ignore_errors=True)
