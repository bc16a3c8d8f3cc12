"""Reading what a program writes to the pseudo-terminal it runs on, for the tests that drive it
on one of their own."""

import os
import select
import time


def read_until(master, text, seen, timeout=30):
    """Reads the terminal's master side into seen[0] until text shows there; False when it does
    not within timeout seconds or the terminal has gone."""
    deadline = time.time() + timeout
    while text.encode() not in seen[0]:
        if time.time() > deadline:
            return False
        if select.select([master], [], [], 0.2)[0]:
            try:
                seen[0] += os.read(master, 4096)
            except OSError:
                return False
    return True


def answer(master, steps, seen, timeout=30):
    """Waits for each (text, keys) step's text and then types its keys (none for None), a moment
    later, as a person would; the error of the first text that does not show, else None."""
    for text, keys in steps:
        if not read_until(master, text, seen, timeout):
            return "never saw %r" % text
        if keys is not None:
            time.sleep(0.2)
            os.write(master, keys)
    return None
