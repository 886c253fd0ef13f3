#!/usr/bin/env python3
"""Draws the file-type pictures of attachments, the preview placeholders, the tenants' mini logos
and the blocked mark as PNG files.

Not run by the build: the pictures are committed under assets/rsrc/images/. Each file-type
picture is a page with a folded corner, a band in the colour of its family and the name in
capitals; the placeholders are simple silhouettes. Only the standard library is used.

    python3 scripts/draw_filetype_pictures.py [assets/rsrc/images]
"""

import os
import struct
import sys
import zlib

SIZE = 128

NAMES = (
    "_blank _page aac ai aiff audio avi bash bmp c cbl cpp csh css csv dart dat dmg doc "
    "document docx dotx dwf dwg dxf emf emlx eps exe flash flv gif go h hpp html ics image "
    "ind indd iso java jpg js key less m m4a m4v mid mind mindmap mov movie mp3 mp4 mpg "
    "numbers odb odf odg odp ods odt otp ots ott pages pdf pgp php png ppt pptx program psd "
    "py qt quarkxpress rar rb rtf sass scss sh sql swift tga tgz tiff txt vcf video visio vsd "
    "wav wave wiki xls xlsx xml yaml yml zip"
).split()

FAMILIES = {
    (0x1E, 0x88, 0xE5): "doc docx dotx odt ott rtf pages txt document wiki emlx ics vcf",
    (0x43, 0xA0, 0x47): "xls xlsx ods ots csv numbers odb",
    (0xF4, 0x51, 0x1E): "ppt pptx odp otp key",
    (0xE5, 0x39, 0x35): "pdf eps ai ind indd quarkxpress psd",
    (0x8E, 0x24, 0xAA): "aac aiff audio m4a mid mp3 wav wave",
    (0xD8, 0x1B, 0x60): "avi flv m4v mov movie mp4 mpg qt video flash",
    (0x00, 0x89, 0x7B): "bmp gif image jpg png tga tiff emf odg dwf dwg dxf visio vsd",
    (0x54, 0x6E, 0x7A): "bash c cbl cpp csh css dart go h hpp html java js less m php py rb "
                        "sass scss sh sql swift xml yaml yml program exe odf mind mindmap",
    (0x6D, 0x4C, 0x41): "zip rar tgz iso dmg dat pgp",
}

# A 5 x 7 pixel font for the labels.
GLYPHS = {
    "A": "01110 10001 10001 11111 10001 10001 10001", "B": "11110 10001 10001 11110 10001 10001 11110",
    "C": "01111 10000 10000 10000 10000 10000 01111", "D": "11110 10001 10001 10001 10001 10001 11110",
    "E": "11111 10000 10000 11110 10000 10000 11111", "F": "11111 10000 10000 11110 10000 10000 10000",
    "G": "01111 10000 10000 10011 10001 10001 01111", "H": "10001 10001 10001 11111 10001 10001 10001",
    "I": "11111 00100 00100 00100 00100 00100 11111", "J": "00111 00010 00010 00010 00010 10010 01100",
    "K": "10001 10010 10100 11000 10100 10010 10001", "L": "10000 10000 10000 10000 10000 10000 11111",
    "M": "10001 11011 10101 10101 10001 10001 10001", "N": "10001 11001 10101 10011 10001 10001 10001",
    "O": "01110 10001 10001 10001 10001 10001 01110", "P": "11110 10001 10001 11110 10000 10000 10000",
    "Q": "01110 10001 10001 10001 10101 10010 01101", "R": "11110 10001 10001 11110 10100 10010 10001",
    "S": "01111 10000 10000 01110 00001 00001 11110", "T": "11111 00100 00100 00100 00100 00100 00100",
    "U": "10001 10001 10001 10001 10001 10001 01110", "V": "10001 10001 10001 10001 10001 01010 00100",
    "W": "10001 10001 10001 10101 10101 10101 01010", "X": "10001 10001 01010 00100 01010 10001 10001",
    "Y": "10001 10001 01010 00100 00100 00100 00100", "Z": "11111 00001 00010 00100 01000 10000 11111",
    "0": "01110 10001 10011 10101 11001 10001 01110", "1": "00100 01100 00100 00100 00100 00100 01110",
    "2": "01110 10001 00001 00010 00100 01000 11111", "3": "11110 00001 00001 01110 00001 00001 11110",
    "4": "00010 00110 01010 10010 11111 00010 00010", "5": "11111 10000 11110 00001 00001 10001 01110",
    "6": "00110 01000 10000 11110 10001 10001 01110", "7": "11111 00001 00010 00100 01000 01000 01000",
    "8": "01110 10001 10001 01110 10001 10001 01110", "9": "01110 10001 10001 01111 00001 00010 01100",
}


# Names longer than the band's six letters carry a short label instead of a cut one.
LABELS = {"document": "DOC", "mindmap": "MMAP", "numbers": "NUM", "program": "PRG",
          "quarkxpress": "QXP"}


def family_colour(name):
    for colour, names in FAMILIES.items():
        if name in names.split():
            return colour
    return (0x9E, 0x9E, 0x9E)


def new_canvas():
    return [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]


def fill(canvas, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(SIZE, y1)):
        row = canvas[y]
        for x in range(max(0, x0), min(SIZE, x1)):
            row[x] = colour


def page(canvas, band):
    left, top, right, bottom, fold = 20, 8, 108, 120, 26
    white, edge, folded = (250, 250, 250, 255), (190, 194, 199, 255), (214, 218, 222, 255)
    for y in range(top, bottom):
        for x in range(left, right):
            if x >= right - fold and y < top + fold and (x - (right - fold)) > (y - top):
                continue  # cut-off corner
            border = x in (left, right - 1) or y in (top, bottom - 1)
            canvas[y][x] = edge if border else white
    for y in range(top, top + fold):
        for x in range(right - fold, right):
            if (x - (right - fold)) <= (y - top):
                canvas[y][x] = folded
    if band:
        fill(canvas, left + 1, 70, right - 1, 104, band + (255,))


