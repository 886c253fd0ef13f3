#!/usr/bin/python3
"""Writes one font face as a TrueType file for the Qt resource; run by the build.

    convert_font.py IN OUT [--weight-class N] [--map-ligatures]

IN is a WOFF, WOFF2, OTF or TTF file. --weight-class sets the face's OS/2 weight;
--map-ligatures gives each glyph that only a ligature reaches a private-use code point
(font_tools.ligature_code_point).
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import font_tools  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--weight-class", type=int)
    parser.add_argument("--map-ligatures", action="store_true")
    args = parser.parse_args()

    font = font_tools.load(args.input)
    font_tools.to_truetype(font)
    if args.weight_class:
        font["OS/2"].usWeightClass = args.weight_class
    if args.map_ligatures:
        font_tools.map_ligatures(font)
    temporary = args.output + ".part"
    font.save(temporary)
    os.replace(temporary, args.output)


if __name__ == "__main__":
    sys.exit(main())
