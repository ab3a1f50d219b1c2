#!/usr/bin/env python3
"""Writes res/logo.png: the logo embedded in qwPNGSample.exe.

The word "qwPNG" in bold rounded letters coloured like a rainbow from left to
right, with a soft grey shadow, on a transparent white ground. The file is an
8-bit palette image, Adam7 interlaced, with the chunks IHDR, PLTE, tRNS, bKGD,
tEXt, IDAT and IEND in that order. Palette use:

    0-32   shadow greys, darkest first (opaque)
    33     the ground: white, the only transparent entry, also the bKGD colour
    34-96  the rainbow, red to violet (opaque)
    97-255 unused (black)

    python3 tools/gen_logo.py [output]     (default: res/logo.png)
"""
import colorsys
import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 320, 99
GROUND = 33
SHADOW_FIRST, SHADOW_LEVELS = 0, 33
RAINBOW_FIRST, RAINBOW_LEVELS = 34, 63
PEN = 14.0               # stroke width of the letters
SHADOW_OFFSET = 4        # pixels right and down
SHADOW_BLUR = 2          # box blur radius
SUBSAMPLES = 4           # per axis, for the letters' coverage


# --- Letters: unions of round-capped strokes, in pixel coordinates ---------

def segment(ax, ay, bx, by):
    def dist(x, y):
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - ax - t * dx, y - ay - t * dy)
    return dist


def arc(cx, cy, r, start, end):
    """Circular arc, angles in degrees, counter-clockwise on screen from
    start to end (0 = right, 90 = up)."""
    def dist(x, y):
        angle = math.degrees(math.atan2(cy - y, x - cx)) % 360.0
        sweep = (end - start) % 360.0 or 360.0
        if (angle - start) % 360.0 <= sweep:
            return abs(math.hypot(x - cx, y - cy) - r)
        ends = [(cx + r * math.cos(math.radians(a)), cy - r * math.sin(math.radians(a)))
                for a in (start, end)]
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends)
    return dist


def polyline(*points):
    return [segment(*points[i], *points[i + 1]) for i in range(len(points) - 1)]


# Centre lines. Cap height 13..69, x-height 37..69, descender to 83.
TOP, XTOP, BASE, DESC = 13, 37, 69, 83


def letters():
    strokes = []
    # q: round bowl, stem with descender
    strokes += [arc(31, 53, 16, 0, 360)]
    strokes += polyline((47, XTOP), (47, DESC))
    # w
    strokes += polyline((67, XTOP), (78, BASE), (89, 47), (100, BASE), (111, XTOP))
    # P
    strokes += polyline((133, BASE), (133, TOP), (149, TOP))
    strokes += [arc(149, 29, 16, 270, 90)]
    strokes += polyline((149, 45), (133, 45))
    # N
    strokes += polyline((185, BASE), (185, TOP), (219, BASE), (219, TOP))
    # G: open at the upper right, bar into the middle
    strokes += [arc(268, 41, 28, 40, 0)]
    strokes += polyline((296, 41), (275, 41))
    return strokes


