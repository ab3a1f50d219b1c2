#!/usr/bin/env python3
"""Writes res/app.ico: the application icon, a 32x32 and a 16x16 image.

Both are 4 bits per pixel with the standard 16-colour palette, fully opaque
(empty AND masks) on white. The large one shows a black "qw" with a red P,
a green N and a blue G on the diagonal, so that it reads qwPNG; the small one
the black "qw" alone.

    python3 tools/gen_icon.py [output]     (default: res/app.ico)
"""
import math
import os
import struct
import sys

# The standard 16-colour palette, in palette order, as (R, G, B).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, RED, GREEN, BLUE, WHITE = 0, 9, 10, 12, 15

SUBSAMPLES = 4  # per axis: a pixel is ink when most of its samples are


def dist_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def stroke(points, width):
    """A polyline drawn with a pen of the given width."""
    half = width / 2.0

    def inside(x, y):
        return any(dist_to_segment(x, y, *points[i], *points[i + 1]) <= half
                   for i in range(len(points) - 1))
    return inside


def ring(cx, cy, rx, ry, width):
    """An elliptical ring whose outer edge has the radii rx, ry."""
    def inside(x, y):
        outer = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
        inner = ((x - cx) / (rx - width)) ** 2 + ((y - cy) / (ry - width)) ** 2
        return outer <= 1.0 and inner > 1.0
    return inside


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rasterise(size, shapes):
    """Pixels (row-major, top row first) covered by any of the shapes."""
    ink = []
    n = SUBSAMPLES
    for row in range(size):
        for col in range(size):
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    x = col + (sx + 0.5) / n
                    y = row + (sy + 0.5) / n
                    if any(shape(x, y) for shape in shapes):
                        hits += 1
            ink.append(hits * 2 > n * n)
    return ink


def qw_shapes():
    """A lowercase q left and w right, both from near the top to near the bottom."""
    pen = 3.0
    q = [
        ring(7.5, 12.5, 6.5, 9.5, pen),   # bowl
        box(11.0, 3.0, 11.0 + pen, 29.5),  # stem and descender
        box(9.0, 27.0, 16.0, 29.5),        # foot
    ]
    w = [stroke([(17.5, 3.0), (20.5, 28.5), (24.0, 10.0), (27.5, 28.5), (30.5, 3.0)], pen)]
    return q + w


# Capitals for the large image, two-pixel strokes.
CAPITALS = {
    "P": ["#####.",
          "##..##",
          "##..##",
          "##..##",
          "#####.",
          "##....",
          "##....",
          "##...."],
    "N": ["##..##",
          "###.##",
          "###.##",
          "######",
          "##.###",
          "##.###",
          "##..##",
          "##..##"],
    "G": [".####.",
          "##..##",
          "##....",
          "##....",
          "##.###",
          "##..##",
          "##..##",
          ".#####"],
}

# The small image is drawn by hand: at 16 pixels an outline scaled down from
# the large one turns to mush.
SMALL = [
    "................",
    "................",
    ".###.##.##....##",
    "##.####.##....##",
    "##..###.##....##",
    "##...##.##....##",
    "##...##.##....##",
    "##...##.##.##.##",
    "##..###.##.##.##",
    "##.####.##.##.##",
    ".###.##.##.##.##",
    ".....##.##.##.##",
    ".....##.########",
    ".....##..##..##.",
    "....###..##..##.",
    "................",
]


def put_capital(pixels, size, glyph, left, top, colour):
    """Draws a capital with a one-pixel white border, so it stands out over black."""
    cells = [(left + c, top + r) for r, line in enumerate(CAPITALS[glyph])
             for c, ch in enumerate(line) if ch == "#"]
    for x, y in cells:
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                nx, ny = x + dx, y + dy
                if 0 <= nx < size and 0 <= ny < size:
                    pixels[ny * size + nx] = WHITE
    for x, y in cells:
        pixels[y * size + x] = colour


def large_image():
    size = 32
    pixels = [BLACK if ink else WHITE for ink in rasterise(size, qw_shapes())]
    # On the diagonal from upper left to lower right.
    put_capital(pixels, size, "P", 1, 1, RED)
    put_capital(pixels, size, "N", 13, 12, GREEN)
    put_capital(pixels, size, "G", 25, 23, BLUE)
    return size, pixels


def small_image():
    size = 16
    assert len(SMALL) == size and all(len(line) == size for line in SMALL)
    return size, [BLACK if ch == "#" else WHITE for line in SMALL for ch in line]


def icon_image(size, pixels):
    """One icon image: BITMAPINFOHEADER, palette, XOR bitmap, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor_stride = (size * 4 + 31) // 32 * 4
    and_stride = (size + 31) // 32 * 4
    xor = bytearray()
    for row in reversed(range(size)):  # bitmaps are stored bottom-up
        line = bytearray(xor_stride)
        for col in range(size):
            line[col // 2] |= pixels[row * size + col] << (0 if col % 2 else 4)
        xor += line
    mask = bytes(and_stride * size)  # all zero: every pixel opaque
    return header + palette + bytes(xor) + mask


def icon_file(images):
    data = [icon_image(size, pixels) for size, pixels in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (size, _), blob in zip(images, data):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    return out + b"".join(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "res", "app.ico")
    with open(target, "wb") as f:
        f.write(icon_file([large_image(), small_image()]))


if __name__ == "__main__":
    main()
