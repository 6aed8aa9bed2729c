#!/usr/bin/env python3
"""Draws the window icon (a beat mark on the product's night blue) and writes it either as the
C++ byte list of its 32 x 32 RGBA pixels, or as PNG files of the desktop's icon theme at the
usual sizes. Deterministic: the same pixels on every run.

    make_window_icon.py <out.inc>                      the compiled-in 32 x 32 pixels
    make_window_icon.py --theme <dir> <name>           <dir>/<N>x<N>/apps/<name>.png for each size
"""
import math
import os
import struct
import sys
import zlib

DESIGN = 32  # the drawing's own units: a 32 x 32 square
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
NIGHT = (11, 24, 48)
CYAN = (94, 211, 243)
GOLD = (255, 196, 87)


def coverage(dist, edge):
    """Anti-aliased coverage of a pixel whose centre lies `dist` inside (positive) an edge."""
    return max(0.0, min(1.0, 0.5 + dist / edge))


def rounded_square(x, y):
    r = 7.0
    cx = min(max(x, r), DESIGN - r)
    cy = min(max(y, r), DESIGN - r)
    return r - math.hypot(x - cx, y - cy)


def pixel(px, py, size):
    unit = DESIGN / size  # design units per pixel
    edge = 0.75 * unit
    x, y = (px + 0.5) * unit, (py + 0.5) * unit
    alpha = coverage(rounded_square(x, y), edge)
    colour = list(NIGHT)
    # A ring: the beat.
    ring = 2.0 - abs(math.hypot(x - 16, y - 16) - 10.0)
    a = coverage(ring, edge)
    colour = [c * (1 - a) + t * a for c, t in zip(colour, CYAN)]
    # The tap: a filled dot at the top of the ring.
    dot = 3.2 - math.hypot(x - 16, y - 6.5)
    a = coverage(dot, edge)
    colour = [c * (1 - a) + t * a for c, t in zip(colour, GOLD)]
    # A short hand from the centre to the dot.
    if 15 <= x <= 17.2 and 8 <= y <= 16.5:
        colour = [c * 0.25 + t * 0.75 for c, t in zip(colour, CYAN)]
    return [round(c) for c in colour] + [round(alpha * 255)]


def pixels(size):
    out = []
    for py in range(size):
        for px in range(size):
            out.extend(pixel(px, py, size))
    assert len(out) == size * size * 4
    return out


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\x00" + bytes(rgba[y * size * 4:(y + 1) * size * 4]) for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def write_theme(folder, name):
    for size in THEME_SIZES:
        apps = os.path.join(folder, f"{size}x{size}", "apps")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, f"{name}.png"), "wb") as f:
            f.write(png(size, pixels(size)))


def write_byte_list(path):
    out = pixels(DESIGN)
    lines = [", ".join(str(v) for v in out[i:i + 32]) for i in range(0, len(out), 32)]
    with open(path, "w", encoding="ascii") as f:
        f.write(",\n".join(lines) + "\n")


def main():
    if sys.argv[1] == "--theme":
        write_theme(sys.argv[2], sys.argv[3])
    else:
        write_byte_list(sys.argv[1])


if __name__ == "__main__":
    main()
