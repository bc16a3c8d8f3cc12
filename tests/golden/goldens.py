#!/usr/bin/env python3
"""Container files written once by the format's second writer (tests/kvxformat.py) and kept in
this folder, with what each holds. Both programs must read them to these texts for as long as
the format stands; the unit tests (container/kolvex_test.cpp) and the end-to-end cases
(tests/e2e/golden.json) name the same files.

  goldens.py            reads every kept file back with the second reader (a ctest entry)
  goldens.py --write    writes them anew, which is only right when a file is added"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import kvxformat  # noqa: E402

LONG_HINT = ("Hinweis-" * 32)[:255]
LONG_PASSWORD = ("abcdefghij0123456789" * 13)[:255]
# About 150 KB of text, so that deflate writes the payload in several blocks.
MANY_LINES = "".join("Zeile %d: %d Grüße\r\n" % (i, i * 7919 % 100003) for i in range(6000))

# name: (password, hint, version, text)
GOLDEN = {
    "empty-text": ("geheim1", "leer", "1", ""),
    "umlauts-crlf": ("Kennwort9", "Umlaute äöü", "1", "Grüße aus Köln\r\nÄrger über Öl\r\n"),
    "lone-surrogate": ("geheim1", "", "1", "vor\ud800nach \U0001F600 Ende\r\n"),
    "long-hint-password": (LONG_PASSWORD, LONG_HINT, "1", "Zeile\r\n"),
    "version-0": ("geheim1", "null", "0", "alte Fassung\r\n"),
    "multi-block": ("Blockweise7", "viele Zeilen", "1", MANY_LINES),
}


def path_of(name):
    return os.path.join(HERE, name + ".kvx")


def main():
    failures = 0
    for name, (password, hint, version, text) in GOLDEN.items():
        if sys.argv[1:] == ["--write"]:
            with open(path_of(name), "wb") as f:
                f.write(kvxformat.write(text, password, hint, version))
        with open(path_of(name), "rb") as f:
            data = f.read()
        try:
            got = kvxformat.read(data, password)
        except kvxformat.FormatError as error:
            got = str(error)
        if got != (version, hint, text):
            failures += 1
            print("golden %s: read %r" % (name, got if isinstance(got, str) else got[:2]))
    print("golden: %s" % ("FAILED" if failures else "%d files read" % len(GOLDEN)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
