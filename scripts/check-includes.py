#!/usr/bin/env python3
"""Fails when a source file includes a header from a folder above its own.

The order of the folders is the "Layer order:" line of CONTRIBUTING.md, lowest
first. A file belongs to the longest folder of that line that holds it (a
folder within a folder may be a layer of its own); an include names a folder
the same way. Includes of folders that are not ours (generated headers, libraries) are
not checked; a source folder missing from the line is an error, so a new
folder takes its place in the order when it is made.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
src = root / "src"

line = next((l for l in (root / "CONTRIBUTING.md").read_text().splitlines()
             if l.startswith("Layer order:")), None)
if line is None:
    sys.exit("CONTRIBUTING.md has no 'Layer order:' line")
order = [name.strip().strip("`") for name in line.split(":", 1)[1].split(",")]
rank = {name: i for i, name in enumerate(order)}


def layer(relative):
    """The longest layer that is a leading part of a path below src/."""
    parts = relative.split("/")
    for n in range(len(parts), 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in rank:
            return candidate
    return None


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
problems = []
for path in sorted(src.rglob("*")):
    if path.suffix not in {".h", ".hpp", ".cpp", ".cc"}:
        continue
    relative = path.relative_to(src).as_posix()
    own = layer(relative)
    if own is None:
        problems.append(f"src/{relative}: its folder is not in the layer order of CONTRIBUTING.md")
        continue
    for number, text in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = include.match(text)
        if not match:
            continue
        target = match.group(1)
        if "/" not in target or not (src / target.split("/")[0]).is_dir():
            continue
        other = layer(target)
        if other is None:
            problems.append(f"src/{relative}:{number}: includes \"{target}\", whose folder is not in the layer order")
        elif rank[other] > rank[own]:
            problems.append(f"src/{relative}:{number}: {own} includes \"{target}\" from {other}, which sits above it")

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f"includes point down: {len(order)} layers checked")
