#!/usr/bin/env python3
"""Draws Corvelle's application icon and writes it as a Windows .ico.

The artwork is described by shapes in unit coordinates (0..1 across the icon) and rendered
afresh at every size, each pixel covered by the shapes' signed distances, so the small sizes
stay sharp instead of being scaled down from the large one. The picture is the dashboard's
achievement gauge: a dark tile, a 270-degree ring open at the bottom, an accent arc filling
most of it, and the green "running" dot in the middle.

    make_icon.py --ico OUT.ico [--png OUT.png --png-size N] [--palette ui/palette.h]

The dashboard's colours are read from its palette header, so the icon follows the program.

Only the Python standard library is used, so the build needs nothing beyond python3.
"""

import argparse
import math
import os
import re
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)

DEFAULT_PALETTE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "palette.h")

# The tile's lighter top, fading into the dashboard's background at the bottom (R, G, B).
TILE_TOP = (30, 33, 39)

CENTRE = (0.5, 0.53)
RING_RADIUS = 0.29
START_ANGLE = 0.75 * math.pi   # down-left, clockwise on screen
SWEEP = 1.5 * math.pi          # 270 degrees, open at the bottom
FILLED = 0.78                  # share of the ring the accent arc covers


def read_palette(path):
    """The palette header's colours by name, as (R, G, B); the alpha is left out."""
    entry = re.compile(r"constexpr\s+ImU32\s+(\w+)\s*=\s*IM_COL32\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,")
    with open(path, encoding="utf-8") as f:
        colours = {m.group(1): tuple(int(m.group(k)) for k in (2, 3, 4)) for m in entry.finditer(f.read())}
    missing = [name for name in ("Background", "CardBorder", "GaugeTrack", "Accent", "Good") if name not in colours]
    if missing:
        raise SystemExit("%s: no colour %s" % (path, ", ".join(missing)))
    return colours


def rounded_box(x, y, half, radius):
    """Signed distance to a square of half-size `half` centred at 0.5, 0.5."""
    qx = abs(x - 0.5) - half + radius
    qy = abs(y - 0.5) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def arc(x, y, radius, thickness, start, sweep):
    """Signed distance to a round-capped arc running clockwise (screen y down) from `start`."""
    dx, dy = x - CENTRE[0], y - CENTRE[1]
    angle = math.atan2(dy, dx)
    offset = (angle - start) % (2.0 * math.pi)
    if offset <= sweep:
        return abs(math.hypot(dx, dy) - radius) - thickness / 2.0
    best = float("inf")
    for end in (start, start + sweep):
        ex = CENTRE[0] + radius * math.cos(end)
        ey = CENTRE[1] + radius * math.sin(end)
        best = min(best, math.hypot(x - ex, y - ey))
    return best - thickness / 2.0


def coverage(distance, pixel):
    """Share of a pixel covered by a shape whose edge is `distance` (unit coordinates) away."""
    return min(1.0, max(0.0, 0.5 - distance / pixel))


def over(dst, colour, alpha):
    """Paints `colour` at `alpha` over the straight-alpha pixel `dst` (r, g, b, a floats)."""
    r, g, b, a = dst
    out_a = alpha + a * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = [(c * alpha + d * a * (1.0 - alpha)) / out_a for c, d in zip(colour, (r, g, b))]
    return (mix[0], mix[1], mix[2], out_a)


def render(size, palette):
    """Returns rows (top first) of (r, g, b, a) byte tuples."""
    pixel = 1.0 / size
    # Thin details would vanish at 16 px: strokes never get thinner than about 1.6 pixels.
    ring = max(0.085, 1.6 * pixel)
    border = max(0.012, 1.0 * pixel)
    dot = max(0.07, 1.6 * pixel)
    margin = 0.5 * pixel if size <= 24 else 0.03
    rows = []
    for j in range(size):
        row = []
        y = (j + 0.5) * pixel
        for i in range(size):
            x = (i + 0.5) * pixel
            px = (0.0, 0.0, 0.0, 0.0)
            tile = rounded_box(x, y, 0.5 - margin, 0.2)
            t = y
            fill = tuple(a + (b - a) * t for a, b in zip(TILE_TOP, palette["Background"]))
            px = over(px, palette["CardBorder"], coverage(tile, pixel))
            px = over(px, fill, coverage(tile + border, pixel))
            px = over(px, palette["GaugeTrack"], coverage(arc(x, y, RING_RADIUS, ring, START_ANGLE, SWEEP), pixel))
            px = over(px, palette["Accent"],
                      coverage(arc(x, y, RING_RADIUS, ring, START_ANGLE, FILLED * SWEEP), pixel))
            centre = math.hypot(x - CENTRE[0], y - CENTRE[1]) - dot
            px = over(px, palette["Good"], coverage(centre, pixel))
            row.append(tuple(int(round(min(255.0, max(0.0, c)))) for c in px[:3])
                       + (int(round(px[3] * 255.0)),))
        rows.append(row)
    return rows


def png_bytes(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(rows):
    """A 32-bit BGRA device-independent bitmap as icons store it: bottom-up colour rows, then
    the 1-bit AND mask (set where fully transparent), its rows padded to 32 bits."""
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         size * size * 4 + size * mask_stride, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
        bits = bytearray(mask_stride)
        for i, p in enumerate(row):
            if p[3] == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def ico_bytes(sizes, palette):
    images = []
    for size in sizes:
        rows = render(size, palette)
        # The 256 px image is stored as PNG, as Windows expects for that size; the rest as DIBs.
        images.append((size, png_bytes(rows) if size >= 256 else dib_bytes(rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ico", help="write the icon with all seven sizes here")
    parser.add_argument("--png", help="also write one size as PNG (for a look at the artwork)")
    parser.add_argument("--png-size", type=int, default=256)
    parser.add_argument("--palette", default=DEFAULT_PALETTE, help="the dashboard's palette header")
    args = parser.parse_args()
    if not args.ico and not args.png:
        parser.error("nothing to write: give --ico and/or --png")
    palette = read_palette(args.palette)
    if args.ico:
        with open(args.ico, "wb") as f:
            f.write(ico_bytes(SIZES, palette))
    if args.png:
        with open(args.png, "wb") as f:
            f.write(png_bytes(render(args.png_size, palette)))


if __name__ == "__main__":
    main()
