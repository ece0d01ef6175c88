#!/usr/bin/env python3
"""Draws the tuner's note-readout artwork, 760 x 760, on a black ground and on a white ground, into
modules/intonapro/assets/readout_dark.jpg and readout_light.jpg.

A silver head and shoulders with bright violet eyes among diagonal violet streaks. Shapes are
distance fields, so edges are soft without supersampling. Pure Python writes PPM; cjpeg (Debian's
libjpeg-turbo-progs) encodes it. Run once, the JPEGs are committed."""
import math
import os
import subprocess
import sys
import tempfile

N = 760
VIOLET = (0xb4, 0x6b, 0xff)
DEEP = (0x6d, 0x3f, 0xb8)


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def smooth(edge0, edge1, x):
    t = clamp((x - edge0) / (edge1 - edge0))
    return t * t * (3.0 - 2.0 * t)


def ellipse_sdf(px, py, cx, cy, rx, ry):
    # Approximate distance (in pixels) to an ellipse's edge; negative inside.
    dx, dy = (px - cx) / rx, (py - cy) / ry
    d = math.sqrt(dx * dx + dy * dy)
    return (d - 1.0) * min(rx, ry)


STREAKS = [(-0.9, 120, 14, 0.55), (-0.9, 300, 6, 0.8), (-0.9, 520, 22, 0.35), (-0.9, 760, 9, 0.6),
           (-0.9, 980, 16, 0.45), (-0.9, 1180, 5, 0.9), (-0.9, 1320, 12, 0.5)]


def pixel(x, y, light):
    ground = 1.0 if light else 0.0
    r = g = b = ground

    # Violet streaks: soft diagonal bands, brighter towards the middle of the picture.
    streak = 0.0
    for slope, offset, width, strength in STREAKS:
        d = abs(y - slope * x - offset + 400) / math.sqrt(1 + slope * slope)
        streak = max(streak, strength * math.exp(-(d * d) / (2.0 * width * width)))
    fade = 0.35 + 0.65 * math.exp(-(((x - 380) / 420.0) ** 2 + ((y - 330) / 360.0) ** 2))
    streak *= fade
    if light:
        r, g, b = (1 - streak * (1 - DEEP[0] / 255.0), 1 - streak * (1 - DEEP[1] / 255.0), 1 - streak * (1 - DEEP[2] / 255.0))
    else:
        r, g, b = (streak * VIOLET[0] / 255.0, streak * VIOLET[1] / 255.0, streak * VIOLET[2] / 255.0)

    # Silver figure: head, neck and shoulders as one soft silhouette.
    head = ellipse_sdf(x, y, 380, 300, 122, 158)
    neck = max(abs(x - 380) - 52, y - 560, 420 - y)
    shoulders = ellipse_sdf(x, y, 380, 760, 330, 210)
    d = min(head, neck, shoulders)
    cover = 1.0 - smooth(-2.0, 2.0, d)
    if cover > 0.0:
        # Metal shading: light from the upper left, a rim on the right, darker lower down.
        nx = clamp((x - 250) / 260.0)
        shade = 0.9 - 0.55 * nx + 0.25 * math.exp(-((x - 470) / 18.0) ** 2) - 0.25 * clamp((y - 300) / 460.0)
        shade += 0.08 * math.sin(y * 0.05 + x * 0.01)
        shade = clamp(shade, 0.12, 1.0)
        sr, sg, sb = shade * 0.86, shade * 0.88, shade * 0.95
        r, g, b = r + (sr - r) * cover, g + (sg - g) * cover, b + (sb - b) * cover

    # Eyes: two bright violet slits with a glow.
    for ex in (330, 430):
        e = ellipse_sdf(x, y, ex, 292, 30, 9)
        glow = math.exp(-max(e, 0.0) / 16.0) * 0.85
        core = 1.0 - smooth(-1.5, 1.5, e)
        r = r + (VIOLET[0] / 255.0 - r) * glow * 0.7
        g = g + (VIOLET[1] / 255.0 - g) * glow * 0.7
        b = b + (VIOLET[2] / 255.0 - b) * glow * 0.7
        r, g, b = r + (0.93 - r) * core, g + (0.82 - g) * core, b + (1.0 - b) * core
    return r, g, b


def render(light):
    rows = bytearray()
    for y in range(N):
        for x in range(N):
            r, g, b = pixel(x, y, light)
            rows += bytes((int(clamp(r) * 255 + 0.5), int(clamp(g) * 255 + 0.5), int(clamp(b) * 255 + 0.5)))
    return b"P6 %d %d 255\n" % (N, N) + bytes(rows)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "modules", "intonapro", "assets")
    os.makedirs(out, exist_ok=True)
    for light, name in ((False, "readout_dark.jpg"), (True, "readout_light.jpg")):
        with tempfile.NamedTemporaryFile(suffix=".ppm") as ppm:
            ppm.write(render(light))
            ppm.flush()
            with open(os.path.join(out, name), "wb") as jpg:
                subprocess.run(["cjpeg", "-quality", "88", "-optimize", ppm.name], stdout=jpg, check=True)
        print(os.path.normpath(os.path.join(out, name)))


if __name__ == "__main__":
    sys.exit(main())
