#!/usr/bin/env python3
"""Runs a program on a terminal that does not answer cursor-position queries: a pty between
the program and the real terminal that shows each query ESC [ 6 n as the text "^[[6n" instead,
as a terminal that does not know it would. Usage: noanswer.py PROGRAM [ARGS...]"""
import fcntl
import os
import pty
import select
import sys
import termios
import tty

QUERY = b"\x1b[6n"


def main():
    size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(sys.argv[1], sys.argv[1:])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, size)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    try:
        while True:
            ready, _, _ = select.select([0, fd], [], [])
            if 0 in ready:
                os.write(fd, os.read(0, 4096))
            if fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    break
                if not data:
                    break
                os.write(1, data.replace(QUERY, b"^[[6n"))
    finally:
        termios.tcsetattr(0, termios.TCSANOW, saved)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status) & 255)


if __name__ == "__main__":
    main()
