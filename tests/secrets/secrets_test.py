#!/usr/bin/env python3
"""No other program of the user reads the password from the native program's memory: neither
while it waits at its second password prompt nor while its editor is open.

The program runs as an ordinary user (as root, the test takes one). Another process of that
user must be refused the program's memory, and what it may read of the program under /proc
must hold no trace of the password. The same search, made in a helper that does not guard
itself, finds the password there: the search is not blind. Run as root, the test also reads
the program's memory itself (root is not kept out) and finds the password held there only as
the program keeps it, in UTF-16, never left behind in the UTF-8 it was typed in. The editor is
a new program: it is not guarded, and has the core-file limit the user gave."""
import ctypes
import fcntl
import os
import pwd
import resource
import shutil
import signal
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import kvxformat  # noqa: E402
from ptyread import answer  # noqa: E402

SKIP = 77
TIMEOUT = 30
PASSWORD = "Wt8\u00e4-Schlafmohn-Gartenlaube-5531"
CONTROL = "Kontrolle-nie-getippt-7412-Wasserturm"
# The user's core-file limit, to be found again in the editor.
USER_CORE_LIMIT = 3 * 1024 * 1024
BANNER = "Kolvex-Werkstatt"
PR_SET_DUMPABLE = 4
LARGEST_SEARCHED = 1 << 30


def forms(text):
    return [text.encode("utf-8"), text.encode("utf-16-le")]


def ordinary_user():
    """The uid and gid to run as; None where no ordinary user can be had."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    for name in ("kolvex-ordinary-user", "nobody"):
        try:
            entry = pwd.getpwnam(name)
        except KeyError:
            continue
        if entry.pw_uid != 0:
            return entry.pw_uid, entry.pw_gid
    return None


def become(user):
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(user[1])
        os.setuid(user[0])


def start(program, args, folder, env, user):
    """The program on a new terminal as user; gives its pid and the terminal's master side."""
    master, slave = os.openpty()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(master)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.chdir(folder)
            hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
            if hard == resource.RLIM_INFINITY or hard >= USER_CORE_LIMIT:
                resource.setrlimit(resource.RLIMIT_CORE, (USER_CORE_LIMIT, hard))
            become(user)
            os.execve(program, [program, "notes.txt"] + args, env)
        finally:
            os._exit(127)
    os.close(slave)
    return pid, master


def search_memory(pid, needles, writable_only):
    """Which needles occur in the memory of pid; None when it cannot be opened."""
    found = set()
    try:
        with open("/proc/%d/maps" % pid) as maps_file:
            maps = maps_file.read().splitlines()
        mem = open("/proc/%d/mem" % pid, "rb", buffering=0)
    except OSError:
        return None
    with mem:
        for line in maps:
            fields = line.split()
            if (writable_only and fields[1][1] != "w") or fields[1][0] != "r" or "[vvar" in line \
                    or "[vsyscall" in line:
                continue
            begin, end = (int(x, 16) for x in fields[0].split("-"))
            if end - begin > LARGEST_SEARCHED:
                continue  # a sanitizer's shadow of the address space
            try:
                mem.seek(begin)
                data = mem.read(end - begin)
            except (OSError, ValueError, OverflowError):
                continue
            found.update(n for n in needles if n in data)
    return found


def search_proc_files(pid, needles):
    """Which needles occur in the files of /proc/PID that can be read."""
    found = set()
    folder = "/proc/%d" % pid
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if name in ("mem", "pagemap", "clear_refs") or not os.path.isfile(path):
            continue
        try:
            with open(path, "rb") as f:
                data = f.read(1 << 22)
        except OSError:
            continue
        found.update(n for n in needles if n in data)
    return found


