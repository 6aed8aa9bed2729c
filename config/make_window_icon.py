#!/usr/bin/env python3
"""Draws the 32 x 32 RGBA window icon (a beat mark on the product's night blue) and writes
it as a C++ byte list. Deterministic: the same pixels on every run."""
import math
import sys

SIZE = 32
NIGHT = (11, 24, 48)
CYAN = (94, 211, 243)
GOLD = (255, 196, 87)


def coverage(dist, edge=0.75):
    """Anti-aliased coverage of a pixel whose centre lies `dist` inside (positive) an edge."""
    return max(0.0, min(1.0, 0.5 + dist / edge))


def rounded_square(x, y):
    r = 7.0
    cx = min(max(x, r), SIZE - r)
    cy = min(max(y, r), SIZE - r)
    return r - math.hypot(x - cx, y - cy)


def pixel(px, py):
    x, y = px + 0.5, py + 0.5
    alpha = coverage(rounded_square(x, y))
    colour = list(NIGHT)
    # A ring: the beat.
    ring = 2.0 - abs(math.hypot(x - 16, y - 16) - 10.0)
    a = coverage(ring)
    colour = [c * (1 - a) + t * a for c, t in zip(colour, CYAN)]
    # The tap: a filled dot at the top of the ring.
    dot = 3.2 - math.hypot(x - 16, y - 6.5)
    a = coverage(dot)
    colour = [c * (1 - a) + t * a for c, t in zip(colour, GOLD)]
    # A short hand from the centre to the dot.
    if 15 <= x <= 17.2 and 8 <= y <= 16.5:
        colour = [c * 0.25 + t * 0.75 for c, t in zip(colour, CYAN)]
    return [round(c) for c in colour] + [round(alpha * 255)]


def main():
    out = []
    for py in range(SIZE):
        for px in range(SIZE):
            out.extend(pixel(px, py))
    assert len(out) == SIZE * SIZE * 4
    lines = [", ".join(str(v) for v in out[i:i + 32]) for i in range(0, len(out), 32)]
    text = ",\n".join(lines) + "\n"
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    main()
