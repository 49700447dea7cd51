#!/usr/bin/python3
"""Writes a font of 60,000 glyphs, each of a few boxes, mapped from the CJK
ideograph blocks, for the glyph browser's benchmark:
    make-glyph-bench-font.py OUTPUT.ttf
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

COUNT = 60000


def glyph(index):
    pen = TTGlyphPen(None)
    # Strokes of an ideograph: a few boxes placed by the index.
    for stroke in range(3 + index % 5):
        x = 80 + (index * 37 + stroke * 151) % 700
        y = 40 + (index * 53 + stroke * 97) % 680
        w = 60 + (index + stroke * 31) % 160
        h = 40 + (index * 7 + stroke * 13) % 120
        pen.moveTo((x, y))
        pen.lineTo((x, y + h))
        pen.lineTo((x + w, y + h))
        pen.lineTo((x + w, y))
        pen.closePath()
    return pen.glyph()


def main(path):
    names = [".notdef"] + ["cid%05d" % i for i in range(1, COUNT)]
    points = list(range(0x4E00, 0xA000)) + list(range(0x3400, 0x4DC0)) + list(range(0x20000, 0x2A6E0))
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({point: names[i + 1] for i, point in enumerate(points[:COUNT - 1])})
    fb.setupGlyf({name: glyph(i) for i, name in enumerate(names)})
    fb.setupHorizontalMetrics({name: (1000, 0) for name in names})
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": "Kestova Bench Ideographs", "styleName": "Regular",
                       "psName": "KestovaBenchIdeographs-Regular"})
    fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880, usWinDescent=120)
    fb.setupPost()
    fb.save(path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    main(sys.argv[1])
