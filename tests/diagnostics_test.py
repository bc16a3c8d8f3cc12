#!/usr/bin/env python3
"""Every text the Linux program can print stands in the DIAGNOSE section of its manual page.

The program's texts are char16_t literals (u"..."). Each one in the sources of the Linux
program (the files its CMakeLists.txt build it from outside the Windows branches, and the
headers they include) must either appear in the rendered section, its "%s" and
"%d" places matching a word or an italic placeholder there, or be listed below as a literal
the program never shows. A new line in the code therefore fails here until it is documented.
The other way round, every line the section documents (a bold .TP tag, placeholders in italics)
must be one the sources can still print, so a line taken out of the code fails here as well,
and so does one that only the Windows program prints (listed in WINDOWS_ONLY where the code
that prints it is shared).

Usage: tests/diagnostics_test.py SOURCE_ROOT MANUAL_PAGE
"""
import os
import re
import subprocess
import sys
from pathlib import Path

FOLDERS = ("conlib", "container", "driver", "text", "winsys")
# Folders of C++ that is not the program; a folder in neither list fails, so that a new one of
# the program is not passed over.
OTHER_FOLDERS = ("bench", "build", "fuzz", "tests")
SECTION = "DIAGNOSE"
PLACE = "\u25ca"  # what an italic placeholder of the page becomes

# Literals that are never shown to the user, each with the reason.
NOT_SHOWN = {
    "--": "the end of the switches on the command line",
    "--help": "an option read from the command line",
    "--version": "an option read from the command line",
    "_tmp.txt": "the end of the working copy's name, shown only inside its path",
    ".wiederherstellung": "the end of a secured edit's name, shown only inside its path",
    "-%d": "the number of a secured edit's name, shown only inside its path",
    "kolvex-datei": "the record in a kept run folder, a file name",
    "JAN": "a month name of the locale, compared, not shown",
    "MRZ": "a month name of the locale, compared, not shown",
    "JANUAR": "a month name of the locale, compared, not shown",
    "J\u00e4n": "a month name of the locale, never printed",
    "M\u00e4r": "a month name of the locale, never printed",
    "J\u00e4nner": "a month name of the locale, never printed",
    "\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df": "the umlauts of an OEM conversion the program does not use",
    "\u27e6Textende\u00b7Pr\u00fcfmarke\u00b7042\u27e7": "the container's end marker",
    "EOSError": "an error kind of the Windows program alone",
    "ERegistryException": "an error kind of the Windows program alone",
}

# Texts in shared code that the Linux program never prints, each with the reason: documented
# for Linux, they would promise a line that cannot come.
WINDOWS_ONLY = {
    "Es gibt keinen tempor\u00e4ren Ordner f\u00fcr die Arbeitskopie!":
        "the Linux program always has /tmp to try, and names it when no run folder can be made there",
}


def built_sources(cmake_file):
    """The .cpp files a folder's CMakeLists.txt builds into the Linux program: kolvexcore and the
    kolvex executable, outside if(WIN32) branches and the tests' if(KOLVEX_TESTS)."""
    text = re.sub(r"#[^\n]*", "", cmake_file.read_text(encoding="utf-8"))
    branches, found = [], []  # each branch: whether it is in the Linux program
    for command, arguments in re.findall(r"(\w+)\s*\(([^)]*)\)", text):
        words = arguments.split()
        command = command.lower()
        if command == "if":
            branches.append(words not in (["WIN32"], ["KOLVEX_TESTS"]))
        elif command == "else":
            branches[-1] = not branches[-1]
        elif command == "endif":
            branches.pop()
        elif all(branches) and words and (
                (command == "target_sources" and words[0] == "kolvexcore") or
                (command == "add_executable" and words[0] == "kolvex")):
            found += [cmake_file.parent / word for word in words if word.endswith(".cpp")]
    return found


def source_files(root):
    """The Linux program's sources and the headers of the program's folders they include."""
    pending = [path for folder in FOLDERS for path in built_sources(root / folder / "CMakeLists.txt")]
    seen = set()
    while pending:
        path = pending.pop()
        if path in seen or not path.is_file():
            continue
        seen.add(path)
        for include in re.findall(r'^#include "([^"]+)"', path.read_text(encoding="utf-8"), re.M):
            if include.split("/")[0] in FOLDERS:
                pending.append(root / include)
    return sorted(seen)


ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "0": "\0", "\\": "\\", '"': '"', "'": "'", "a": "\a", "b": "\b"}


def unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        kind = body[i + 1]
        if kind == "x":
            digits = re.match(r"[0-9a-fA-F]+", body[i + 2:]).group()
            out.append(chr(int(digits, 16)))
            i += 2 + len(digits)
        elif kind in "uU":
            width = 4 if kind == "u" else 8
            out.append(chr(int(body[i + 2:i + 2 + width], 16)))
            i += 2 + width
        else:
            out.append(ESCAPES[kind])
            i += 2
    return "".join(out)


