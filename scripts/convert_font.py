#!/usr/bin/python3
"""Writes one font face as a TrueType file for the Qt resource; run by the build.

    convert_font.py IN OUT [--weight-class N] [--map-ligatures] [--merge MORE ...] [--family NAME]

IN is a WOFF, WOFF2, OTF or TTF file. --weight-class sets the face's OS/2 weight;
--map-ligatures gives each glyph that only a ligature reaches a private-use code point
(font_tools.ligature_code_point); --merge adds the glyphs of further files of the same face
(web fonts ship one face as subsets by script, and Qt takes a character from one file of a
family only, so a letter of another subset would come from a fallback font); --family names
the family in the name table (some web faces cut from a variable font carry the name of the
variable font's default instance, "Nunito ExtraLight" for Nunito Regular).

A fresh build folder takes each face from the build's cache (build_cache.py) when its inputs,
options and the converter are unchanged.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import build_cache  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--weight-class", type=int)
    parser.add_argument("--map-ligatures", action="store_true")
    parser.add_argument("--merge", nargs="+", default=[])
    parser.add_argument("--family")
    args = parser.parse_args()

    import fontTools

    cached = build_cache.entry(
        [os.path.join(HERE, "convert_font.py"), os.path.join(HERE, "font_tools.py"), args.input]
        + args.merge,
        (args.weight_class, args.map_ligatures, args.family, fontTools.version))
    if build_cache.fetch(cached, args.output):
        return 0
    import font_tools

    if args.merge:
        font = font_tools.merged([args.input] + args.merge)
    else:
        font = font_tools.load(args.input)
        font_tools.to_truetype(font)
    if args.weight_class:
        font["OS/2"].usWeightClass = args.weight_class
    if args.family:
        font_tools.set_family_name(font, args.family)
    if args.map_ligatures:
        font_tools.map_ligatures(font)
    temporary = args.output + ".part"
    font.save(temporary)
    os.replace(temporary, args.output)
    build_cache.store(args.output, cached)
    return 0


if __name__ == "__main__":
    sys.exit(main())
