#!/usr/bin/env python3
"""Writes the task celebration's two vector animations (assets/trellan/trophy.json and
firework.json): a gold cup that springs up with shine and twinkling stars, and three bursts of
sparks with trails. Run from the repository root; the files are committed."""
import json
import math
import os

EASE_OUT = {"i": {"x": [0.2], "y": [1]}, "o": {"x": [0.3], "y": [0]}}
EASE_IN_OUT = {"i": {"x": [0.58], "y": [1]}, "o": {"x": [0.42], "y": [0]}}


def rgb(hex_text, alpha=1.0):
    value = int(hex_text.lstrip("#"), 16)
    return [((value >> 16) & 255) / 255, ((value >> 8) & 255) / 255, (value & 255) / 255, alpha]


def static(value):
    return {"a": 0, "k": value}


def keys(frames, ease=EASE_IN_OUT):
    """frames: [(t, value), ...] with list values; the old start/end form the player reads."""
    out = []
    for (t, v), (_, nxt) in zip(frames, frames[1:]):
        key = {"t": t, "s": v, "e": nxt}
        key.update(ease)
        out.append(key)
    out.append({"t": frames[-1][0]})
    return {"a": 1, "k": out}


def transform(p=(0, 0), s=(100, 100), r=0, o=100):
    return {"ty": "tr", "p": static(list(p)), "a": static([0, 0]), "s": static(list(s)),
            "r": static(r), "o": static(o), "sk": static(0), "sa": static(0)}


def fill(color, opacity=100):
    return {"ty": "fl", "c": static(color), "o": static(opacity), "r": 1, "nm": "Fill"}


def stroke(color, width, opacity=100, cap=2):
    return {"ty": "st", "c": static(color), "o": static(opacity), "w": static(width), "lc": cap,
            "lj": 2, "ml": 4, "nm": "Stroke"}


def path(points, closed=True, tangents=None):
    """points: [(x, y)]; tangents: [(in_dx, in_dy, out_dx, out_dy)] per point or None."""
    tangents = tangents or [(0, 0, 0, 0)] * len(points)
    return {"ty": "sh", "ks": static({"c": closed, "v": [list(p) for p in points],
                                      "i": [[t[0], t[1]] for t in tangents],
                                      "o": [[t[2], t[3]] for t in tangents]})}


def group(name, items, tr=None):
    return {"ty": "gr", "nm": name, "it": items + [tr or transform()]}


def rect(cx, cy, w, h, radius):
    return {"ty": "rc", "p": static([cx, cy]), "s": static([w, h]), "r": static(radius)}


def ellipse(cx, cy, w, h):
    return {"ty": "el", "p": static([cx, cy]), "s": static([w, h])}


def layer(index, name, shapes, ks, ip, op):
    return {"ddd": 0, "ind": index, "ty": 4, "nm": name, "sr": 1, "ks": ks, "ao": 0,
            "shapes": shapes, "ip": ip, "op": op, "st": 0, "bm": 0}


def layer_transform(p, s=None, r=None, o=None):
    return {"o": o or static(100), "r": r or static(0), "p": p if isinstance(p, dict) else static(p),
            "a": static([0, 0, 0]), "s": s or static([100, 100, 100])}


def star(cx, cy, outer, inner, points=4):
    vertices = []
    for i in range(points * 2):
        radius = outer if i % 2 == 0 else inner
        angle = math.pi * i / points - math.pi / 2
        vertices.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    return path(vertices)


