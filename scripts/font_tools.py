"""Font helpers shared by scripts/convert_font.py (run by the build) and scripts/gen_icons.py.

Needs Debian's python3-fonttools and python3-brotli (WOFF2): run with /usr/bin/python3.
"""
import os
import tempfile

from fontTools.merge import Merger
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable

# Glyphs reached only through a ligature get a code point here: the first of the private use
# area plus the glyph's index, so that the build and the icon table agree without a shared list.
LIGATURE_CODE_POINT_BASE = 0xE000
LIGATURE_CODE_POINT_LAST = 0xF8FF


def load(path):
    font = TTFont(path)
    font.flavor = None  # written back as a plain sfnt, not WOFF/WOFF2
    return font


def ligatures(font):
    """Maps each ligature spelled in ASCII (the icon's published name) to its glyph name."""
    ascii_glyphs = {}
    for code, glyph in sorted(font.getBestCmap().items()):
        if code < 0x80:
            ascii_glyphs.setdefault(glyph, chr(code))
    found = {}
    if "GSUB" not in font:
        return found
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for table in lookup.SubTable:
            if table.LookupType == 7:
                table = table.ExtSubTable
            if table.LookupType != 4:
                continue
            for first, entries in table.ligatures.items():
                for entry in entries:
                    parts = [first] + list(entry.Component)
                    if all(p in ascii_glyphs for p in parts):
                        found.setdefault("".join(ascii_glyphs[p] for p in parts), entry.LigGlyph)
    return found


def private_code_points(font):
    """Maps glyph name to its lowest private-use code point in the font's cmap."""
    found = {}
    for code, glyph in sorted(font.getBestCmap().items()):
        if 0xE000 <= code <= 0xF8FF or code >= 0xF0000:
            found.setdefault(glyph, code)
    return found


def ligature_code_point(font, glyph):
    code = LIGATURE_CODE_POINT_BASE + font.getGlyphID(glyph)
    if code > LIGATURE_CODE_POINT_LAST:
        raise ValueError("glyph index of %s beyond the private use area" % glyph)
    return code


def map_ligatures(font):
    """Gives every ligature glyph without a code point of its own the one ligature_code_point
    names, so that it can be drawn as a single character."""
    mapped = private_code_points(font)
    added = {}
    for glyph in ligatures(font).values():
        if glyph not in mapped:
            added[ligature_code_point(font, glyph)] = glyph
    for table in font["cmap"].tables:
        if table.isUnicode():
            for code, glyph in added.items():
                if code in table.cmap and table.cmap[code] != glyph:
                    raise ValueError("code point U+%04X already taken" % code)
                table.cmap[code] = glyph


def to_truetype(font):
    """Replaces CFF outlines by quadratic TrueType outlines (no change for glyf fonts)."""
    if "CFF " not in font:
        return
    order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyphs = {}
    for name in order:
        pen = TTGlyphPen(glyph_set)
        glyph_set[name].draw(Cu2QuPen(pen, 1.0, reverse_direction=True))
        glyphs[name] = pen.glyph()
    font["loca"] = newTable("loca")
    glyf = font["glyf"] = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = glyphs
    del font["CFF "]
    if "VORG" in font:
        del font["VORG"]
    glyf.compile(font)
    for name in order:
        advance, _ = font["hmtx"][name]
        font["hmtx"][name] = (advance, getattr(glyf[name], "xMin", 0))
    maxp = font["maxp"] = newTable("maxp")
    maxp.tableVersion = 0x00010000
    for field in ("maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                  "maxStackElements", "maxSizeOfInstructions", "maxComponentElements"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = order
    font.sfntVersion = "\000\001\000\000"


def merged(paths):
    """One TrueType font with the glyphs of every file (subsets of one face); the first file's
    names and metrics win, and a character the first maps keeps its glyph."""
    with tempfile.TemporaryDirectory() as folder:
        files = []
        for index, path in enumerate(paths):
            font = load(path)
            to_truetype(font)
            file = os.path.join(folder, "%d.ttf" % index)
            font.save(file)
            files.append(file)
        font = Merger().merge(files)
    font.flavor = None
    return font


def set_family_name(font, family):
    """Names the face's family `family` with its own subfamily ("Regular", "Bold") as style;
    typographic family names that would say otherwise are dropped."""
    names = font["name"]
    style = names.getDebugName(2) or "Regular"
    names.removeNames(nameID=16)
    names.removeNames(nameID=17)
    names.setName(family, 1, 3, 1, 0x409)
    names.setName(family + " " + style, 4, 3, 1, 0x409)
    names.setName(family.replace(" ", "") + "-" + style, 6, 3, 1, 0x409)
    for record in list(names.names):
        if record.nameID in (1, 4, 6) and record.platformID == 1:
            names.names.remove(record)
