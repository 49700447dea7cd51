#!/usr/bin/python3
"""Writes the small font files that Kestova's tests read, and fixtures.json.

Usage:
    /usr/bin/python3 scripts/make-fixtures.py OUTDIR [--check]

Every font is made here from a few box and triangle outlines, so no font
binary is kept in the repository. The output is the same, byte for byte, on
every run: fixed timestamps, no randomness, tables written in a fixed order.

OUTDIR/fixtures.json maps each file name to the facts that tests assert:
names, OS/2 fields, glyph order and character map, axes and named instances,
the expected caps-only answer, whether the name table counts as broken, and
so on. The facts are read back from the written files, not copied from the
recipes below.

--check opens every fixture again with fontTools, with the system's FreeType
(through ctypes) and with fc-scan, where they are installed, and fails unless
each font opens there with the PostScript names and glyph count it was given,
each file meant to be unreadable is rejected, and no installed font already
uses one of the fixtures' PostScript names.

Needs Debian's python3-fonttools and python3-brotli.
"""

import hashlib
import io
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import unicodedata
import zlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.ttLib.tables.O_S_2f_2 import Panose
from fontTools.ttLib.tables.TupleVariation import TupleVariation

UPM = 1000
# 2020-01-01 00:00:00 UTC, in seconds since 1904 (the head table's epoch).
TIMESTAMP = 3660681600
WIN = (3, 1, 0x409)
MAC = (1, 0, 0)

# ---------------------------------------------------------------------------
# Outlines


def rect(x0, y0, x1, y1):
    """A box, clockwise (TrueType's direction for outer contours)."""
    return [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]


