#!/usr/bin/env python3
"""Prints the include edges between the source folders and fails on any that runs back up.

The folders are named from the bottom up; a file may include its own folder and those below.
Tests beside the code count too. Usage: tools/include_graph.py [ROOT] [FOLDER,FOLDER,...]
"""
import collections
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
layers = (sys.argv[2] if len(sys.argv) > 2 else "conlib,winsys,text,container,driver").split(",")
rank = {folder: i for i, folder in enumerate(layers)}
include = re.compile(r'\s*#\s*include\s+"([^/"]+)/')

edges = collections.defaultdict(list)
for path in sorted(root.glob("*/*")):
    folder = path.parent.name
    if folder not in rank or path.suffix not in (".h", ".cpp"):
        continue
    for line in path.read_text(errors="replace").splitlines():
        match = include.match(line)
        if match and match.group(1) in rank and match.group(1) != folder:
            edges[(folder, match.group(1))].append(f"{path.relative_to(root)}: {line.strip()}")

back = 0
for (source, target), lines in sorted(edges.items()):
    up = rank[target] > rank[source]
    back += up
    print(f"{'UP  ' if up else 'down'} {source} -> {target}: {len(lines)}")
    if up:
        print("\n".join("       " + line for line in lines))
print(f"{back} edge(s) back up")
sys.exit(1 if back else 0)