def trophy():
    frames = 48
    gold = rgb("#FFC107")
    gold_dark = rgb("#E69A00")
    gold_light = rgb("#FFE082")
    plate = rgb("#FFD54F")
    wood = rgb("#6D4C41")
    wood_light = rgb("#8D6E63")
    # The cup, drawn around (0, 0) = the middle of the bowl's rim.
    bowl = path([(-38, -40), (38, -40), (30, 2), (0, 22), (-30, 2)],
                tangents=[(0, 0, 0, 0), (0, 0, 0, 26), (6, -14, -10, 14), (14, 0, -14, 0),
                          (10, 14, -6, -14)])
    bowl_shade = path([(0, -40), (38, -40), (30, 2), (0, 22)],
                      tangents=[(0, 0, 0, 0), (0, 0, 0, 26), (6, -14, -10, 14), (14, 0, 0, 0)])
    highlight = path([(-26, -34), (-16, -34), (-14, 0), (-22, 2)],
                     tangents=[(0, 0, 0, 0), (0, 0, 0, 12), (2, -10, 0, 0), (0, 0, -4, -16)])
    handle_left = path([(-36, -32), (-56, -30), (-50, -6), (-30, -2)], closed=False,
                       tangents=[(0, 0, -8, 0), (0, -8, 0, 10), (-6, -6, 8, 6), (-6, 0, 0, 0)])
    handle_right = path([(36, -32), (56, -30), (50, -6), (30, -2)], closed=False,
                        tangents=[(0, 0, 8, 0), (0, -8, 0, 10), (6, -6, -8, 6), (6, 0, 0, 0)])
    cup_shapes = [
        group("Emblem", [star(0, -14, 12, 5, 5), fill(rgb("#FFF8E1"))]),
        group("Highlight", [highlight, fill(rgb("#FFFFFF"), 55)]),
        group("Shade", [bowl_shade, fill(gold_dark, 60)]),
        group("Bowl", [bowl, fill(gold)]),
        group("Rim", [rect(0, -41, 82, 6, 3), fill(gold_light)]),
        group("Handles", [handle_left, handle_right, stroke(gold_dark, 7)]),
        group("Stem", [rect(0, 30, 12, 20, 2), fill(gold_dark)]),
        group("Knot", [rect(0, 40, 28, 7, 3.5), fill(gold)]),
        group("Plate", [rect(0, 62, 38, 8, 2), fill(plate)]),
        group("Plinth", [rect(0, 54, 56, 20, 4), fill(wood)]),
        group("Plinth top", [rect(0, 45, 62, 6, 3), fill(wood_light)]),
    ]
    pop = keys([(0, [0, 0, 100]), (10, [118, 118, 100]), (16, [94, 94, 100]), (22, [100, 100, 100])],
               EASE_OUT)
    wobble = keys([(10, [-6]), (18, [4]), (26, [0])])
    cup = layer(4, "cup", cup_shapes,
                layer_transform([100, 98, 0], s=pop, r=wobble,
                                o=keys([(0, [0]), (4, [100])])), 0, frames)
    # Rays turning slowly behind the cup.
    rays = []
    for i in range(12):
        angle = math.pi * 2 * i / 12
        width = 0.12
        a, b = angle - width, angle + width
        rays.append(path([(0, 0), (92 * math.cos(a), 92 * math.sin(a)),
                          (92 * math.cos(b), 92 * math.sin(b))]))
    ray_layer = layer(5, "rays", [group("Rays", rays + [fill(rgb("#FFECB3"))])],
                      layer_transform([100, 92, 0], s=keys([(4, [20, 20, 100]), (20, [100, 100, 100])], EASE_OUT),
                                      r=keys([(0, [0]), (frames, [40])]),
                                      o=keys([(4, [0]), (14, [70]), (frames, [45])])), 0, frames)
    glow = layer(6, "glow", [group("Glow", [ellipse(0, 0, 150, 150), fill(rgb("#FFF3C4"), 70)])],
                 layer_transform([100, 92, 0], s=keys([(2, [0, 0, 100]), (16, [100, 100, 100])], EASE_OUT),
                                 o=keys([(2, [0]), (12, [100])])), 0, frames)
    sparkles = []
    spots = [(44, 46, 9, 14), (160, 40, 7, 20), (168, 120, 10, 26), (30, 130, 6, 30), (150, 170, 5, 34)]
    for n, (x, y, size, start) in enumerate(spots):
        twinkle = keys([(start, [0, 0, 100]), (start + 5, [120, 120, 100]), (start + 10, [70, 70, 100]),
                        (min(start + 16, frames - 1), [100, 100, 100])], EASE_OUT)
        sparkles.append(layer(1 + n % 3, "sparkle %d" % n,
                              [group("Star", [star(0, 0, size, size * 0.28), fill(rgb("#FFFFFF"))]),
                               group("Halo", [star(0, 0, size * 1.5, size * 0.5), fill(rgb("#FFD54F"), 80)])],
                              layer_transform([x, y, 0], s=twinkle, r=keys([(start, [0]), (frames, [90])])),
                              start, frames))
    layers = sparkles + [cup, ray_layer, glow]
    for i, item in enumerate(layers):
        item["ind"] = i + 1
    return {"v": "5.7.0", "fr": 30, "ip": 0, "op": frames, "w": 200, "h": 200, "nm": "trophy",
            "ddd": 0, "assets": [], "layers": layers}