def coverage(strokes):
    """Fraction of each pixel that the letters cover."""
    half = PEN / 2.0
    n = SUBSAMPLES
    cover = [[0.0] * WIDTH for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            # Skip pixels well away from every stroke.
            if min(s(x + 0.5, y + 0.5) for s in strokes) > half + 1.0:
                continue
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    px, py = x + (sx + 0.5) / n, y + (sy + 0.5) / n
                    if any(s(px, py) <= half for s in strokes):
                        hits += 1
            cover[y][x] = hits / (n * n)
    return cover


def shift_to_centre(cover):
    """Moves the picture, letters and shadow together, to the middle."""
    cols = [x for x in range(WIDTH) if any(cover[y][x] for y in range(HEIGHT))]
    rows = [y for y in range(HEIGHT) if any(cover[y])]
    reach = SHADOW_OFFSET + SHADOW_BLUR
    dx = (WIDTH - (cols[-1] + reach + 1 - cols[0])) // 2 - cols[0]
    dy = (HEIGHT - (rows[-1] + reach + 1 - rows[0])) // 2 - rows[0]
    out = [[0.0] * WIDTH for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            sx, sy = x - dx, y - dy
            if 0 <= sx < WIDTH and 0 <= sy < HEIGHT:
                out[y][x] = cover[sy][sx]
    return out


def shadow(cover):
    """The letters moved down and right and blurred."""
    r = SHADOW_BLUR
    moved = [[cover[y - SHADOW_OFFSET][x - SHADOW_OFFSET]
              if y >= SHADOW_OFFSET and x >= SHADOW_OFFSET else 0.0
              for x in range(WIDTH)] for y in range(HEIGHT)]
    area = (2 * r + 1) ** 2
    return [[sum(moved[yy][xx]
                 for yy in range(max(0, y - r), min(HEIGHT, y + r + 1))
                 for xx in range(max(0, x - r), min(WIDTH, x + r + 1))) / area
             for x in range(WIDTH)] for y in range(HEIGHT)]


def pixels():
    cover = shift_to_centre(coverage(letters()))
    shade = shadow(cover)
    inked = [x for x in range(WIDTH) if any(cover[y][x] >= 0.5 for y in range(HEIGHT))]
    left, right = inked[0], inked[-1]
    image = []
    for y in range(HEIGHT):
        row = bytearray(WIDTH)
        for x in range(WIDTH):
            if cover[y][x] >= 0.5:
                t = (x - left) / (right - left)
                row[x] = RAINBOW_FIRST + round(t * (RAINBOW_LEVELS - 1))
            elif shade[y][x] > 0.03:
                level = round((1.0 - shade[y][x]) * (SHADOW_LEVELS - 1))
                row[x] = SHADOW_FIRST + level
            else:
                row[x] = GROUND
        image.append(bytes(row))
    return image


def palette():
    entries = []
    for k in range(SHADOW_LEVELS):          # 0-32: grey 120 up to 250
        g = round(120 + (250 - 120) * k / (SHADOW_LEVELS - 1))
        entries.append((g, g, g))
    entries.append((255, 255, 255))          # 33: the ground
    for k in range(RAINBOW_LEVELS):          # 34-96: red to violet
        r, g, b = colorsys.hsv_to_rgb(0.78 * k / (RAINBOW_LEVELS - 1), 0.85, 0.95)
        entries.append((round(r * 255), round(g * 255), round(b * 255)))
    entries += [(0, 0, 0)] * (256 - len(entries))
    return entries


# --- PNG writing ------------------------------------------------------------

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
         (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]  # x0, y0, dx, dy


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(kind, row, prior):
    out = bytearray([kind])
    for i, v in enumerate(row):
        a = row[i - 1] if i else 0
        b = prior[i] if prior else 0
        c = prior[i - 1] if prior and i else 0
        predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out.append((v - predictor) & 0xFF)
    return bytes(out)


def interlaced_stream(image, choose):
    """The filtered Adam7 passes; choose(pass, row) picks each row's filter."""
    stream = bytearray()
    for n, (x0, y0, dx, dy) in enumerate(ADAM7):
        prior = None
        for y in range(y0, HEIGHT, dy):
            row = image[y][x0::dx]
            if not row:
                continue
            stream += filtered(choose(n, row, prior), row, prior)
            prior = row
    return bytes(stream)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(image):
    # Try each single filter and the usual "smallest sum" choice; keep the
    # smallest result.
    def fixed(kind):
        return lambda n, row, prior: kind

    def smallest_sum(n, row, prior):
        cost = lambda k: sum(v if v < 128 else 256 - v for v in filtered(k, row, prior)[1:])
        return min(range(5), key=cost)

    idat = min((zlib.compress(interlaced_stream(image, choose), 9)
                for choose in [fixed(k) for k in range(5)] + [smallest_sum]), key=len)
    plte = palette()
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 3, 0, 0, 1))
            + chunk(b"PLTE", b"".join(bytes(e) for e in plte))
            + chunk(b"tRNS", bytes([255] * GROUND + [0]))
            + chunk(b"bKGD", bytes([GROUND]))
            + chunk(b"tEXt", b"Software\0tools/gen_logo.py")
            + chunk(b"IDAT", idat)
            + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "res", "logo.png")
    with open(target, "wb") as f:
        f.write(png(pixels()))


if __name__ == "__main__":
    main()
