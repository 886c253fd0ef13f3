#!/usr/bin/env python3
"""Draws the arrows of the themed spin boxes and calendars into
assets/rsrc/images/controls/: a triangle up and down (20 px) and a chevron left and right
(24 px), each in the text colour of the light and of the dark theme, anti-aliased by 4 x 4
supersampling. Standard library only."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), '..', 'assets', 'rsrc', 'images', 'controls')
INKS = {'light': (0x1C, 0x1C, 0x1C), 'dark': (0xF4, 0xF5, 0xF7)}
SS = 4


def write_png(path, size, rgba):
    raw = b''.join(b'\x00' + bytes(rgba[y * size * 4:(y + 1) * size * 4]) for y in range(size))

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))

    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
                  chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def draw(size, inside, ink):
    pixels = []
    for y in range(size):
        for x in range(size):
            covered = sum(inside(x + (sx + .5) / SS, y + (sy + .5) / SS)
                          for sy in range(SS) for sx in range(SS))
            pixels += [ink[0], ink[1], ink[2], int(255 * covered / (SS * SS))]
    return pixels


def triangle(up):
    def inside(px, py):
        t = (py - 7.5) / 5.0
        if not up:
            t = 1 - t
        return 0 <= t <= 1 and abs(px - 10) <= 5 * t
    return inside


def chevron(left):
    tip = (9.0, 12.0) if left else (15.0, 12.0)
    ends = [(15.0, 6.0), (15.0, 18.0)] if left else [(9.0, 6.0), (9.0, 18.0)]

    def distance(px, py, a, b):
        vx, vy = b[0] - a[0], b[1] - a[1]
        t = max(0, min(1, ((px - a[0]) * vx + (py - a[1]) * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - (a[0] + t * vx), py - (a[1] + t * vy))

    return lambda px, py: min(distance(px, py, tip, end) for end in ends) <= 1.25


def main():
    os.makedirs(OUT, exist_ok=True)
    for theme, ink in INKS.items():
        for name, size, shape in (('spin_up', 20, triangle(True)), ('spin_down', 20, triangle(False)),
                                  ('month_left', 24, chevron(True)),
                                  ('month_right', 24, chevron(False))):
            write_png(os.path.join(OUT, f'{name}_{theme}.png'), size, draw(size, shape, ink))


if __name__ == '__main__':
    main()
