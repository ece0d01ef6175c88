#!/usr/bin/env python3
"""Draws the VYR-RACK logo (500 x 200, RGBA) into kit/assets/logo.png.

A rounded badge in the product gradient holding a white voice wave, and the VYR wordmark in
round-capped strokes. Shapes are signed distance fields, so edges are antialiased without
supersampling. Pure Python (zlib only); run once, the PNG is committed."""
import math
import os
import struct
import sys
import zlib

W, H = 500, 200
CYAN = (0x3f, 0xd0, 0xff)
VIOLET = (0xa0, 0x6b, 0xff)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def polyline(points):
    return [(points[i], points[i + 1]) for i in range(len(points) - 1)]


def rounded_box_sdf(px, py, cx, cy, half, corner):
    qx = abs(px - cx) - half + corner
    qy = abs(py - cy) - half + corner
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - corner


# Badge and its wave.
BADGE_C, BADGE_HALF, BADGE_CORNER = (100.0, 100.0), 86.0, 38.0
WAVE = polyline([(38, 100), (56, 100), (68, 74), (84, 132), (100, 52), (116, 146),
                 (132, 70), (144, 100), (162, 100)])
WAVE_R = 7.5

# Wordmark strokes.
LETTER_R = 12.5
TOP, BOTTOM = 46.0, 154.0
V = polyline([(224, TOP), (260, BOTTOM), (296, TOP)])
Y = [((318, TOP), (352, 100)), ((386, TOP), (352, 100)), ((352, 100), (352, BOTTOM))]
R_STEM = [((414, TOP), (414, BOTTOM)), ((414, TOP), (440, TOP)), ((414, 108), (440, 108)),
          ((440, 108), (476, BOTTOM))]
R_BOWL = ((440.0, 77.0), 31.0)   # right half circle joining the two bars
WORD = V + Y + R_STEM


def bowl_dist(px, py):
    (cx, cy), r = R_BOWL
    if px >= cx:
        return abs(math.hypot(px - cx, py - cy) - r)
    return min(math.hypot(px - cx, py - (cy - r)), math.hypot(px - cx, py - (cy + r)))


def coverage(sdf):
    return max(0.0, min(1.0, 0.5 - sdf))


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    out = [0.0, 0.0, 0.0, 0.0]

    def over(rgb, a):
        if a <= 0.0:
            return
        oa = out[3]
        na = a + oa * (1.0 - a)
        for i in range(3):
            out[i] = (rgb[i] * a + out[i] * oa * (1.0 - a)) / na
        out[3] = na

    if px < 200:
        # Soft glow under the badge, then the badge, a top sheen and the wave.
        sd = rounded_box_sdf(px, py, BADGE_C[0], BADGE_C[1] + 4.0, BADGE_HALF, BADGE_CORNER)
        if sd > 0:
            over(VIOLET, 0.35 * math.exp(-sd / 4.0))
        sd = rounded_box_sdf(px, py, BADGE_C[0], BADGE_C[1], BADGE_HALF, BADGE_CORNER)
        a = coverage(sd)
        if a > 0:
            t = ((px - 14) + (py - 14)) / 344.0
            over(mix(CYAN, VIOLET, t), a)
            sheen = max(0.0, 1.0 - (py - 14) / 90.0) * 0.18
            over((255, 255, 255), a * sheen)
            inner = (coverage(sd + 3.0) - coverage(sd + 4.5)) * 0.25   # faint inner rim
            over((255, 255, 255), max(0.0, inner))
            d = min(seg_dist(px, py, ax, ay, bx, by) for (ax, ay), (bx, by) in WAVE)
            over((255, 255, 255), coverage(d - WAVE_R) * a)
    else:
        d = min(seg_dist(px, py, ax, ay, bx, by) for (ax, ay), (bx, by) in WORD)
        d = min(d, bowl_dist(px, py))
        a = coverage(d - LETTER_R)
        if a > 0:
            t = (px - 212) / 276.0
            rgb = mix(mix(CYAN, (0xe9, 0xee, 0xf8), 0.25), mix(VIOLET, (0xe9, 0xee, 0xf8), 0.25), t)
            over(rgb, a)

    return out


def write_png(path, rows):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xffffffff)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            r, g, b, a = pixel(x, y)
            row += [int(round(r)), int(round(g)), int(round(b)), int(round(a * 255))]
        rows.append(row)
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "kit", "assets", "logo.png")
    write_png(target, rows)


if __name__ == "__main__":
    main()
