#!/usr/bin/env python3
"""Draws assets/rsrc/images/appIcons/AppIconBW.png: the black-and-white mark laid over the
middle of QR codes (a white disc, a black ring and a black centre dot), 100 x 100, grey + alpha."""
import math, struct, sys, zlib

SIZE = 100

def pixel(x, y):
    c = SIZE / 2
    r = math.hypot(x + 0.5 - c, y + 0.5 - c)
    if r > 49:
        return (0, 0)
    if r > 40 or r < 16:
        return (0, 255)
    return (255, 255)

rows = b"".join(b"\x00" + bytes(v for x in range(SIZE) for v in pixel(x, y)) for y in range(SIZE))

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 4, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
out = sys.argv[1] if len(sys.argv) > 1 else "assets/rsrc/images/appIcons/AppIconBW.png"
with open(out, "wb") as f:
    f.write(png)