def firework():
    frames = 45
    # Low in the box: the card shows it moved up over its top edge, which cuts off what is above.
    bursts = [((110, 150), 0, ["#FF5252", "#FFD740", "#FF8A65"], 62, 14),
              ((56, 132), 8, ["#40C4FF", "#B2FF59", "#26C6DA"], 44, 10),
              ((166, 128), 14, ["#E040FB", "#FFAB40", "#7C4DFF"], 46, 11)]
    layers = []
    for (cx, cy), start, colors, radius, count in bursts:
        end = min(start + 30, frames)
        flash = layer(0, "flash", [group("Flash", [ellipse(0, 0, 26, 26), fill(rgb("#FFFFFF"))])],
                      layer_transform([cx, cy, 0], s=keys([(start, [20, 20, 100]), (start + 5, [140, 140, 100]),
                                                            (start + 10, [0, 0, 100])], EASE_OUT),
                                      o=keys([(start, [100]), (start + 10, [0])])), start, start + 11)
        layers.append(flash)
        for i in range(count):
            angle = 2 * math.pi * i / count + (0.2 if start else 0)
            dx, dy = math.cos(angle), math.sin(angle)
            color = rgb(colors[i % len(colors)])
            degrees = math.degrees(angle)
            # A spark: a bright head with a fading trail behind it, flying out and dropping.
            spark = [group("Head", [ellipse(0, 0, 7, 7), fill(color)]),
                     group("Trail", [rect(-9, 0, 18, 3, 1.5), fill(color, 55)])]
            far = (cx + dx * radius, cy + dy * radius + 10)
            mid = (cx + dx * radius * 0.8, cy + dy * radius * 0.8)
            position = keys([(start, [cx, cy, 0]), (start + 14, [mid[0], mid[1], 0]), (end, [far[0], far[1], 0])],
                            EASE_OUT)
            layers.append(layer(0, "spark", spark,
                                layer_transform(position, s=keys([(start, [60, 60, 100]), (start + 8, [110, 110, 100]),
                                                                  (end, [40, 40, 100])]),
                                                r=static(degrees),
                                                o=keys([(start, [100]), (start + 18, [100]), (end, [0])])),
                                start, end))
            if i % 2 == 0:
                # Glitter left behind on the way.
                glitter_at = (cx + dx * radius * 0.55, cy + dy * radius * 0.55 + 6)
                layers.append(layer(0, "glitter",
                                    [group("Glitter", [star(0, 0, 4, 1.2), fill(rgb("#FFFFFF"))])],
                                    layer_transform([glitter_at[0], glitter_at[1], 0],
                                                    s=keys([(start + 10, [0, 0, 100]), (start + 16, [120, 120, 100]),
                                                            (min(start + 26, frames), [0, 0, 100])]),
                                                    r=keys([(start + 10, [0]), (min(start + 26, frames), [120])])),
                                    start + 10, min(start + 27, frames)))
    for i, item in enumerate(layers):
        item["ind"] = i + 1
    return {"v": "5.7.0", "fr": 30, "ip": 0, "op": frames, "w": 220, "h": 220, "nm": "firework",
            "ddd": 0, "assets": [], "layers": layers}


def main():
    root = os.path.join(os.path.dirname(__file__), "..", "assets", "trellan")
    for name, build in (("trophy.json", trophy), ("firework.json", firework)):
        with open(os.path.join(root, name), "w", encoding="utf-8") as out:
            json.dump(build(), out, separators=(",", ":"), ensure_ascii=False)
            out.write("\n")


if __name__ == "__main__":
    main()