def tri(x0, y0, x1, y1):
    """A triangle standing on its base, clockwise."""
    return [(x0, y0), ((x0 + x1) // 2, y1), (x1, y0)]


def basic_glyphs():
    """The glyph set of most fixtures: name -> (advance, contours)."""
    return {
        ".notdef": (500, [rect(50, 0, 450, 700)]),
        "space": (250, []),
        "A": (600, [tri(20, 0, 580, 700)]),
        "B": (600, [rect(80, 0, 520, 700)]),
        "H": (650, [rect(80, 0, 160, 700), rect(170, 320, 480, 400),
                    rect(490, 0, 570, 700)]),
        "a": (500, [rect(60, 0, 440, 480)]),
        "b": (520, [rect(60, 0, 460, 720)]),
    }


BASIC_CMAP = {0x20: "space", 0x41: "A", 0x42: "B", 0x48: "H",
              0x61: "a", 0x62: "b"}


def tt_glyph(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        pen.moveTo(contour[0])
        for point in contour[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def cff_charstring(advance, contours):
    pen = T2CharStringPen(advance, None)
    for contour in contours:
        # PostScript outlines run counter-clockwise.
        points = list(reversed(contour))
        pen.moveTo(points[0])
        for point in points[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.getCharString()


def lsb_of(contours):
    return min((x for c in contours for x, _ in c), default=0)


# ---------------------------------------------------------------------------
# Fonts


def std_names(family, style, ps, extra=None):
    """The usual name records: IDs 1-6 plus any extra ID -> text."""
    names = {1: family, 2: style, 3: "Kestova fixtures: %s %s" % (family, style),
             4: family + " " + style, 5: "Version 1.000", 6: ps}
    names.update(extra or {})
    return names


def build(glyphs, cmap, names, *, cff=False, os2=None, no_os2=False,
          post=None, mac_style=0, keep_glyph_names=True, records=None):
    """Builds one static font as a TTFont.

    names: name ID -> text, written for Windows (English) and Macintosh
    (Roman). records: extra raw records (platform, encoding, language, id,
    text) added after them. os2: overrides of the OS/2 fields.
    """
    fb = FontBuilder(UPM, isTTF=not cff)
    fb.updateHead(created=TIMESTAMP, modified=TIMESTAMP, macStyle=mac_style)
    order = list(glyphs)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(dict(cmap))
    if cff:
        charstrings = {g: cff_charstring(adv, c) for g, (adv, c) in glyphs.items()}
        info = {"FullName": names.get(4, ""), "FamilyName": names.get(1, ""),
                "Weight": "Bold" if (os2 or {}).get("usWeightClass", 400) >= 700
                else "Regular"}
        if post and post.get("italicAngle"):
            info["ItalicAngle"] = post["italicAngle"]
        fb.setupCFF(names.get(6) or "KestovaFixUnnamed", info, charstrings, {})
    else:
        fb.setupGlyf({g: tt_glyph(c) for g, (_, c) in glyphs.items()})
    fb.setupHorizontalMetrics({g: (adv, lsb_of(c)) for g, (adv, c) in glyphs.items()})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({})
    table = fb.font["name"]
    for name_id, text in sorted(names.items()):
        for platform in (WIN, MAC):
            table.setName(text, name_id, *platform)
    for platform, encoding, language, name_id, text in records or []:
        table.setName(text, name_id, platform, encoding, language)
    if not no_os2:
        values = dict(version=4, usWeightClass=400, usWidthClass=5, fsType=0,
                      achVendID="KSTV", fsSelection=0x40,
                      sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=0,
                      usWinAscent=800, usWinDescent=200, sxHeight=480,
                      sCapHeight=700, ulCodePageRange1=1, panose=panose([]))
        values.update(os2 or {})
        fb.setupOS2(**values)
    post_values = dict(post or {})
    fb.setupPost(keepGlyphNames=keep_glyph_names, **post_values)
    fb.font.recalcTimestamp = False
    return fb.font


def panose(values):
    values = list(values) + [0] * (10 - len(values))
    p = Panose()
    for field, value in zip(
            ("bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast",
             "bStrokeVariation", "bArmStyle", "bLetterForm", "bMidline",
             "bXHeight"), values):
        setattr(p, field, value)
    return p


def font_bytes(font, flavor=None):
    font.flavor = flavor
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


# ---------------------------------------------------------------------------
# Our own sfnt writer, for fixtures that fontTools will not write as they are


def checksum(data):
    data = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def read_sfnt(data):
    version = data[:4]
    count = struct.unpack(">H", data[4:6])[0]
    tables = []
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables.append((tag.decode("latin-1"), data[offset:offset + length]))
    return version, tables


def write_sfnt(version, tables):
    """Writes tables (tag, bytes) with a directory sorted by tag, each table
    padded to 4 bytes, and the head table's checksum adjustment set."""
    tables = sorted(tables)
    count = len(tables)
    power = 1
    while power * 2 <= count:
        power *= 2
    search_range = power * 16
    selector = power.bit_length() - 1
    header = version + struct.pack(">HHHH", count, search_range, selector,
                                   count * 16 - search_range)
    offset = 12 + 16 * count
    directory, body, head_at = b"", b"", None
    for tag, data in tables:
        if tag == "head":
            data = data[:8] + b"\0\0\0\0" + data[12:]
            head_at = offset + len(body)
        directory += struct.pack(">4sIII", tag.encode("latin-1"), checksum(data),
                                 offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    out = bytearray(header + directory + body)
    if head_at is not None:
        adjust = (0xB1B0AFBA - checksum(bytes(out))) & 0xFFFFFFFF
        out[head_at + 8:head_at + 12] = struct.pack(">I", adjust)
    return bytes(out)


def patch_tables(data, **changes):
    """Rewrites a single-face sfnt with some tables replaced; a change is a
    function from the old table bytes to the new ones. OS/2 is passed as OS_2."""
    version, tables = read_sfnt(data)
    patched = []
    for tag, table in tables:
        change = changes.get(tag.replace("/", "_"))
        patched.append((tag, change(table) if change else table))
    return write_sfnt(version, patched)


# ---------------------------------------------------------------------------
# Resource-fork container (a .dfont keeps the resource fork in the data fork)


def dfont(sfnts):
    """A resource file holding one 'sfnt' resource per font, IDs from 128."""
    data = b"".join(struct.pack(">I", len(s)) + s for s in sfnts)
    data_offset = 256
    map_offset = data_offset + len(data)
    type_list = struct.pack(">H", 0)  # one type, stored as count - 1
    type_list += struct.pack(">4sHH", b"sfnt", len(sfnts) - 1, 2 + 8)
    refs, at = b"", 0
    for i, s in enumerate(sfnts):
        # ID, no name, attributes 0, offset into the data (24 bits), handle.
        refs += struct.pack(">hHI", 128 + i, 0xFFFF, at & 0xFFFFFF) + b"\0" * 4
        at += 4 + len(s)
    type_list_offset = 28
    map_length = type_list_offset + len(type_list) + len(refs)
    header = struct.pack(">IIII", data_offset, map_offset, len(data), map_length)
    resource_map = (header + b"\0" * 4 + struct.pack(">HH", 0, 0)
                    + struct.pack(">HH", type_list_offset, map_length)
                    + type_list + refs)
    assert len(resource_map) == map_length
    return header + b"\0" * (data_offset - 16) + data + resource_map


# ---------------------------------------------------------------------------
# The fixtures. Each maker returns {file name: (bytes, case, expectations)}.


def basic_font():
    return build(basic_glyphs(), BASIC_CMAP, std_names(
        "Kestova Fix Basic", "Regular", "KestovaFixBasic-Regular",
        {0: "Copyright (c) 2020 Kestova Test Foundry. All rights reserved.",
         7: "Kestova Fix Basic is a trademark of Kestova Test Foundry.",
         8: "Kestova Test Foundry", 9: "Kestova Design Studio"}),
        os2=dict(usWeightClass=400, usWidthClass=5, achVendID="KSTV",
                 sFamilyClass=0x0801, panose=panose([2, 11, 5, 2, 4, 5, 4, 2, 2, 4])))


def fx_basic():
    return {"basic-regular.ttf": (
        font_bytes(basic_font()),
        "single TrueType face with full names, OS/2 v4 (weight 400, width 5, "
        "vendor KSTV, sans class and panose), manufacturer and designer")}


def fx_cff_bold_italic():
    f = build(basic_glyphs(), BASIC_CMAP, std_names(
        "Kestova Fix Serif", "Bold Italic", "KestovaFixSerif-BoldItalic",
        {8: "Kestova Test Foundry"}),
        cff=True, mac_style=0x03, post=dict(italicAngle=-12),
        os2=dict(usWeightClass=700, fsSelection=0x21, sFamilyClass=0x0104,
                 panose=panose([2, 2, 8, 3, 6, 5, 5, 9, 3, 4])))
    return {"cff-bold-italic.otf": (
        font_bytes(f),
        "CFF outlines, weight 700, italic in fsSelection and macStyle, "
        "serif class and panose")}


def names_without_ps(family, style, extra=None):
    names = std_names(family, style, "unused", extra)
    del names[6]
    return names


def fx_collection():
    faces = []
    for style, weight, bits in (("Regular", 400, 0x40), ("Bold", 700, 0x20)):
        faces.append(build(basic_glyphs(), BASIC_CMAP, std_names(
            "Kestova Fix Pair", style, "KestovaFixPair-" + style),
            mac_style=1 if weight == 700 else 0,
            os2=dict(usWeightClass=weight, fsSelection=bits)))
    ttc = TTCollection()
    ttc.fonts = faces
    out = io.BytesIO()
    ttc.save(out, shareTables=True)
    # The basic face beside one whose name table has no PostScript name.
    mixed = TTCollection()
    mixed.fonts = [basic_font(), build(basic_glyphs(), BASIC_CMAP,
                                       names_without_ps("Kestova Fix Unnamed Mate", "Regular"))]
    mixed_out = io.BytesIO()
    mixed.save(mixed_out, shareTables=True)
    return {"collection.ttc": (
        out.getvalue(), "TrueType collection of two faces: Regular and Bold "
        "of one family"),
        "collection-unnamed.ttc": (
        mixed_out.getvalue(), "TrueType collection of the basic face and a face "
        "without a PostScript name")}


def fx_web():
    files = {}
    for flavor in ("woff", "woff2"):
        ps = "KestovaFixWeb%s-Regular" % flavor.capitalize()
        f = build(basic_glyphs(), BASIC_CMAP, std_names("Kestova Fix Web", "Regular", ps))
        files["webfont." + flavor] = (
            font_bytes(f, flavor), "%s of a plain TrueType face" % flavor.upper())
    return files


def fx_web_bomb():
    """A WOFF whose one extra table unpacks from a few kilobytes to 8 MB of
    zeros: every part of it as the format wants it."""
    version, tables = read_sfnt(font_bytes(build(basic_glyphs(), BASIC_CMAP, std_names(
        "Kestova Fix Web Bomb", "Regular", "KestovaFixWebBomb-Regular"))))
    tables = sorted(list(tables) + [("zzzz", b"\0" * (8 << 20))])
    start = 44 + 20 * len(tables)
    directory, body, total = b"", b"", 12 + 16 * len(tables)
    for tag, data in tables:
        packed = zlib.compress(data, 9)
        if len(packed) >= len(data):
            packed = data
        directory += struct.pack(">4sIIII", tag.encode("latin-1"), start + len(body),
                                 len(packed), len(data), checksum(data))
        body += packed + b"\0" * (-len(packed) % 4)
        total += len(data) + (-len(data) % 4)
    header = struct.pack(">4s4sIHHIHHIIIII", b"wOFF", version, start + len(body),
                         len(tables), 0, total, 1, 0, 0, 0, 0, 0, 0)
    return {"webfont-bomb.woff": (
        header + directory + body, "WOFF of a plain TrueType face with an extra "
        "table of 8 MB of zeros, packed with zlib into a few kilobytes",
        {"undescribed": True})}


def var_glyphs():
    return {
        ".notdef": (500, [rect(50, 0, 450, 700)]),
        "space": (250, []),
        "A": (600, [tri(20, 0, 580, 700)]),
        "H": (650, [rect(80, 0, 160, 700), rect(170, 320, 480, 400),
                    rect(490, 0, 570, 700)]),
        "a": (500, [rect(60, 0, 440, 480)]),
    }


VAR_CMAP = {0x20: "space", 0x41: "A", 0x48: "H", 0x61: "a"}


def glyph_variations(glyphs, axes):
    """Simple deltas: weight fattens, width narrows, other axes raise the
    lowercase tops. Each delta list ends with the four phantom points."""
    result = {}
    for name, (advance, contours) in glyphs.items():
        points = [p for c in contours for p in c]
        if not points:
            continue
        centre = (min(x for x, _ in points) + max(x for x, _ in points)) / 2
        variations = []
        for tag, lo, default, hi in axes:
            if tag == "wght":
                for peak, amount in ((-1.0, -20), (1.0, 40)):
                    deltas = [(amount if x > centre else -amount, 0) for x, _ in points]
                    deltas += [(0, 0), (2 * amount, 0), (0, 0), (0, 0)]
                    variations.append(TupleVariation({tag: (min(peak, 0), peak, max(peak, 0))}, deltas))
            elif tag == "wdth" and lo < default:
                deltas = [(-round(x * 0.25), 0) for x, _ in points]
                deltas += [(0, 0), (-round(advance * 0.25), 0), (0, 0), (0, 0)]
                variations.append(TupleVariation({tag: (-1.0, -1.0, 0.0)}, deltas))
            elif tag not in ("wght", "wdth") and hi > default and name.islower():
                deltas = [(0, 100 if y > 0 else 0) for _, y in points] + [(0, 0)] * 4
                variations.append(TupleVariation({tag: (0.0, 1.0, 1.0)}, deltas))
        if variations:
            result[name] = variations
    return result


def build_variable(family, ps_prefix, axes, instances, hidden=()):
    """axes: (tag, min, default, max, name); instances: (style, {tag: value})."""
    glyphs = var_glyphs()
    # Name ID 25 gives FreeType the prefix of the instances' PostScript names.
    f = build(glyphs, VAR_CMAP, std_names(family, "Regular", ps_prefix + "-Regular",
                                          {25: ps_prefix}))
    fb = FontBuilder(font=f)
    fb.setupFvar(
        axes,
        [dict(location={a[0]: loc.get(a[0], a[2]) for a in axes}, stylename=style,
              postscriptfontname=ps_prefix + "-" + style.replace(" ", ""))
         for style, loc in instances])
    for axis in f["fvar"].axes:
        axis.flags = 0x0001 if axis.axisTag in hidden else 0
    fb.setupGvar(glyph_variations(glyphs, [(a[0], a[1], a[2], a[3]) for a in axes]))
    f.recalcTimestamp = False
    return f


def fx_variable():
    f = build_variable(
        "Kestova Fix Var", "KestovaFixVar",
        [("wght", 100, 400, 900, "Weight"), ("wdth", 75, 100, 100, "Width"),
         ("XHGT", 0, 0, 100, "x-height")],
        [("Light", {"wght": 300}), ("Regular", {}), ("Bold", {"wght": 700}),
         ("Bold Condensed", {"wght": 700, "wdth": 75})],
        hidden=("XHGT",))
    edge = build_variable(
        "Kestova Fix Var Edge", "KestovaFixVarEdge",
        [("wght", 100, 400, 900, "wght"), ("wdth", 100, 100, 100, "Width"),
         ("GRAD", -100, 0, 100, "Grade")],
        [("Thin", {"wght": 100}), ("Black", {"wght": 900}), ("Heavy", {"wght": 900})])
    return {
        "variable.ttf": (
            font_bytes(f),
            "variable TrueType: wght 100-400-900, wdth 75-100-100, hidden XHGT "
            "0-0-100; instances Light, Regular (default), Bold, Bold Condensed"),
        "variable-edge.ttf": (
            font_bytes(edge),
            "variable TrueType: wght named 'wght', wdth with equal ends "
            "(100-100), custom GRAD; no instance at the default; Black and "
            "Heavy both at wght 900"),
    }


def fx_variable_italic():
    """Variable files whose italics are named instances only: the OS/2 and
    head tables are the upright's, as in a file with a slnt axis such as
    Inter's."""
    slant = build_variable(
        "Kestova Fix Var Slant", "KestovaFixVarSlant",
        [("wght", 100, 400, 900, "Weight"), ("slnt", -10, 0, 0, "Slant")],
        [("Regular", {}), ("Italic", {"slnt": -10}), ("Bold", {"wght": 700}),
         ("Bold Italic", {"wght": 700, "slnt": -10})])
    ital = build_variable(
        "Kestova Fix Var Ital", "KestovaFixVarItal",
        [("wght", 100, 400, 900, "Weight"), ("ital", 0, 0, 1, "Italic")],
        [("Regular", {}), ("Italic", {"ital": 1}), (" Bold ", {"wght": 700})])
    return {
        "variable-slant.ttf": (
            font_bytes(slant),
            "variable TrueType: wght 100-400-900, slnt -10-0-0; instances Regular "
            "(default), Italic and Bold Italic at slnt -10, Bold; fsSelection and "
            "macStyle upright"),
        "variable-ital.ttf": (
            font_bytes(ital),
            "variable TrueType: wght 100-400-900, ital 0-0-1; instances Regular "
            "(default), Italic at ital 1, ' Bold ' (spaces around its name); "
            "fsSelection and macStyle upright"),
    }


def fx_many_instances():
    """A variable file of 300 named instances: a long face list."""
    weights = [100 + 800 * i / 299 for i in range(300)]
    f = build_variable(
        "Kestova Fix Instances", "KestovaFixInstances",
        [("wght", 100, 400, 900, "Weight")],
        [("Weight %.2f" % w, {"wght": w}) for w in weights])
    return {"many-instances.ttf": (
        font_bytes(f), "variable TrueType: wght 100-400-900 with 300 named instances, "
        "'Weight 100.00' to 'Weight 900.00', none at the default")}


def thousands_of_instances(family, ps_prefix, count, ps_names):
    """A variable font of `count` named instances "S0000", "S0001", ... on a
    grid of wght (100-892, the fastest) by wdth (from 75 in steps of 0.5),
    none at the default; with ps_names each instance names its PostScript
    name ps_prefix + "-" + its number, else FreeType makes them. The name
    table's 16-bit offsets hold some 5000 records and 64 KB of text, hence
    the short names. The records are added directly: fontTools' name
    lookups would take minutes here."""
    from fontTools.ttLib.tables._f_v_a_r import NamedInstance
    from fontTools.ttLib.tables._n_a_m_e import makeName
    f = build_variable(family, ps_prefix,
                       [("wght", 100, 400, 900, "Weight"), ("wdth", 75, 100, 100, "Width")],
                       [("Regular", {})])
    names = f["name"]
    next_id = max(r.nameID for r in names.names) + 1
    instances = []
    for i in range(count):
        instance = NamedInstance()
        instance.coordinates = {"wght": 100 + 8 * (i % 100), "wdth": 75 + 0.5 * (i // 100)}
        instance.subfamilyNameID = next_id
        names.names.append(makeName("S%04d" % i, next_id, *WIN))
        next_id += 1
        if ps_names:
            instance.postscriptNameID = next_id
            names.names.append(makeName("%s-%04d" % (ps_prefix, i), next_id, *WIN))
            next_id += 1
        instances.append(instance)
    f["fvar"].instances = instances
    return f


def legacy_names(family, platform, encoding, language, encode):
    """A face whose every name record is in one legacy East Asian encoding,
    its family `family`: the records hold the bytes `encode` gives."""
    from fontTools.ttLib.tables._n_a_m_e import NameRecord
    f = build(basic_glyphs(), BASIC_CMAP, std_names("Kestova Fix Legacy", "Regular",
                                                    "KestovaFixLegacy-Regular"))
    records = []
    for r in f["name"].names:
        if r.platformID != 3:
            continue
        text = r.toUnicode().replace("Kestova Fix Legacy", family)
        record = NameRecord()
        record.platformID, record.platEncID, record.langID = platform, encoding, language
        record.nameID = r.nameID
        record.string = encode(text)
        records.append(record)
    f["name"].names = records
    return font_bytes(f)


def sjis_units(text):
    """Shift-JIS as Windows keeps it: each character in a 16-bit unit, a
    single byte with a zero byte before it."""
    data, out, i = text.encode("shift_jis"), b"", 0
    while i < len(data):
        if 0x81 <= data[i] <= 0x9F or 0xE0 <= data[i] <= 0xFC:
            out += data[i:i + 2]
            i += 2
        else:
            out += b"\0" + data[i:i + 1]
            i += 1
    return out


def fx_legacy_names():
    return {
        "names-windows-sjis.ttf": (
            legacy_names("\u30c6\u30b9\u30c8\u660e\u671d", 3, 2, 0x411, sjis_units),
            "every name record Windows Shift-JIS (3, 2, 0x411), in 16-bit units: family "
            "'\u30c6\u30b9\u30c8\u660e\u671d', style 'Regular'", {"undescribed": True}),
        "names-mac-japanese.ttf": (
            legacy_names("\u30c6\u30b9\u30c8\u30b4\u30b7\u30c3\u30af", 1, 1, 11,
                         lambda t: t.encode("shift_jis")),
            "every name record Macintosh Japanese (1, 1, 11): family "
            "'\u30c6\u30b9\u30c8\u30b4\u30b7\u30c3\u30af', style 'Regular'",
            {"undescribed": True}),
    }


def fx_blank_names():
    """Faces whose family and full names show nothing: white space only, or
    byte order marks only."""
    def blank(text, ps, full=None):
        f = build(basic_glyphs(), BASIC_CMAP, std_names("Blank", "Regular", ps, {16: "Blank"}))
        # Windows records only: Mac OS Roman has no byte order mark.
        records = [r for r in f["name"].names if r.platformID == 3 or r.nameID not in (1, 4, 16)]
        for r in records:
            if r.nameID in (1, 4, 16):
                r.string = full if r.nameID == 4 and full is not None else text
        f["name"].names = records
        return font_bytes(f)
    return {
        "blank-spaces.ttf": (
            blank("   ", "KestovaFixBlankSpaces"),
            "family, typographic family and full name three spaces; style Regular",
            {"undescribed": True}),
        "blank-marks.ttf": (
            blank("\ufeff\ufeff\ufeff", "KestovaFixBlankMarks"),
            "family, typographic family and full name three byte order marks (U+FEFF); "
            "style Regular", {"undescribed": True}),
        "blank-full-2.ttf": (
            blank("   ", "KestovaFixBlankFullTwo", "Ab"),
            "family and typographic family three spaces; full name 'Ab'", {"undescribed": True}),
        "blank-full-3.ttf": (
            blank("   ", "KestovaFixBlankFullThree", "Abc"),
            "family and typographic family three spaces; full name 'Abc'", {"undescribed": True}),
    }


def fx_variable_unnamed():
    """A variable file whose instances name no PostScript name, two of them
    at one place: FreeType names each after its style."""
    from fontTools.ttLib.tables._f_v_a_r import NamedInstance
    from fontTools.ttLib.tables._n_a_m_e import makeName
    f = thousands_of_instances("Kestova Fix Unnamed", "KestovaFixUnnamed", 1, False)
    names = f["name"]
    next_id = max(r.nameID for r in names.names) + 1
    instances = []
    for style, weight in (("Regular", 400), ("Black", 900), ("Heavy", 900), ("Light", 300)):
        instance = NamedInstance()
        instance.coordinates = {"wght": weight, "wdth": 100}
        instance.subfamilyNameID = next_id
        names.names.append(makeName(style, next_id, *WIN))
        next_id += 1
        instances.append(instance)
    f["fvar"].instances = instances
    return {"variable-unnamed.ttf": (
        font_bytes(f), "variable TrueType: wght 100-400-900 by wdth 75-100-100; instances "
        "Regular (default), Black and Heavy both at wght 900, Light at 300; none names its "
        "PostScript name", {"undescribed": True})}


def fx_thousands_of_instances():
    """A variable file of 5000 named instances, and a collection of three
    such fonts: face lists of thousands of entries in a few hundred
    kilobytes, as a user may meet them."""
    single = thousands_of_instances("Kestova Fix Thousands", "KestovaFixThousands", 5000, False)
    ttc = TTCollection()
    ttc.fonts = [thousands_of_instances("Kestova Fix Thousands A", "KFxThA", 2000, True),
                 thousands_of_instances("Kestova Fix Thousands B", "KFxThB", 5000, False),
                 thousands_of_instances("Kestova Fix Thousands C", "KFxThC", 2000, True)]
    out = io.BytesIO()
    ttc.save(out, shareTables=True)
    return {
        "thousands-instances.ttf": (
            font_bytes(single), "variable TrueType: wght 100-400-900 by wdth 75-100-100 with "
            "5000 named instances 'S0000' to 'S4999' (wght 100 + 8 * (n % 100), wdth "
            "75 + 0.5 * (n / 100)), none at the default, without PostScript names of their own",
            {"undescribed": True}),
        "thousands-instances.ttc": (
            out.getvalue(), "TrueType collection of three such fonts: 'Kestova Fix Thousands A' "
            "(2000 instances named 'KFxThA-0000' on), 'B' (5000 without PostScript names) and "
            "'C' (2000 named 'KFxThC-0000' on): 9003 faces",
            {"undescribed": True}),
    }


def fx_instance_swarm():
    """A collection whose 2200 face offsets all point at one variable font of
    29 named instances, none at the default: 66000 faces in 70 kilobytes."""
    f = build_variable("Kestova Fix Swarm", "KestovaFixSwarm",
                       [("wght", 100, 400, 900, "Weight")],
                       [("W%d" % i, {"wght": 100 + 20 * i}) for i in range(30) if i != 15])
    version, tables = read_sfnt(font_bytes(f))
    count = 2200
    start = 12 + 4 * count
    sfnt = bytearray(write_sfnt(version, tables))
    # The font's table offsets count from the start of the collection.
    for i in range(len(tables)):
        at = 12 + 16 * i + 8
        offset = struct.unpack(">I", sfnt[at:at + 4])[0]
        sfnt[at:at + 4] = struct.pack(">I", offset + start)
    data = (b"ttcf" + struct.pack(">II", 0x00010000, count)
            + struct.pack(">%dI" % count, *([start] * count)) + bytes(sfnt))
    # FreeType counts at most one face per 32 bytes of the file.
    data += b"\0" * (32 * count - len(data))
    return {"instance-swarm.ttc": (
        data, "TrueType collection of 2200 faces that are all one variable font: "
        "wght 100-400-900 with 29 named instances, none at the default",
        {"undescribed": True})}


def fx_os2_cases():
    none = build(basic_glyphs(), BASIC_CMAP, std_names(
        "Kestova Fix No OS2", "Regular", "KestovaFixNoOS2-Regular"), no_os2=True)
    short = build(basic_glyphs(), BASIC_CMAP, std_names(
        "Kestova Fix Short OS2", "Regular", "KestovaFixShortOS2-Regular"),
        os2=dict(usWeightClass=600, sFamilyClass=0x0A02,
                 panose=panose([3, 5, 6, 2])))
    return {
        "no-os2.ttf": (font_bytes(none), "TrueType face without an OS/2 table"),
        "os2-33-bytes.ttf": (
            patch_tables(font_bytes(short), OS_2=lambda t: t[:33]),
            "OS/2 cut to 33 bytes: weight 600, class 0x0A02, panose family 3; "
            "panose serif and vendor ID are cut off"),
    }


def fx_unusable_families():
    cases = (
        ("family-lastresort.ttf", "LastResort", "LastResort", "KestovaFixLastResort-Regular",
         "family and full name are LastResort"),
        ("family-no-letters.ttf", "1234 !!", "1234 !! Regular", "KestovaFixNoLetters-Regular",
         "family without letters; full name 1234 !! Regular"),
        ("family-copyright.ttf",
         "Copyright (c) 2020 Example Type Co. All rights reserved.",
         "Kestova Fix Copyright Family Regular", "KestovaFixCopyrightFamily-Regular",
         "family is a copyright line; full name Kestova Fix Copyright Family Regular"),
    )
    files = {}
    for file_name, family, full, ps, case in cases:
        names = std_names(family, "Regular", ps)
        names[4] = full
        files[file_name] = (font_bytes(build(basic_glyphs(), BASIC_CMAP, names)), case)
    return files


FIRST_GROUP = "agrenbdqhtyfm"
SECOND_GROUP = "cijklopsuvwxz"


def caps_font(family, ps, lower, without=""):
    """The capitals but those in without, as boxes of growing width.
    lower(letter, capital glyph or None) gives the lowercase glyph as
    (advance, contours), the name of a glyph to share, or None for none."""
    glyphs = {".notdef": (500, [rect(50, 0, 450, 700)]), "space": (250, [])}
    cmap = {0x20: "space"}
    for i in range(26):
        capital = chr(0x41 + i)
        if capital in without:
            continue
        width = 400 + 12 * i
        glyphs[capital] = (width + 120, [rect(60, 0, 60 + width, 700)])
        cmap[ord(capital)] = capital
    for i in range(26):
        letter = chr(0x61 + i)
        capital = chr(0x41 + i)
        got = lower(letter, glyphs.get(capital))
        if got is None:
            continue
        if isinstance(got, str):
            cmap[ord(letter)] = got
        else:
            glyphs[letter] = got
            cmap[ord(letter)] = letter
    return font_bytes(build(glyphs, cmap, std_names(family, "Regular", ps)))


def shorter(glyph, top):
    advance, contours = glyph
    return advance, [[(x, min(y, top)) for x, y in c] for c in contours]


def fx_caps():
    def near(letter, capital):
        # Own glyphs, drawn within 1% of the em of their capitals; c and i,
        # of the second group, clearly shorter.
        if letter in "ci":
            return shorter(capital, 480)
        advance, contours = capital
        if letter in "aeou":
            return advance + 6, [[(x + (4 if x > 60 else 0), y - (5 if y > 0 else 0))
                                  for x, y in c] for c in contours]
        return capital

    def differ(letters):
        return lambda letter, capital: shorter(capital, 480) if letter in letters else capital

    cases = (
        ("caps-shared-glyphs.ttf", "Shared", lambda l, c: l.upper(), True,
         "lowercase a-z map to the capitals' own glyphs"),
        ("caps-no-lowercase.ttf", "No Lower", lambda l, c: None, True,
         "only A-Z are mapped; no lowercase at all"),
        ("caps-near-duplicates.ttf", "Near", near, True,
         "lowercase glyphs of their own, equal to the capitals or within 1% of "
         "the em (a e o u), except c and i of the second group, drawn shorter"),
        ("caps-three-differ.ttf", "Three", differ("cij"), False,
         "lowercase copies of the capitals except c, i, j (second group), "
         "drawn shorter"),
        ("caps-first-group-differs.ttf", "First", differ("a"), False,
         "lowercase copies of the capitals except a (first group), drawn shorter"),
        ("caps-small-caps.ttf", "Small", differ(FIRST_GROUP + SECOND_GROUP), False,
         "every lowercase letter is a small capital: the capital's width, shorter"),
        ("caps-missing-capital.ttf", "Missing",
         lambda l, c: l.upper() if c else None, False,
         "lowercase map to the capitals, but there is no Q and no q"),
    )
    files = {}
    for file_name, word, lower, expected, case in cases:
        family = "Kestova Fix Caps " + word
        ps = "KestovaFixCaps%s-Regular" % word.replace(" ", "")
        data = caps_font(family, ps, lower, without="Q" if word == "Missing" else "")
        files[file_name] = (data, case, {"capsOnly": expected})
    return files


def fx_glyph_names():
    glyphs = {
        ".notdef": (500, [rect(50, 0, 450, 700)]),
        "space": (250, []),
        "A": (600, [tri(20, 0, 580, 700)]),
        "B": (600, [rect(80, 0, 520, 700)]),
        "ampersand": (620, [rect(60, 0, 300, 700), rect(320, 0, 560, 400)]),
        "uni0416": (700, [rect(40, 0, 660, 700)]),
        "a.alt": (500, [tri(60, 0, 440, 480)]),
        "u1F600": (900, [rect(100, -100, 800, 750)]),
    }
    cmap = {0x20: "space", 0xA0: "space", 0x41: "A", 0x42: "B", 0x26: "ampersand",
            0x416: "uni0416", 0x1F600: "u1F600"}
    named = build(glyphs, cmap, std_names(
        "Kestova Fix Glyph Names", "Regular", "KestovaFixGlyphNames-Regular"))
    unnamed = build(basic_glyphs(), BASIC_CMAP, std_names(
        "Kestova Fix No Glyph Names", "Regular", "KestovaFixNoGlyphNames-Regular"),
        keep_glyph_names=False)
    return {
        "glyph-names.ttf": (
            font_bytes(named),
            "post format 2 glyph names; U+0020 and U+00A0 share one glyph, "
            "a.alt is unencoded, U+1F600 needs a format 12 cmap"),
        "no-glyph-names.ttf": (font_bytes(unnamed), "post format 3: no glyph names"),
    }


def fx_monospaced():
    glyphs = {name: (600, contours) for name, (_, contours) in basic_glyphs().items()}
    glyphs["H"] = (600, [rect(60, 0, 140, 700), rect(150, 320, 450, 400),
                         rect(460, 0, 540, 700)])
    f = build(glyphs, BASIC_CMAP, std_names(
        "Kestova Fix Mono", "Regular", "KestovaFixMono-Regular"),
        post=dict(isFixedPitch=1), os2=dict(panose=panose([2, 11, 6, 9])))
    return {"monospaced.ttf": (
        font_bytes(f), "every advance 600, post.isFixedPitch 1, panose proportion 9")}


def fx_widths():
    files = {}
    for file_name, width, word in (("width-condensed.ttf", 3, "Condensed"),
                                   ("width-expanded.ttf", 7, "Expanded")):
        names = std_names("Kestova Fix Width " + word, "Regular",
                          "KestovaFixWidth-" + word,
                          {16: "Kestova Fix Width", 17: word})
        f = build(basic_glyphs(), BASIC_CMAP, names, os2=dict(usWidthClass=width))
        files[file_name] = (font_bytes(f), "static face with usWidthClass %d; "
                            "typographic family Kestova Fix Width, subfamily %s"
                            % (width, word))
    return files


def fx_names_repair():
    lic = {0: "Copyright (c) 2020 Kestova Test Foundry.",
           13: "Licensed for Kestova's tests only."}
    broken = build(basic_glyphs(), BASIC_CMAP,
                   names_without_ps("Kestova Fix Broken", "Italic", lic),
                   records=[(*MAC, 6, "---"), (*WIN, 6, "")])
    bare_names = names_without_ps("Kestova Fix Bare", "Regular")
    del bare_names[2]
    bare = build(basic_glyphs(), BASIC_CMAP, bare_names,
                 records=[(*MAC, 2, "--"), (*WIN, 2, "--"),
                          (*MAC, 6, "..."), (*WIN, 6, "...")])
    typographic = build(basic_glyphs(), BASIC_CMAP, names_without_ps(
        "Kestova Fix Typo", "Regular",
        {16: "Kestova Fix Acme Sans", 17: "Condensed Bold"}),
        records=[(*MAC, 6, "-_-"), (*WIN, 6, "-_-")])
    mac_junk = build(basic_glyphs(), BASIC_CMAP,
                     names_without_ps("Kestova Fix Mac Junk", "Regular"),
                     records=[(*MAC, 6, "???"), (*WIN, 6, "KestovaFixMacJunk-Regular")])
    no_ps = build(basic_glyphs(), BASIC_CMAP,
                  names_without_ps("Kestova Fix No PS Name", "Regular"))
    cff = build(basic_glyphs(), BASIC_CMAP, std_names(
        "Kestova Fix CFF Tag", "Regular", "KestovaFixCFFTag-Regular"), cff=True)
    cff.sfntVersion = "\x00\x01\x00\x00"
    padded = build(basic_glyphs(), BASIC_CMAP, std_names(
        " Kestova Fix Padded ", " Bold", "KestovaFixPadded-Bold", {16: "  "}))
    return {
        "names-padded.ttf": (
            font_bytes(padded),
            "name ID 1 ' Kestova Fix Padded ', ID 2 ' Bold', ID 16 only spaces"),
        "broken-names.ttf": (
            font_bytes(broken),
            "name ID 6 is --- (Macintosh) and empty (Windows); ID 2 Italic, "
            "IDs 0 and 13 present, no IDs 16/17: needs new names", {"brokenNames": True}),
        "broken-names-bare.ttf": (
            font_bytes(bare),
            "name ID 6 is ... and ID 2 is --, no IDs 16/17: needs new names",
            {"brokenNames": True}),
        "broken-names-typographic.ttf": (
            font_bytes(typographic),
            "name ID 6 is -_-, usable IDs 16 Kestova Fix Acme Sans and 17 "
            "Condensed Bold: needs new names", {"brokenNames": True}),
        "names-mac-ps-junk.ttf": (
            font_bytes(mac_junk),
            "name ID 6 is ??? on Macintosh but usable on Windows: not broken",
            {"brokenNames": False}),
        "names-no-ps.ttf": (
            font_bytes(no_ps), "no name ID 6 at all: not broken", {"brokenNames": False}),
        "cff-truetype-sfnt-version.otf": (
            font_bytes(cff),
            "CFF outlines under the TrueType sfnt version 00 01 00 00, no glyf; "
            "FreeType opens it only once the version is OTTO",
            {"needsOpenTypeTag": True, "freetypeOpens": False}),
    }


def fx_foundry():
    def foundry_font(family, ps, vendor, texts):
        f = build(basic_glyphs(), BASIC_CMAP, std_names(family, "Regular", ps, texts),
                  os2=dict(achVendID=vendor if isinstance(vendor, str) else "XXXX"))
        data = font_bytes(f)
        if isinstance(vendor, bytes):
            data = patch_tables(data, OS_2=lambda t: t[:58] + vendor + t[62:])
        return data

    return {
        "foundry-manufacturer.ttf": (
            foundry_font("Kestova Fix Foundry Maker", "KestovaFixFoundryMaker-Regular",
                         "adbe", {8: "Foo Type / Bar Studio", 9: "Kestova Design Studio"}),
            "lowercase vendor ID adbe; manufacturer Foo Type / Bar Studio; "
            "designer Kestova Design Studio"),
        "foundry-copyright.ttf": (
            foundry_font("Kestova Fix Foundry Copyright", "KestovaFixFoundryCopyright-Regular",
                         "    ", {0: "Copyright (c) 2010-2015 Foo Type Foundry. "
                                       "All rights reserved."}),
            "vendor ID of four spaces, no manufacturer or designer; the holder "
            "in the copyright is Foo Type Foundry"),
        "foundry-junk-names.ttf": (
            foundry_font("Kestova Fix Foundry Junk", "KestovaFixFoundryJunk-Regular",
                         b"K\xa9FX", {0: "\u00a9 2019 by Studio Nord, all rights reserved",
                                        8: "Your Company", 9: "Studio Nord"}),
            "vendor ID with a non-ASCII byte (4B A9 46 58); manufacturer Your "
            "Company; designer Studio Nord; copyright \u00a9 2019 by Studio Nord"),
    }


def fx_dfont():
    f = build(basic_glyphs(), BASIC_CMAP, std_names(
        "Kestova Fix Dfont", "Regular", "KestovaFixDfont-Regular"))
    return {"resource.dfont": (
        dfont([font_bytes(f)]),
        "resource-fork font in the data fork: one sfnt resource (ID 128) "
        "holding a TrueType face")}


def fx_shapes():
    """Capital H outlines for the letter-shape reading."""
    def slanted(x0, y0, x1, y1, shift):
        return [(x0, y0), (x0 + shift, y1), (x1 + shift, y1), (x1, y0)]

    serif = basic_glyphs()
    serif["H"] = (650, [rect(100, 0, 180, 700), rect(40, 660, 240, 700), rect(40, 0, 240, 40),
                        rect(250, 320, 400, 400),
                        rect(470, 0, 550, 700), rect(410, 660, 610, 700), rect(410, 0, 610, 40)])
    leaning = basic_glyphs()
    leaning["H"] = (900, [slanted(80, 0, 160, 700, 250), rect(300, 320, 600, 400),
                          slanted(490, 0, 570, 700, 250)])
    def stepped(upper_width):
        # The left stem is 100 units wide below the bar and wider above it.
        glyphs = basic_glyphs()
        glyphs["H"] = (700, [rect(100, 0, 200, 350), rect(100, 350, 100 + upper_width, 700),
                             rect(250, 320, 450, 400), rect(500, 0, 600, 700)])
        return glyphs
    def leaning_by(shift):
        # Stems 80 units wide whose tops sit `shift` units right of their feet.
        glyphs = basic_glyphs()
        glyphs["H"] = (700 + shift, [slanted(100, 0, 180, 700, shift), rect(180 + shift // 2, 320, 420 + shift // 2, 400),
                                     slanted(420, 0, 500, 700, shift)])
        return glyphs
    three_stems = basic_glyphs()
    three_stems["H"] = (700, [rect(100, 0, 180, 700), rect(310, 0, 390, 700), rect(520, 0, 600, 700),
                              rect(180, 320, 520, 400)])
    wide = basic_glyphs()
    wide["H"] = (2200, [rect(100, 0, 200, 500), rect(200, 220, 2000, 280), rect(2000, 0, 2100, 500)])
    no_h = {g: v for g, v in basic_glyphs().items() if g != "H"}
    no_h_cmap = {c: g for c, g in BASIC_CMAP.items() if g != "H"}
    return {
        "shape-serif.ttf": (
            font_bytes(build(serif, BASIC_CMAP, std_names(
                "Kestova Fix Flared", "Regular", "KestovaFixFlared-Regular"))),
            "H with slab ends 200 units wide on stems 80 wide; no OS/2 class or panose"),
        "shape-leaning.ttf": (
            font_bytes(build(leaning, BASIC_CMAP, std_names(
                "Kestova Fix Leaning", "Regular", "KestovaFixLeaning-Regular"))),
            "H whose stems lean 250 units to the right over their height"),
        "shape-slight-lean.ttf": (
            font_bytes(build(leaning_by(60), BASIC_CMAP, std_names(
                "Kestova Fix Slight Lean", "Regular", "KestovaFixSlightLean-Regular"))),
            "H whose stems lean 60 units over their height of 700: their left edges "
            "move 0.051 of the height between the scanned rows, under the bar of 0.06"),
        "shape-lean-past-bar.ttf": (
            font_bytes(build(leaning_by(80), BASIC_CMAP, std_names(
                "Kestova Fix Lean Past Bar", "Regular", "KestovaFixLeanPastBar-Regular"))),
            "H whose stems lean 80 units over their height of 700: 0.069 of the "
            "height between the scanned rows, over the bar of 0.06"),
        "shape-three-stems.ttf": (
            font_bytes(build(three_stems, BASIC_CMAP, std_names(
                "Kestova Fix Three Stems", "Regular", "KestovaFixThreeStems-Regular"))),
            "H with a third upright stem between its two: three runs of ink on every scanned row"),
        "shape-uneven.ttf": (
            font_bytes(build(stepped(140), BASIC_CMAP, std_names(
                "Kestova Fix Uneven", "Regular", "KestovaFixUneven-Regular"))),
            "H whose left stem is 140 units wide above the bar and 100 below (1.4 to 1)"),
        "shape-nearly-even.ttf": (
            font_bytes(build(stepped(130), BASIC_CMAP, std_names(
                "Kestova Fix Nearly Even", "Regular", "KestovaFixNearlyEven-Regular"))),
            "H whose left stem is 130 units wide above the bar and 100 below (1.3 to 1)"),
        "shape-wide.ttf": (
            font_bytes(build(wide, BASIC_CMAP, std_names(
                "Kestova Fix Wide", "Regular", "KestovaFixWide-Regular"))),
            "H 2000 units wide and 500 tall: stems 100 wide joined by a long bar"),
        "shape-no-h.ttf": (
            font_bytes(build(no_h, no_h_cmap, std_names(
                "Kestova Fix Aitchless", "Regular", "KestovaFixAitchless-Regular"))),
            "the basic glyph set without H"),
    }


def fx_sample_boxes():
    """Every character of the classifier's sample lines as a box filling its
    whole advance, so a line's ink spans exactly its typographic width; and
    faces that lack some of those characters, which the classifier does not
    read."""
    def boxes(text):
        glyphs = {".notdef": (500, [rect(50, 0, 450, 700)]), "space": (200, [])}
        cmap = {0x20: "space"}
        for c in text:
            name = "box%04X" % ord(c)
            if c.isupper():
                glyphs[name] = (600, [rect(0, 0, 600, 700)])
            elif c.isdigit():
                glyphs[name] = (300, [rect(0, 0, 300, 700)])
            else:
                glyphs[name] = (1000, [rect(0, 0, 1000, 500)])
            cmap[ord(c)] = name
        return glyphs, cmap

    def drawn(codes, shape):
        glyphs = {".notdef": (500, [rect(50, 0, 450, 700)]), "space": (250, [])}
        cmap = {0x20: "space"}
        for i, code in enumerate(codes):
            name = "u%04X" % code
            glyphs[name] = (600, shape(i))
            cmap[code] = name
        return glyphs, cmap

    full = boxes("HamburgefonstivQuickWavyJazz1234")
    without_4 = boxes("HamburgefonstivQuickWavyJazz123")
    # Greek capitals and small letters, no Latin letter and no figure.
    greek = drawn(list(range(0x391, 0x3A2)) + list(range(0x3A3, 0x3AA)) + list(range(0x3B1, 0x3CA)),
                  lambda i: [rect(60, 0, 540, 500 + (i % 5) * 50)])
    # Arrows and notes, as a symbol face has them.
    symbols = drawn(list(range(0x2190, 0x219A)) + list(range(0x2669, 0x2670)),
                    lambda i: [tri(40, 0, 560, 400 + (i % 4) * 100)])
    def symbol_encoded(glyphs, cmap, family, ps, keep_unicode=False, beside=None):
        """The sample boxes under a Windows symbol (3,0) character map, at the
        characters' own codes as converted symbol fonts carry it; alone, or
        beside the Unicode maps, or beside one other subtable."""
        font = build(glyphs, cmap, std_names(family, "Regular", ps))
        subtable = CmapSubtable.newSubtable(4)
        subtable.platformID, subtable.platEncID, subtable.language = 3, 0, 0
        subtable.cmap = dict(cmap)
        others = [beside] if beside is not None else []
        font["cmap"].tables = (font["cmap"].tables if keep_unicode else []) + [subtable] + others
        return font

    def full_unicode(cmap):
        """A (3,10) map of the whole Unicode range, format 12."""
        subtable = CmapSubtable.newSubtable(12)
        subtable.platformID, subtable.platEncID, subtable.language = 3, 10, 0
        subtable.cmap = dict(cmap)
        return subtable

    def variation_sequences():
        """A (0,5) subtable of variation sequences, format 14: no characters."""
        subtable = CmapSubtable.newSubtable(14)
        subtable.platformID, subtable.platEncID, subtable.language = 0, 5, 0
        subtable.cmap = {}
        subtable.uvsDict = {0xFE0E: [(0x48, None)]}
        return subtable

    return {
        "sample-symbol-map.ttf": (
            font_bytes(symbol_encoded(*full, "Kestova Fix Symbol Map", "KestovaFixSymbolMap-Regular")),
            "the sample boxes under a (3,0) symbol character map alone, at U+0020 to U+007A: no"
            " Unicode character map"),
        "sample-symbol-and-unicode-map.ttf": (
            font_bytes(symbol_encoded(*full, "Kestova Fix Symbol And Unicode Map",
                                      "KestovaFixSymbolAndUnicodeMap-Regular", keep_unicode=True)),
            "the sample boxes under the (0,3) and (3,1) Unicode maps and a (3,0) symbol map beside them"),
        "sample-symbol-and-full-unicode-map.ttf": (
            font_bytes(symbol_encoded(*full, "Kestova Fix Symbol And Full Unicode Map",
                                      "KestovaFixSymbolAndFullUnicodeMap-Regular",
                                      beside=full_unicode(full[1]))),
            "the sample boxes under a (3,0) symbol map and a (3,10) full Unicode map beside it, no other"),
        "sample-symbol-and-variations.ttf": (
            font_bytes(symbol_encoded(*full, "Kestova Fix Symbol And Variations",
                                      "KestovaFixSymbolAndVariations-Regular",
                                      beside=variation_sequences())),
            "the sample boxes under a (3,0) symbol map, with a (0,5) subtable of variation sequences"
            " beside it: still no Unicode character map"),
        "sample-symbol-class.ttf": (
            font_bytes(build(*full, std_names(
                "Kestova Fix Symbol Class", "Regular", "KestovaFixSymbolClass-Regular"),
                os2=dict(sFamilyClass=0x0C03))),
            "the sample boxes under a Unicode character map in a face whose OS/2 family class is 12,"
            " Symbolic (subclass 3), as dingbat faces that put their pictures on letters declare"),
        "sample-boxes.ttf": (
            font_bytes(build(*full, std_names(
                "Kestova Fix Sample Boxes", "Regular", "KestovaFixSampleBoxes-Regular"))),
            "sample characters as full-advance boxes: capitals 600, lower case 1000,"
            " digits 300, space 200 (\"Hamburgefonstiv\" 14600 units, \"Quick Wavy Jazz 1234\" 13600)"),
        "sample-boxes-second.ttf": (
            font_bytes(build(*full, std_names(
                "Kestova Fix Sample Boxes Two", "Regular", "KestovaFixSampleBoxesTwo-Regular"))),
            "the sample boxes as a family of their own"),
        "sample-boxes-without-4.ttf": (
            font_bytes(build(*without_4, std_names(
                "Kestova Fix Sample Boxes Short", "Regular", "KestovaFixSampleBoxesShort-Regular"))),
            "the sample boxes without the figure 4"),
        "sample-greek.ttf": (
            font_bytes(build(*greek, std_names(
                "Kestova Fix Greek", "Regular", "KestovaFixGreek-Regular"))),
            "Greek capitals and small letters and the space; no Latin letter, no figure"),
        "sample-symbols.ttf": (
            font_bytes(build(*symbols, std_names(
                "Kestova Fix Symbols", "Regular", "KestovaFixSymbols-Regular"))),
            "arrows U+2190 to U+2199 and notes U+2669 to U+266F and the space; no letter, no figure"),
    }


def circle(cx, cy, r, clockwise=True, sides=64):
    """A polygon close to a circle; clockwise for an outer contour."""
    points = [(round(cx + r * math.cos(2 * math.pi * i / sides)),
               round(cy + r * math.sin(2 * math.pi * i / sides))) for i in range(sides)]
    return list(reversed(points)) if clockwise else points


def fx_suggestions():
    """Lowercase o and x for the shape descriptors of suggestions: an o of
    even strokes, one of uneven strokes, one crossed by a bar, one too small
    to judge; x-heights tall (540 of 700), small (400 of 700) and missing."""
    def glyphs(o, x_top):
        g = basic_glyphs()
        g["o"] = (560, o)
        if x_top is not None:
            g["x"] = (520, [rect(40, 0, 480, x_top)])
        return g

    def cmap(with_x=True):
        c = dict(BASIC_CMAP)
        c[0x6F] = "o"
        if with_x:
            c[0x78] = "x"
        return c

    ring = [circle(280, 250, 250), circle(280, 250, 190, clockwise=False)]
    uneven = [rect(30, 0, 530, 500), list(reversed(rect(130, 30, 430, 470)))]
    barred = ring + [rect(265, 10, 295, 490)]
    tiny = [circle(100, 45, 45), circle(100, 45, 30, clockwise=False)]
    sans = {"sFamilyClass": 8 << 8}

    def make(name, family, ps, o, x_top, os2=None):
        return font_bytes(build(glyphs(o, x_top), cmap(x_top is not None), std_names(family, "Regular", ps),
                                os2=os2))

    return {
        "suggest-geometric.ttf": (
            make("geometric", "Kestova Fix Round", "KestovaFixRound-Regular", ring, 540, sans),
            "o a ring of even 60-unit strokes, x 540 high beside H 700; OS/2 class sans"),
        "suggest-contrast.ttf": (
            make("contrast", "Kestova Fix Contrast", "KestovaFixContrast-Regular", uneven, 400),
            "o with 100-unit sides and 30-unit top and bottom, x 400 high"),
        "suggest-barred.ttf": (
            make("barred", "Kestova Fix Barred", "KestovaFixBarred-Regular", barred, None),
            "the even ring crossed by a vertical bar, no x"),
        "suggest-tiny.ttf": (
            make("tiny", "Kestova Fix Tiny", "KestovaFixTiny-Regular", tiny, 490),
            "an o 90 units wide, x 490 high (a ratio of 0.7)"),
    }


def fx_web_licences():
    """Embedding flags, licence names and weight axes for the web export."""
    restricted = build(basic_glyphs(), BASIC_CMAP, std_names(
        "Kestova Fix Restricted", "Regular", "KestovaFixRestricted-Regular"), os2={"fsType": 2})
    licensed = build(basic_glyphs(), BASIC_CMAP, std_names(
        "Kestova Fix Licensed", "Regular", "KestovaFixLicensed-Regular",
        {0: "Copyright 2020 Kestova fixtures", 13: "Licensed under the Apache License, Version 2.0",
         14: "https://www.apache.org/licenses/LICENSE-2.0"}),
        os2={"fsType": 8, "usWeightClass": 600})
    wide = build_variable("Kestova Fix Wide Weight", "KestovaFixWideWeight",
                          [("wght", 0.4, 400, 1200, "Weight")], [("Regular", {})])
    flat = build_variable("Kestova Fix Flat Weight", "KestovaFixFlatWeight",
                          [("wght", 500, 500, 500, "Weight"), ("wdth", 75, 100, 100, "Width")],
                          [("Regular", {})])
    flat["OS/2"].usWeightClass = 500
    return {
        "web-restricted.ttf": (font_bytes(restricted), "OS/2 fsType 2 (Restricted License embedding)"),
        "web-licensed.ttf": (font_bytes(licensed),
                             "name 13 names the Apache License, name 14 its address; fsType 8; weight class 600"),
        "web-wide-weight.ttf": (font_bytes(wide), "variable: wght from 0.4 to 1200"),
        "web-flat-weight.ttf": (font_bytes(flat), "variable: wght 500-500-500 beside a width axis; weight class 500"),
    }


def fx_shared_names():
    """Two unrelated families whose one face carries the same generic
    PostScript name, as an editor names a font nobody named."""
    files = {}
    for file_name, family in (("untitled-alpha.ttf", "Kestova Fix Alpha"),
                              ("untitled-beta.ttf", "Kestova Fix Beta")):
        f = build(basic_glyphs(), BASIC_CMAP, std_names(family, "Regular", "Untitled1"))
        files[file_name] = (font_bytes(f), "family %s, PostScript name Untitled1" % family)
    return files


def fx_placeholder_names():
    """Fonts an editor left with its default names (family and PostScript
    name Untitled1, style Regular): two versions of one design, whose bytes
    differ in their version string only, and an unrelated script with more
    glyphs under the very same names."""
    def untitled(version, glyphs, cmap):
        names = std_names("Untitled1", "Regular", "Untitled1", {5: version})
        return font_bytes(build(glyphs, cmap, names))
    script = dict(basic_glyphs())
    script.update({
        "A": (640, [tri(20, 0, 620, 650), rect(300, 650, 340, 720)]),
        "c": (480, [rect(40, 0, 420, 300), tri(40, 300, 420, 520)]),
        "d": (520, [tri(30, 0, 500, 740)]),
    })
    script_cmap = {**BASIC_CMAP, 0x63: "c", 0x64: "d"}
    return {
        "untitled-plain.ttf": (
            untitled("Version 1.000", basic_glyphs(), BASIC_CMAP),
            "family and PostScript name Untitled1, Regular; the basic glyphs"),
        "untitled-plain-v2.ttf": (
            untitled("Version 2.000", basic_glyphs(), BASIC_CMAP),
            "untitled-plain.ttf with version 2.000: other bytes, the same glyphs"),
        "untitled-script.ttf": (
            untitled("Version 1.000", script, script_cmap),
            "family and PostScript name Untitled1, Regular; another design with "
            "two more glyphs and another A"),
    }


def fx_previews():
    """Faces for the sample renderer: a face of ten capitals only, and one
    with every lowercase letter at a known advance and known heights."""
    caps = {".notdef": (500, [rect(50, 0, 450, 700)]), "space": (250, [])}
    caps_cmap = {0x20: "space"}
    for i, letter in enumerate("ABCDEFGHIJ"):
        caps[letter] = (600, [rect(60, 0, 540, 700), rect(60 + 20 * i, 700, 100 + 20 * i, 720)])
        caps_cmap[ord(letter)] = letter
    lower = {".notdef": (500, [rect(50, 0, 450, 700)]), "space": (250, []),
             "H": (650, [rect(80, 0, 570, 700)])}
    lower_cmap = {0x20: "space", 0x48: "H"}
    for letter in "abcdefghijklmnopqrstuvwxyz":
        lower[letter] = (500, [rect(50, 0, 450, 520)])
        lower_cmap[ord(letter)] = letter
    blank = {".notdef": (500, [rect(50, 0, 450, 700)]), "space": (250, [])}
    # A colour A: a red left half and a blue right half, layered glyphs of
    # palette 0 (COLR version 0).
    colour_glyphs = {".notdef": (500, [rect(50, 0, 450, 700)]), "space": (250, []),
                     "A": (600, [rect(50, 0, 550, 700)]),
                     "A.left": (600, [rect(50, 0, 300, 700)]),
                     "A.right": (600, [rect(300, 0, 550, 700)])}
    colour = build(colour_glyphs, {0x20: "space", 0x41: "A"}, std_names(
        "Kestova Fix Colour", "Regular", "KestovaFixColour-Regular"))
    colour_builder = FontBuilder(font=colour)
    colour_builder.setupCPAL([[(1.0, 0.0, 0.0, 1.0), (0.0, 0.0, 1.0, 1.0)]])
    colour_builder.setupCOLR({"A": [("A.left", 0), ("A.right", 1)]}, version=0)
    colour.recalcTimestamp = False
    return {
        "preview-colour.ttf": (
            font_bytes(colour),
            "COLR version 0: A drawn as a red left half and a blue right half"),
        "preview-space-only.ttf": (
            font_bytes(build(blank, {0x20: "space"}, std_names(
                "Kestova Fix Blank", "Regular", "KestovaFixBlank-Regular"))),
            "no character but the space"),
        "preview-caps-a-j.ttf": (
            font_bytes(build(caps, caps_cmap, std_names(
                "Kestova Fix Ten Caps", "Regular", "KestovaFixTenCaps-Regular"))),
            "only the capitals A to J and the space"),
        "preview-metrics.ttf": (
            font_bytes(build(lower, lower_cmap, std_names(
                "Kestova Fix Measures", "Regular", "KestovaFixMeasures-Regular"),
                os2=dict(sxHeight=520, sCapHeight=700))),
            "a to z each 500 units wide and 520 tall, H; x-height 520, cap height 700, "
            "ascent 800, descent 200 in 1000 units"),
    }


def fx_specimen():
    """A face for the specimen sheet: every printable ASCII character 500
    units wide (the space 250), each a bar of its own height, so line widths
    are known and the drawing shows which character is where."""
    glyphs = {".notdef": (500, [rect(50, 0, 450, 700)]), "space": (250, [])}
    cmap = {0x20: "space"}
    for code in range(0x21, 0x7F):
        name = "c%02X" % code
        glyphs[name] = (500, [rect(60, 0, 440, 200 + (code % 32) * 20)])
        cmap[code] = name
    return {"specimen-ascii.ttf": (
        font_bytes(build(glyphs, cmap, std_names(
            "Kestova Fix Specimen", "Regular", "KestovaFixSpecimen-Regular"))),
        "every printable ASCII character 500 units wide, the space 250; "
        "ascent 800, descent 200 in 1000 units")}


def fx_garbage(valid):
    stream, counter = b"", 0
    while len(stream) < 4096:
        stream += hashlib.sha256(b"kestova garbage %d" % counter).digest()
        counter += 1
    assert stream[:4] not in (b"\0\1\0\0", b"OTTO", b"true", b"ttcf", b"wOFF", b"wOF2")
    return {
        "garbage-empty.ttf": (b"", "empty file", {"valid": False}),
        "garbage-truncated.ttf": (valid[:100], "the first 100 bytes of basic-regular.ttf",
                                  {"valid": False}),
        "garbage-random.otf": (stream, "4096 pseudo-random bytes", {"valid": False}),
    }


def fx_fuzz_findings():
    """Inputs the font-reading fuzzer found, kept byte for byte."""
    woff2 = bytes.fromhex(
        "774f46320088000000000230000a000000000500000001e50001000000000000"
        "000000000000000000000000000000000660004c0a8140810601360224031c0b"
        "1000042005840d07301b0404002e0a6c63ead045d8482c4253ba2fdf094f7831"
        "1efe7fbf7efbdcfbde3717a041530d9150354fc2a444f1127e43d24456ffe4b9"
        "98db2cc41df9b164a6792282c5406ac40cc9fb109c5fa4d0f91f0e30714dfd38"
        "ff1729008d287efb7b8bd4ef61e184c69160031fd040463a209cb9eb33934827"
        "7656247939b62295f1440990f03f397bf57c45fa009d276a07903ce18b80a826"
        "98802021a3072ed0837000d1a441924c189aa36b62c2c01c5563a30200500fda"
        "d08071884508284020842c44910b089bcbd6d6b927a546d95cdc455bdd0e5173"
        "6e4de3b5ad9f4f7eeae9ff81b14b3fbffe4ce44b1a7b97aa7baaf74ea7aaf7ab"
        "4e1d3d190804df3ffcaae8d4ff063cff83bf9b4f1feb6b3d9074063b429640b0"
        "5761aa600064c7eaaec6b12d3fd22d846cd17daa90e2d8a9d4401512f55a1c00"
        "49fdd416af0408ed0890d46b17205b14818242bf1e14945add80823a4318b828"
        "1a8531ef3e96b4798f65577cb0c29a3f561a8ac5549d9d38bdbaf59ff8144ca5"
        "106e1cfd31166f01f8d0f5ecbcae095c0342b7897b438785b50de078945052b8"
        "193c5fcc507f09b2c271b80c3e0a989284c00d8776c4117854143ecc272e8f6d"
        "dda7097cae8038e60ce01ab24550baa203055979b8822f4639fdd68d81c72bca"
        "78dc01034afd8168cf484a0300000000")
    return {
        "fuzz-woff2-broken.woff2": (
            woff2, "a WOFF2 file that FreeType 2.12 fails to open; opening it from a "
            "caller's stream loses 80 bytes inside FreeType", {"valid": False}),
    }


def fx_detail():
    """Licence records and variable faces as the detail pane reads them."""
    url_only = build(basic_glyphs(), BASIC_CMAP, std_names(
        "Kestova Fix Licence Link", "Regular", "KestovaFixLicenceLink-Regular",
        {14: "https://openfontlicense.org"}))
    localized = build(basic_glyphs(), BASIC_CMAP, std_names(
        "Kestova Fix Licence Text", "Regular", "KestovaFixLicenceText-Regular",
        {0: "Copyright 2020 Kestova Test Foundry",
         13: "Licensed under the Open Font License.",
         14: "https://openfontlicense.org"}),
        records=[(3, 1, 0x407, 13, "Lizenziert unter der Open Font License."),
                 (3, 1, 0x407, 0, "Urheberrecht 2020 Kestova Test Foundry")])
    faces = [
        build_variable("Kestova Fix Var Pair", "KestovaFixVarPair",
                       [("wght", 100, 400, 900, "Weight")], [("Regular", {})]),
        build_variable("Kestova Fix Var Pair Wide", "KestovaFixVarPairWide",
                       [("wdth", 50, 100, 200, "Width")], [("Regular", {})]),
    ]
    ttc = TTCollection()
    ttc.fonts = faces
    out = io.BytesIO()
    ttc.save(out, shareTables=False)
    return {
        "licence-url-only.ttf": (
            font_bytes(url_only), "licence URL (name ID 14) without a licence description"),
        "licence-localized.ttf": (
            font_bytes(localized),
            "copyright and licence description in English and German (0x0407), "
            "licence URL in English only"),
        "variable-pair.ttc": (
            out.getvalue(),
            "collection of two variable faces: wght 100-400-900, then wdth 50-100-200"),
    }


def fx_many_faces():
    """One family of 72 faces (9 weights by 8 widths): the detail pane's
    long style lists."""
    weights = [("Thin", 100), ("ExtraLight", 200), ("Light", 300), ("Regular", 400),
               ("Medium", 500), ("SemiBold", 600), ("Bold", 700), ("ExtraBold", 800),
               ("Black", 900)]
    widths = [("UltraCondensed", 1), ("ExtraCondensed", 2), ("Condensed", 3),
              ("SemiCondensed", 4), ("", 5), ("SemiExpanded", 6), ("Expanded", 7),
              ("ExtraExpanded", 8)]
    faces = []
    for width_name, width in widths:
        for weight_name, weight in weights:
            style = (width_name + " " + weight_name).strip()
            ps = "KestovaFixMany-" + (width_name + weight_name)
            faces.append(build(basic_glyphs(), BASIC_CMAP, std_names("Kestova Fix Many", style, ps),
                               mac_style=1 if weight >= 700 else 0,
                               os2=dict(usWeightClass=weight, usWidthClass=width,
                                        fsSelection=0x20 if weight >= 700 else 0x40)))
    ttc = TTCollection()
    ttc.fonts = faces
    out = io.BytesIO()
    ttc.save(out, shareTables=True)
    return {"many-faces.ttc": (
        out.getvalue(), "TrueType collection of 72 faces of one family: nine weights "
        "(100-900) by eight widths (1-8)")}


def fx_glyph_shapes():
    """Glyphs whose boxes test the glyph canvas: ascent 800, descent 200."""
    glyphs = {
        ".notdef": (500, [rect(50, 0, 450, 700)]),
        "space": (250, []),
        "H": (650, [rect(80, 0, 160, 700), rect(170, 320, 480, 400),
                    rect(490, 0, 570, 700)]),
        "x": (500, [rect(40, 0, 460, 480)]),
        "comma": (250, [rect(80, -150, 170, 90)]),
        # Taller than 1.1875 lines: reaches past ascent and descent.
        "stack": (500, [rect(100, -300, 400, 1100)]),
        # Wider than 1.125 lines in a square cell.
        "longdash": (1500, [rect(0, 300, 1400, 380)]),
        # Smaller than one point at 100 points.
        "speck": (300, [rect(100, 300, 103, 303)]),
    }
    cmap = {0x20: "space", 0x48: "H", 0x78: "x", 0x2C: "comma", 0x1E4: "stack",
            0x2E3A: "longdash", 0x2E31: "speck"}
    f = build(glyphs, cmap, std_names(
        "Kestova Fix Glyph Shapes", "Regular", "KestovaFixGlyphShapes-Regular"))
    return {"glyph-shapes.ttf": (
        font_bytes(f),
        "H, x, comma, a stacked glyph past ascent and descent (U+01E4), a long "
        "dash 1400 wide (U+2E3A), a 3-unit speck (U+2E31) and a space")}


def all_fixtures():
    files = {}
    for maker in (fx_basic, fx_cff_bold_italic, fx_collection, fx_web, fx_web_bomb, fx_variable,
                  fx_variable_italic, fx_many_instances, fx_instance_swarm, fx_thousands_of_instances, fx_variable_unnamed, fx_legacy_names, fx_blank_names,
                  fx_os2_cases, fx_unusable_families, fx_caps, fx_glyph_names,
                  fx_monospaced, fx_widths, fx_names_repair, fx_foundry, fx_dfont,
                  fx_detail, fx_many_faces, fx_glyph_shapes, fx_previews, fx_specimen):
        for name, entry in maker().items():
            assert name not in files, name
            files[name] = entry
    files.update(fx_garbage(files["basic-regular.ttf"][0]))
    files.update(fx_fuzz_findings())
    files.update(fx_shapes())
    files.update(fx_sample_boxes())
    files.update(fx_suggestions())
    files.update(fx_web_licences())
    files.update(fx_shared_names())
    files.update(fx_placeholder_names())
    return files


# ---------------------------------------------------------------------------
# Facts, read back from the written files


def name_text(record):
    try:
        return record.toUnicode()
    except UnicodeDecodeError:
        return None


def english_name(font, name_id):
    """The first non-empty English record: Windows, then Macintosh."""
    table = font["name"]
    for platform in (WIN, MAC):
        record = table.getName(name_id, *platform)
        if record is not None and name_text(record):
            return name_text(record)
    return None


def glyph_bounds(font, glyph):
    if "glyf" in font:
        g = font["glyf"][glyph]
        if g.numberOfContours == 0:
            return None
        g.recalcBounds(font["glyf"])
        return g.xMin, g.xMax, g.yMin, g.yMax
    cs = font["CFF "].cff.topDictIndex[0].CharStrings[glyph]
    bounds = cs.calcBounds(None)
    if bounds is None:
        return None
    return bounds[0], bounds[2], bounds[1], bounds[3]


def caps_only(font):
    """Whether the face draws its lowercase as capitals, at the em size with a
    tolerance of 1% of the em."""
    cmap = font.getBestCmap() or {}
    tolerance = font["head"].unitsPerEm * 0.01
    passed = 0
    for letter in FIRST_GROUP + SECOND_GROUP:
        lower, upper = cmap.get(ord(letter)), cmap.get(ord(letter) - 32)
        if upper is None:
            return False
        if lower is None or lower == upper:
            passed += 1
            continue
        a, b = glyph_bounds(font, lower), glyph_bounds(font, upper)
        ok = a is not None and b is not None and all(
            abs(x - y) <= tolerance for x, y in zip(a, b)) and abs(
            font["hmtx"][lower][0] - font["hmtx"][upper][0]) <= tolerance
        if ok:
            passed += 1
        elif passed < len(FIRST_GROUP):
            return False
    return passed > 23


def has_alphanumeric(text):
    return any(unicodedata.category(c)[0] in "LMN" for c in text)


def raw_tables(data, at=0):
    """(tag, offset, length) of each table record of the sfnt directory that
    starts at the given offset; None when there is no sfnt there."""
    if len(data) < at + 12 or data[at:at + 4] not in (b"\0\1\0\0", b"OTTO", b"true"):
        return None
    count = struct.unpack(">H", data[at + 4:at + 6])[0]
    records = at + 12
    return [(data[records + 16 * i:records + 4 + 16 * i],
             *struct.unpack(">II", data[records + 8 + 16 * i:records + 16 + 16 * i]))
            for i in range(count)]


def broken_names(data):
    """No name ID 6 record has a letter, mark or digit (and there is one)."""
    tables = raw_tables(data) or []
    for tag, offset, length in tables:
        if tag != b"name":
            continue
        count, storage = struct.unpack(">HH", data[offset + 2:offset + 6])
        texts = []
        for i in range(count):
            r = offset + 6 + 12 * i
            platform, _, _, name_id, size, at = struct.unpack(">6H", data[r:r + 12])
            if name_id == 6:
                raw = data[offset + storage + at:offset + storage + at + size]
                texts.append(raw.decode("mac_roman") if platform == 1
                             else raw.decode("utf-16-be", "replace"))
        return bool(texts) and not any(has_alphanumeric(t) for t in texts)
    return False


def needs_opentype_tag(data):
    tables = raw_tables(data)
    if data[:4] != b"\0\1\0\0" or not tables or len(tables) > 64:
        return False
    tags = {t for t, _, _ in tables}
    return bool(tags & {b"CFF ", b"CFF2"}) and b"glyf" not in tags


def os2_facts(table):
    """The OS/2 fields, read from the table's bytes; a field that the table is
    too short to hold in full is null (a short panose keeps the bytes there).
    vendorID is null also when a byte of it is not ASCII; vendorIDHex has the
    bytes as they are."""
    def u16(at):
        return struct.unpack(">H", table[at:at + 2])[0] if len(table) >= at + 2 else None
    vendor = table[58:62] if len(table) >= 62 else None
    return {
        "os2Length": len(table),
        "os2Version": u16(0),
        "weightClass": u16(4),
        "widthClass": u16(6),
        "familyClass": u16(30),
        "panose": list(table[32:42]),
        "fsSelection": u16(62),
        "vendorID": vendor.decode("ascii") if vendor is not None and vendor.isascii()
        else None,
        "vendorIDHex": vendor.hex() if vendor is not None else None,
    }


def face_facts(font):
    facts = {
        "family": english_name(font, 16) or english_name(font, 1),
        "style": english_name(font, 17) or english_name(font, 2),
        "fullName": english_name(font, 4),
        "postScriptName": english_name(font, 6),
        "nameRecords": [[r.platformID, r.platEncID, r.langID, r.nameID, name_text(r)]
                        for r in font["name"].names],
        "outlines": "cff" if "CFF " in font else "truetype",
        "unitsPerEm": font["head"].unitsPerEm,
        "macStyle": font["head"].macStyle,
        "glyphCount": font["maxp"].numGlyphs,
        "glyphOrder": font.getGlyphOrder(),
        "glyphNames": font["post"].formatType == 2 or "CFF " in font,
        "cmap": {"%04X" % cp: g for cp, g in sorted((font.getBestCmap() or {}).items())},
        "isFixedPitch": font["post"].isFixedPitch,
        "italicAngle": font["post"].italicAngle,
        "hasOS2": "OS/2" in font,
        "capsOnly": caps_only(font),
        "manufacturer": english_name(font, 8) or "",
        "designer": english_name(font, 9) or "",
        "copyright": english_name(font, 0) or "",
        "trademark": english_name(font, 7) or "",
    }
    if "OS/2" in font:
        facts.update(os2_facts(font.getTableData("OS/2")))
    if "fvar" in font:
        names = font["name"]
        axes = font["fvar"].axes
        facts["axes"] = [{
            "tag": a.axisTag, "min": a.minValue, "default": a.defaultValue,
            "max": a.maxValue, "name": names.getDebugName(a.axisNameID),
            "hidden": bool(a.flags & 1)} for a in axes]
        facts["instances"] = [{
            "style": names.getDebugName(i.subfamilyNameID),
            "postScriptName": names.getDebugName(i.postscriptNameID)
            if i.postscriptNameID != 0xFFFF else None,
            "coordinates": {a.axisTag: i.coordinates[a.axisTag] for a in axes}}
            for i in font["fvar"].instances]
    return facts


def open_faces(path):
    """The faces of a fixture, every table decompiled (but a short OS/2, which
    fontTools cannot decompile); raises when fontTools cannot read the file."""
    ext = os.path.splitext(path)[1]
    if ext == ".ttc":
        fonts = TTCollection(path).fonts
    elif ext == ".dfont":
        fonts = []
        while True:
            try:
                fonts.append(TTFont(path, res_name_or_index=len(fonts) + 1))
            except Exception:
                if not fonts:
                    raise
                break
    else:
        fonts = [TTFont(path)]
    for font in fonts:
        for tag in font.keys():
            if tag != "GlyphOrder" and not (tag == "OS/2" and len(font.getTableData(tag)) < 78):
                font[tag]
    return fonts


def facts_of(path, data, case, expected):
    """The facts of one written fixture. expected holds what the recipe meant
    to make (capsOnly, brokenNames, ...); a disagreement stops the script."""
    facts = {"case": case, "format": os.path.splitext(path)[1][1:], "size": len(data),
             "sha256": hashlib.sha256(data).hexdigest(), "valid": True,
             "freetypeOpens": expected.get("valid", True)}
    facts.update(expected)
    if not facts["valid"]:
        return facts
    if expected.get("undescribed"):
        # Built to weigh on a reader: too many faces to describe one by one,
        # or more bytes unpacked than are worth holding.
        return facts
    faces = open_faces(path)
    facts["faces"] = [face_facts(f) for f in faces]
    facts["faceCount"] = len(faces)
    facts["brokenNames"] = broken_names(data)
    facts["needsOpenTypeTag"] = needs_opentype_tag(data)
    for key, value in expected.items():
        actual = facts["faces"][0][key] if key == "capsOnly" else facts[key]
        if actual != value:
            raise SystemExit("%s: %s is %r, meant to be %r" % (path, key, actual, value))
    return facts


# ---------------------------------------------------------------------------
# Check


def freetype_faces(path):
    """(face index, family, style, PostScript name, glyph count) of every face
    and named instance that the system's FreeType opens in the file; None
    when the library cannot be loaded."""
    import ctypes
    import ctypes.util

    library_name = ctypes.util.find_library("freetype")
    if not library_name:
        return None
    ft = ctypes.CDLL(library_name)

    class FaceRec(ctypes.Structure):
        # The leading fields of FT_FaceRec.
        _fields_ = [("num_faces", ctypes.c_long), ("face_index", ctypes.c_long),
                    ("face_flags", ctypes.c_long), ("style_flags", ctypes.c_long),
                    ("num_glyphs", ctypes.c_long), ("family_name", ctypes.c_char_p),
                    ("style_name", ctypes.c_char_p)]

    face_p = ctypes.POINTER(FaceRec)
    ft.FT_Init_FreeType.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    ft.FT_New_Face.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_long,
                               ctypes.POINTER(face_p)]
    ft.FT_Done_Face.argtypes = [face_p]
    ft.FT_Done_FreeType.argtypes = [ctypes.c_void_p]
    ft.FT_Get_Postscript_Name.argtypes = [face_p]
    ft.FT_Get_Postscript_Name.restype = ctypes.c_char_p

    def text(raw):
        return raw.decode("latin-1") if raw is not None else None

    library = ctypes.c_void_p()
    if ft.FT_Init_FreeType(ctypes.byref(library)):
        return None
    found = []
    try:
        face = face_p()
        if ft.FT_New_Face(library, path.encode(), 0, ctypes.byref(face)):
            return found
        count = face.contents.num_faces
        ft.FT_Done_Face(face)
        for i in range(count):
            instance, instances = 0, 0
            while instance <= instances:
                index = (instance << 16) | i
                if ft.FT_New_Face(library, path.encode(), index, ctypes.byref(face)):
                    found.append((index, None, None, None, None))
                else:
                    rec = face.contents
                    instances = (rec.style_flags >> 16) & 0x7FFF
                    found.append((index, text(rec.family_name), text(rec.style_name),
                                  text(ft.FT_Get_Postscript_Name(face)), rec.num_glyphs))
                    ft.FT_Done_Face(face)
                instance += 1
    finally:
        ft.FT_Done_FreeType(library)
    return found


def check(outdir, table):
    problems = []
    fc_scan = shutil.which("fc-scan")
    ours = set()
    for name, facts in sorted(table.items()):
        if facts.get("undescribed"):
            continue
        path = os.path.join(outdir, name)
        expected = set()
        if facts["valid"]:
            for face in facts["faces"]:
                for ps in [face["postScriptName"]] + [
                        i["postScriptName"] for i in face.get("instances", [])]:
                    if ps and has_alphanumeric(ps):
                        expected.add(ps)
                        ours.add(ps)
        else:
            try:
                open_faces(path)
                problems.append(name + ": fontTools reads a garbage file")
            except Exception:
                pass

        faces = freetype_faces(path)
        if faces is not None:
            if not facts["freetypeOpens"]:
                if faces:
                    problems.append("%s: FreeType opens it: %s" % (name, faces))
            elif not faces or any(f[1] is None for f in faces):
                problems.append("%s: FreeType does not open every face: %s" % (name, faces))
            else:
                if not expected <= {f[3] for f in faces}:
                    problems.append("%s: FreeType names %s, not %s"
                                    % (name, sorted({str(f[3]) for f in faces}), sorted(expected)))
                counts = {f[4] for f in faces}
                if counts != {face["glyphCount"] for face in facts["faces"]}:
                    problems.append("%s: FreeType counts glyphs %s" % (name, counts))
                print("freetype %-30s %s" % (name, " ; ".join(
                    "%d:%s|%s|%s" % f[:4] for f in faces)))

        if fc_scan:
            run = subprocess.run(
                [fc_scan, "--format", "%{family}|%{style}|%{postscriptname}|%{index}\n", path],
                capture_output=True, text=True)
            lines = [line for line in run.stdout.splitlines() if line]
            if not facts["freetypeOpens"]:
                if lines:
                    problems.append(name + ": fc-scan accepts it: " + run.stdout)
            elif run.returncode != 0 or not lines:
                problems.append(name + ": fc-scan rejects it: " + run.stderr)
            else:
                print("fc-scan  %-30s %s" % (name, " ; ".join(lines)))

    fc_list = shutil.which("fc-list")
    if fc_list:
        installed = subprocess.run([fc_list, ":", "postscriptname"], capture_output=True,
                                   text=True).stdout
        names = {line.split("=", 1)[1].strip() for line in installed.splitlines()
                 if "=" in line}
        for ps in sorted(ours & names):
            problems.append("an installed font already has the PostScript name " + ps)
    if problems:
        raise SystemExit("\n".join(problems))
    print("all %d fixtures checked" % len(table))


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    if len(args) != 1 or set(argv) - set(args) - {"--check"}:
        raise SystemExit(__doc__)
    outdir = args[0]
    os.makedirs(outdir, exist_ok=True)
    table = {}
    for name, entry in all_fixtures().items():
        data, case = entry[0], entry[1]
        expected = entry[2] if len(entry) > 2 else {}
        path = os.path.join(outdir, name)
        with open(path, "wb") as out:
            out.write(data)
        table[name] = facts_of(path, data, case, expected)
    with open(os.path.join(outdir, "fixtures.json"), "w", encoding="utf-8") as out:
        json.dump(table, out, indent=2, sort_keys=True, ensure_ascii=False)
        out.write("\n")
    if "--check" in argv:
        check(outdir, table)


if __name__ == "__main__":
    main(sys.argv[1:])