def text(canvas, label, colour, centre_y, max_width, max_scale=4):
    label = "".join(c for c in label.upper() if c in GLYPHS)[:6]
    if not label:
        return
    scale = max(1, min(max_scale, max_width // (len(label) * 6)))
    width = len(label) * 6 * scale - scale
    x = (SIZE - width) // 2
    y = centre_y - (7 * scale) // 2
    for char in label:
        for row, bits in enumerate(GLYPHS[char].split()):
            for column, bit in enumerate(bits):
                if bit == "1":
                    fill(canvas, x + column * scale, y + row * scale,
                         x + (column + 1) * scale, y + (row + 1) * scale, colour)
        x += 6 * scale


def circle(canvas, cx, cy, r, colour):
    for y in range(cy - r, cy + r + 1):
        for x in range(cx - r, cx + r + 1):
            if 0 <= x < SIZE and 0 <= y < SIZE and (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                canvas[y][x] = colour


def person(canvas, cx, scale, colour):
    circle(canvas, cx, 44, int(20 * scale), colour)
    for y in range(72, 116):
        half = int((20 + (y - 72) * 0.6) * scale)
        fill(canvas, cx - half, y, cx + half, y + 1, colour)


def ring(canvas, cx, cy, outer, inner, colour):
    for y in range(cy - outer, cy + outer + 1):
        for x in range(cx - outer, cx + outer + 1):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if 0 <= x < SIZE and 0 <= y < SIZE and inner * inner < d <= outer * outer:
                canvas[y][x] = colour


def mini_logo(background):
    """A round logo: the tenant's colour with a white letter."""
    canvas = new_canvas()
    circle(canvas, 64, 64, 63, background + (255,))
    text(canvas, "M", (255, 255, 255, 255), 64, 60, max_scale=9)
    return canvas


def blocked():
    """A no-entry sign, drawn white so that it takes the tint it is shown with."""
    canvas = new_canvas()
    white = (255, 255, 255, 255)
    ring(canvas, 64, 64, 60, 48, white)
    for y in range(SIZE):
        for x in range(SIZE):
            inside = (x - 64) ** 2 + (y - 64) ** 2 <= 50 * 50
            if inside and abs((x - 64) + (y - 64)) <= 8:
                canvas[y][x] = white
    return canvas


def write_png(path, canvas):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in canvas)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as out:
        out.write(data)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join("assets", "rsrc", "images")
    filetypes = os.path.join(root, "filetypes")
    placeholders = os.path.join(root, "placeholders")
    os.makedirs(filetypes, exist_ok=True)
    os.makedirs(placeholders, exist_ok=True)
    for name in NAMES:
        canvas = new_canvas()
        plain = name.startswith("_")
        page(canvas, None if plain else family_colour(name))
        if not plain:
            text(canvas, LABELS.get(name, name), (255, 255, 255, 255), 87, 84)
        write_png(os.path.join(filetypes, name + ".png"), canvas)

    canvas = new_canvas()
    fill(canvas, 8, 20, 120, 108, (176, 190, 197, 255))
    circle(canvas, 88, 44, 10, (255, 241, 118, 255))
    for y in range(56, 108):
        half = (y - 56)
        fill(canvas, 44 - half, y, 44 + half, y + 1, (96, 125, 139, 255))
    write_png(os.path.join(placeholders, "image.png"), canvas)

    # A media bubble without a preview yet (tinted when drawn): a picture frame, crossed out.
    canvas = new_canvas()
    white = (255, 255, 255, 255)
    for x0, y0, x1, y1 in ((12, 24, 116, 32), (12, 96, 116, 104), (12, 24, 20, 104), (108, 24, 116, 104)):
        fill(canvas, x0, y0, x1, y1, white)
    circle(canvas, 84, 48, 8, white)
    for y in range(60, 96):
        half = (y - 60)
        fill(canvas, 48 - half, y, 48 + half, y + 1, white)
    for i in range(0, 112):
        fill(canvas, 8 + i, 8 + i, 14 + i, 9 + i, white)
    write_png(os.path.join(placeholders, "no_preview.png"), canvas)

    # The avatars' pictures, and the same silhouettes as the faces' placeholders.
    canvas = new_canvas()
    person(canvas, 64, 1.0, (158, 158, 158, 255))
    for folder in (root, placeholders):
        write_png(os.path.join(folder, "person.png"), canvas)
    canvas = new_canvas()
    person(canvas, 40, 0.7, (189, 189, 189, 255))
    person(canvas, 88, 0.7, (189, 189, 189, 255))
    person(canvas, 64, 0.85, (158, 158, 158, 255))
    for folder in (root, placeholders):
        write_png(os.path.join(folder, "group.png"), canvas)

    mini_logos = os.path.join(root, "mini_logos")
    others = os.path.join(root, "others")
    os.makedirs(mini_logos, exist_ok=True)
    os.makedirs(others, exist_ok=True)
    # The tenants' own colours (the default and the business tenant).
    write_png(os.path.join(mini_logos, "mervo_private.png"), mini_logo((0x17, 0xB7, 0x96)))
    write_png(os.path.join(mini_logos, "mervo_business.png"), mini_logo((0x0C, 0x47, 0x9D)))
    write_png(os.path.join(others, "blocked.png"), blocked())


if __name__ == "__main__":
    main()