def as_user(user, function):
    """Runs function as user in a child process; gives what it returns (repr-able)."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            become(user)
            os.write(write_end, repr(function()).encode())
        finally:
            os._exit(0)
    os.close(write_end)
    data = b""
    while chunk := os.read(read_end, 65536):
        data += chunk
    os.close(read_end)
    os.waitpid(pid, 0)
    return eval(data.decode()) if data else "no answer"  # noqa: S307 (our own child's repr)


def another_process_finds_nothing(user, pid, errors, where):
    needles = forms(PASSWORD) + forms(CONTROL)
    memory = as_user(user, lambda: search_memory(pid, needles, False))
    if memory is not None:
        errors.append("%s: another process of the user opened the memory (found %r)" % (where, memory))
    files = as_user(user, lambda: search_proc_files(pid, needles))
    if files:
        errors.append("%s: /proc/%d holds %r" % (where, pid, files))


def root_finds_only_the_kept_password(pid, errors, where):
    """Root reads everything: the banner is found (the search sees), the password as the
    program holds it in UTF-16, and no UTF-8 copy of it."""
    if os.geteuid() != 0:
        print("note: %s: not root, the program's own memory is not searched" % where)
        return
    utf8, utf16 = forms(PASSWORD)
    found = search_memory(pid, [utf8, utf16, BANNER.encode("utf-16-le")] + forms(CONTROL), False)
    if found is None or BANNER.encode("utf-16-le") not in found or utf16 not in found:
        errors.append("%s: root's search is blind: %r" % (where, found))
    elif utf8 in found:
        errors.append("%s: the typed password is left in UTF-8" % where)
    elif set(forms(CONTROL)) & found:
        errors.append("%s: the control string, never typed, was found" % where)


def check_guarded(pid, user, errors, where, sanitized):
    another_process_finds_nothing(user, pid, errors, where)
    root_finds_only_the_kept_password(pid, errors, where)
    with open("/proc/%d/limits" % pid) as f:
        core = [line for line in f if line.startswith("Max core file size")]
    if not core or core[0].split()[4] != "0":
        errors.append("%s: core-file limit not 0: %r" % (where, core))
    memlock = resource.getrlimit(resource.RLIMIT_MEMLOCK)[0]
    if sanitized:
        return
    with open("/proc/%d/status" % pid) as f:
        locked = [int(line.split()[1]) for line in f if line.startswith("VmLck:")]
    if (memlock == resource.RLIM_INFINITY or memlock >= 64 * 1024) and locked and locked[0] == 0:
        errors.append("%s: no memory locked although RLIMIT_MEMLOCK allows it" % where)


def helper_search(user):
    """The same search finds the password and the control in a helper that does not guard itself."""
    kept = forms(PASSWORD) + [CONTROL.encode("utf-8")]
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            become(user)
            # A process that changed its user is not dumpable until it says so.
            ctypes.CDLL(None).prctl(PR_SET_DUMPABLE, 1, 0, 0, 0)
            os.write(write_end, b"x")
            time.sleep(TIMEOUT)
        finally:
            os._exit(len(kept))
    os.read(read_end, 1)
    try:
        return as_user(user, lambda: search_memory(pid, forms(PASSWORD) + forms(CONTROL), False))
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)


def children_of(pid):
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(name))
            except (OSError, IndexError, ValueError):
                pass
    return found


def reachable(paths, folder, user):
    """The programs where user can start them: root runs them as another user, who may not
    enter the folders of the build (a clone in root's home, a private scratch folder)."""
    if os.geteuid() != 0:
        return paths
    copies = []
    for path in paths:
        copy = os.path.join(folder, os.path.basename(path))
        shutil.copy2(path, copy)
        os.chown(copy, user[0], user[1])
        copies.append(copy)
    return copies


def run(program, editor, user, name, args, prepare, steps, at_editor, sanitized):
    errors = []
    folder = tempfile.mkdtemp(prefix="kolvex-secrets-")
    pid = master = None
    try:
        program, editor = reachable([program, editor], folder, user)
        runtime, work = os.path.join(folder, "runtime"), os.path.join(folder, "work")
        os.mkdir(runtime, 0o700)
        os.mkdir(work)
        with open(os.path.join(work, "notes.txt"), "wb") as f:
            f.write(prepare)
        for path in (folder, runtime, work, os.path.join(work, "notes.txt")):
            os.chown(path, user[0], user[1])
        env = {"LANG": "C.UTF-8", "TERM": "xterm", "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "XDG_RUNTIME_DIR": runtime, "VISUAL": editor, "KOLVEX_FAKE_EDITOR": "append-wait"}
        pid, master = start(program, args, work, env, user)
        seen = [b""]
        error = answer(master, steps, seen, TIMEOUT)
        if error:
            errors.append(error)
        if not errors:
            time.sleep(0.3)
            check_guarded(pid, user, errors, name, sanitized)
            if at_editor:
                editors = children_of(pid)
                if len(editors) != 1:
                    errors.append("%s: want one editor, found %r" % (name, editors))
                else:
                    readable = as_user(user, lambda: search_memory(editors[0], [], False))
                    if readable is None:
                        errors.append("%s: the editor is guarded as well" % name)
                    with open("/proc/%d/limits" % editors[0]) as f:
                        core = [line.split()[4] for line in f if line.startswith("Max core file size")]
                    if core != [str(USER_CORE_LIMIT)] and not sanitized:
                        errors.append("%s: the editor's core-file limit is %r, want the user's %d"
                                      % (name, core, USER_CORE_LIMIT))
        if errors:
            print("FAIL: %s: %s\n    screen: %r" % (name, "; ".join(errors), seen[0][-300:]))
        else:
            print("ok: %s" % name)
        return not errors
    finally:
        if pid is not None:
            for child in children_of(pid):
                os.kill(child, signal.SIGKILL)
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        if master is not None:
            os.close(master)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    program, editor = (os.path.abspath(p) for p in sys.argv[1:3])
    # A sanitized program sets its core-file limit to 0 itself and takes no lock (mlock does
    # nothing under it): those checks are the plain build's.
    sanitized = sys.argv[3:4] == ["sanitized"]
    user = ordinary_user()
    if user is None:
        print("skipped: no ordinary user to run the program as")
        return SKIP
    typed = PASSWORD.encode("utf-8") + b"\r"
    found = helper_search(user)
    if found != set(forms(PASSWORD) + [CONTROL.encode("utf-8")]):
        print("FAIL: the search did not find what an unguarded helper holds: %r" % found)
        return 1
    failed = 0
    failed += not run(program, editor, user, "-V at the repeated password", ["-V"], b"Zeile eins\n",
                      [("Neues Passwort: ", typed), ("Wiederhole Passwort: ", None)], False, sanitized)
    failed += not run(program, editor, user, "the editor open", [], kvxformat.write("Zeile eins\n", PASSWORD),
                      [("Passwort: ", typed), ("Editor offen", None)], True, sanitized)
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