def literals(text):
    """(line, text) of every u"..." literal, adjacent pieces joined, comments skipped."""
    found, i, n = [], 0, len(text)
    last_end = None  # where the last u-literal ended, to join a piece that follows it
    while i < n:
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            i = text.index("*/", i) + 2
        elif text[i] in "\"'":
            quote, start = text[i], i + 1
            wide = i > 0 and text[i - 1] == "u" and (i < 2 or not (text[i - 2].isalnum() or text[i - 2] == "_"))
            i += 1
            while text[i] != quote:
                i += 2 if text[i] == "\\" else 1
            body = unescape(text[start:i])
            i += 1
            if quote != '"':
                continue
            follows = last_end is not None and text[last_end:start - 1].strip() in ("", "u")
            if wide or follows:
                if follows and found:
                    found[-1] = (found[-1][0], found[-1][1] + body)
                else:
                    found.append((text.count("\n", 0, start) + 1, body))
                last_end = i
        else:
            i += 1
    return found


def is_trivial(literal):
    """No word in it: separators, escape sequences, single letters."""
    return not re.search(r"[^\W\d_]{2,}", re.sub(r"%[sd]", " ", literal))


def collapse(text):
    """Text with every run of white space made one blank, as a filled page shows it."""
    return re.sub(r"\s+", " ", text).strip()


def rendered_lines(page):
    """The section as man shows it on a wide terminal, line by line: (indent, text, styled),
    every italic word made PLACE, styled when the whole line is bold or italic."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    shown = subprocess.run(["groff", "-man", "-Tutf8", "-rLL=400n", "-P-c", str(page)],
                           capture_output=True, text=True, check=True, env=env).stdout
    lines = shown.splitlines()
    start = next(k for k, line in enumerate(lines) if plain_line(line)[0] == SECTION) + 1
    end = next(k for k in range(start, len(lines)) if re.match(r"\S", lines[k]))
    result = []
    for line in lines[start:end]:
        text, styled = plain_line(line)
        text = text.replace("\u2212", "-").replace("\u2010", "-").replace("\u2019", "'")
        result.append((len(text) - len(text.lstrip()), collapse(text), styled))
    return result


def plain_line(line):
    """A rendered line without its overstrike ("_\\bx" italic, "x\\bx" bold): its text with italic
    runs made PLACE, and whether every character but blanks was bold or italic."""
    text, styled, italic = [], True, False
    for plain, style in re.findall(r"(?:(.)\x08)?(.)", line):
        is_italic = plain == "_" and style != "_"
        if is_italic and not italic:
            text.append(PLACE)
        elif not is_italic:
            text.append(style)
        italic = is_italic
        styled = styled and (plain != "" or style.isspace())
    return "".join(text), styled and bool(line.strip())


def pattern_of(literal):
    """The literal as it shows in the section: each place a word there, or italic placeholders."""
    parts = [re.escape(part) for part in re.split(r"%[sd]", collapse(literal))]
    place = "(?:%s(?: %s)*|\\S+)" % (PLACE, PLACE)
    return re.compile(place.join(parts))


def is_live(tag, patterns, kinds):
    """A documented line the program can still print: one of its texts, or an error's kind, ": "
    and its message."""
    if any(pattern.fullmatch(tag) for pattern in patterns):
        return True
    kind, colon, message = tag.partition(": ")
    return bool(colon) and kind in kinds and (
        set(message) <= {PLACE, " "} or any(pattern.fullmatch(message) for pattern in patterns))


def main():
    root, page = Path(sys.argv[1]), Path(sys.argv[2])
    lines = rendered_lines(page)
    section = collapse(" ".join(text for _, text, _ in lines))
    # The section's paragraphs and the lines .TP describes begin at one indent.
    base = next(indent for indent, text, _ in lines if text)
    tags = [text for indent, text, styled in lines if styled and indent == base]
    failures, seen, patterns = [], set(), []
    for path in source_files(root):
        for line, literal in literals(path.read_text(encoding="utf-8")):
            seen.add(literal)
            if is_trivial(literal) or literal in NOT_SHOWN or literal in WINDOWS_ONLY:
                continue
            patterns.append(pattern_of(literal))
            if not patterns[-1].search(section):
                failures.append(f"not in the {SECTION} section: {path.relative_to(root)}:{line}: {literal!r}")
    # Error kinds such as "EInOutError" lead the line of an error that ends the program.
    kinds = {literal for literal in seen if re.fullmatch(r"[A-Z][A-Za-z]+", literal)}
    for tag in tags:
        if not is_live(tag, patterns, kinds):
            failures.append(f"in the {SECTION} section but printed nowhere: {tag!r}")
    for folder in sorted({path.parent.name for path in root.glob("*/*.cpp")}):
        if folder not in FOLDERS + OTHER_FOLDERS:
            failures.append(f"a folder of C++ sources this check does not know: {folder}/")
    windows_only = [pattern_of(literal) for literal in WINDOWS_ONLY]
    for tag in tags:
        if any(pattern.fullmatch(tag) for pattern in windows_only):
            failures.append(f"in the {SECTION} section but only the Windows program prints it: {tag!r}")
    for literal in sorted((set(NOT_SHOWN) | set(WINDOWS_ONLY)) - seen):
        failures.append(f"listed as never shown but no longer in the sources: {literal!r}")
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        return 1
    print(f"diagnostics: {len(seen)} texts documented or never shown, {len(tags)} documented lines printed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
