"""Adds smaller bitmap strikes to a CBDT colour emoji font (run by the build).

Qt's FreeType engine keeps no glyph cache for colour bitmap fonts: every measure and every
paint of an emoji loads and decodes its PNG again, at the font's one 109 ppem strike. Qt picks
the smallest strike at least as tall as the text, so a strike near the sizes text is shown at
makes each of those decodes many times cheaper; the emoji are scaled down from it as they were
from the large one.

Each new strike is the largest one divided by a whole number, so that the 136 x 128 pictures
and the strike's height divide evenly and every emoji keeps its size and advance in the text.

Usage: add_emoji_strikes.py IN OUT DIVISOR [DIVISOR ...]
Needs Debian's python3-fonttools and python3-pil: run with /usr/bin/python3.
"""
import argparse
import copy
import io
import os
import sys
from concurrent.futures import ProcessPoolExecutor

from fontTools.ttLib import TTFont
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_cache  # noqa: E402


def scaled_png(job):
    data, width, height = job
    image = Image.open(io.BytesIO(data)).convert("RGBA")
    image = image.resize((width, height), Image.LANCZOS)
    out = io.BytesIO()
    image.save(out, "PNG", optimize=True)
    return out.getvalue()


def scaled(value, factor):
    return int(round(value * factor))


def add_strikes(font, divisors, pool):
    cblc, cbdt = font["CBLC"], font["CBDT"]
    source_strike = max(cblc.strikes, key=lambda s: s.bitmapSizeTable.ppemY)
    source_data = cbdt.strikeData[cblc.strikes.index(source_strike)]
    source_ppem = source_strike.bitmapSizeTable.ppemY
    names = list(source_data.keys())
    for divisor in sorted(set(divisors)):
        factor = 1 / divisor
        ppem = scaled(source_ppem, factor)
        if divisor < 2 or any(s.bitmapSizeTable.ppemY == ppem for s in cblc.strikes):
            continue
        bitmaps = {}
        jobs = []
        for name in names:
            source = source_data[name]
            source.ensureDecompiled()
            bitmap = copy.copy(source)
            bitmap.metrics = m = copy.copy(source.metrics)
            m.width, m.height = max(1, scaled(m.width, factor)), max(1, scaled(m.height, factor))
            m.BearingX, m.BearingY = scaled(m.BearingX, factor), scaled(m.BearingY, factor)
            m.Advance = m.width if source.metrics.Advance == source.metrics.width else scaled(
                source.metrics.Advance, factor)
            jobs.append((source.imageData, m.width, m.height))
            bitmaps[name] = bitmap
        for name, png in zip(names, pool.map(scaled_png, jobs, chunksize=64)):
            bitmaps[name].imageData = png

        strike = copy.deepcopy(source_strike)
        size = strike.bitmapSizeTable
        size.ppemX = size.ppemY = ppem
        for lines in (size.hori, size.vert):
            lines.ascender = scaled(lines.ascender, factor)
            lines.descender = scaled(lines.descender, factor)
            lines.widthMax = scaled(lines.widthMax, factor)
        cblc.strikes.append(strike)
        cbdt.strikeData.append(bitmaps)
    # Strikes in order of size, as readers expect.
    order = sorted(range(len(cblc.strikes)), key=lambda i: cblc.strikes[i].bitmapSizeTable.ppemY)
    cblc.strikes = [cblc.strikes[i] for i in order]
    cbdt.strikeData = [cbdt.strikeData[i] for i in order]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("divisors", nargs="+", type=int)
    args = parser.parse_args()
    import fontTools
    import PIL

    cached = build_cache.entry([os.path.abspath(__file__), args.input],
                               (args.divisors, fontTools.version, PIL.__version__))
    if build_cache.fetch(cached, args.output):
        return
    font = TTFont(args.input)
    with ProcessPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        add_strikes(font, args.divisors, pool)
    font.save(args.output)
    build_cache.store(args.output, cached)


if __name__ == "__main__":
    main()
