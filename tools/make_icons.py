#!/usr/bin/env python3
"""Draws the host library's two icons and writes them as .ico files (32-bit
BMP images, each size drawn on its own rather than scaled from another, no
image library needed):

  nesting.ico (resource 101): parts nested on a sheet, for the nesting windows;
  tools.ico   (resource 102): a tool board, for the tools panel and About window.

The sizes: 16 and 32 for the window classes (and the nesting bar's button),
48, 64 and 96 for the About window's 64-pixel icon at 75 % to 150 %.

Run from the repository root: python3 tools/make_icons.py
"""
import os
import struct

OUT = os.path.join(os.path.dirname(__file__), "..", "host", "framework", "win", "icons")

GREEN = (46, 125, 50)
DARK = (33, 33, 33)
SHEET = (250, 250, 250)
FRAME = (120, 120, 120)
LIGHT = (129, 199, 132)
WHITE = (255, 255, 255)

SIZES = (96, 64, 48, 32, 16)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


# Each picture: layers drawn in order on a 0..1 square, y down.
def nesting_layers():
    return [
        (rounded_rect(0.06, 0.06, 0.94, 0.94, 0.06), FRAME),
        (rounded_rect(0.11, 0.11, 0.89, 0.89, 0.03), SHEET),
        (rounded_rect(0.16, 0.16, 0.52, 0.44, 0.03), GREEN),
        (triangle((0.58, 0.16), (0.84, 0.16), (0.84, 0.50)), GREEN),
        (circle(0.34, 0.68, 0.17), GREEN),
        (rounded_rect(0.58, 0.56, 0.84, 0.84, 0.03), LIGHT),
    ]


def tools_layers():
    return [
        (rounded_rect(0.06, 0.06, 0.94, 0.94, 0.16), GREEN),
        (rounded_rect(0.20, 0.22, 0.80, 0.32, 0.05), WHITE),
        (rounded_rect(0.20, 0.45, 0.64, 0.55, 0.05), WHITE),
        (rounded_rect(0.20, 0.68, 0.72, 0.78, 0.05), WHITE),
        (circle(0.72, 0.50, 0.09), LIGHT),
    ]


def render(layers, size, samples=4):
    """RGBA rows, top first, each pixel averaged over samples x samples points."""
    rows = []
    n = samples * samples
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    colour = None
                    for inside, c in layers:
                        if inside(x, y):
                            colour = c
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            alpha = acc[3] / n
            if acc[3]:
                rgb = [round(acc[i] / acc[3]) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row.append((rgb[0], rgb[1], rgb[2], round(alpha * 255)))
        rows.append(row)
    return rows


def bmp_image(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(xor) + bytes(mask)


def write_ico(path, layers):
    images = [(size, bmp_image(render(layers, size))) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    write_ico(os.path.join(OUT, "nesting.ico"), nesting_layers())
    write_ico(os.path.join(OUT, "tools.ico"), tools_layers())


if __name__ == "__main__":
    main()
