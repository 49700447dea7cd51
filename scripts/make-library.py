#!/usr/bin/python3
"""Writes a library folder of many small families for looking at big lists.

Usage:
    /usr/bin/python3 scripts/make-library.py SOURCE-FONT OUTDIR COUNT

Each family is a copy of SOURCE-FONT (a fixture font) with its own family,
full and PostScript names, so the program lists COUNT families. Names are made
from fixed syllables, the same on every run. Needs Debian's python3-fonttools.
"""

import os
import sys

from fontTools.ttLib import TTFont

FIRST = ["Ar", "Bel", "Cor", "Dal", "Ev", "Fen", "Gar", "Hol", "Iv", "Jun", "Kel", "Lom", "Mer", "Nor",
         "Ost", "Pal", "Quin", "Ros", "Sel", "Tor", "Ul", "Ver", "Wil", "Yar", "Zen"]
SECOND = ["a", "en", "ica", "o", "ius", "ara", "el", "ino", "ora", "ix"]
KIND = ["Sans", "Serif", "Mono", "Display", "Text", "Grotesk", "Slab", "Script"]


def name_of(i):
    word = FIRST[i % len(FIRST)] + SECOND[(i // len(FIRST)) % len(SECOND)]
    return f"{word} {KIND[(i // (len(FIRST) * len(SECOND))) % len(KIND)]} {i // 2000 + 1 if i >= 2000 else ''}".strip()


def main():
    source, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(out, exist_ok=True)
    for i in range(count):
        family = name_of(i)
        font = TTFont(source)
        postscript = "".join(ch for ch in family if ch.isalnum()) + f"{i:04d}-Regular"
        for record in font["name"].names:
            if record.nameID in (1, 16):
                record.string = family
            elif record.nameID == 4:
                record.string = family + " Regular"
            elif record.nameID == 6:
                record.string = postscript
        font.save(os.path.join(out, f"{postscript}.ttf"))


if __name__ == "__main__":
    main()
