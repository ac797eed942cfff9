#!/usr/bin/env python3
"""Draws the Vexlo icon and writes it as vexlo.ico with nine sizes.

A rounded square with a blue-to-violet gradient, a white play triangle and a
strip of film frames along the bottom. Every size is drawn from the shapes
with 4x4 supersampling, so small sizes stay crisp. Standard library only.

    python3 app/make_icon.py app/vexlo.ico
"""
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 128, 256]
SS = 4  # samples per pixel along each axis


def inside_rounded_square(x, y, r):
    # Unit square [0,1]^2 with corner radius r.
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and 0 <= x <= 1 and 0 <= y <= 1


def inside_triangle(x, y):
    # Play triangle pointing right, slightly right of centre, above the film strip.
    ax, ay, bx, by, cx, cy = 0.36, 0.20, 0.36, 0.68, 0.74, 0.44

    def side(px, py, qx, qy, rx, ry):
        return (qx - px) * (ry - py) - (qy - py) * (rx - px)

    d1 = side(ax, ay, bx, by, x, y)
    d2 = side(bx, by, cx, cy, x, y)
    d3 = side(cx, cy, ax, ay, x, y)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def in_film_hole(x, y):
    # A row of five small holes in the strip at the bottom.
    if not (0.80 <= y <= 0.88):
        return False
    for i in range(5):
        left = 0.17 + i * 0.14
        if left <= x <= left + 0.08:
            return True
    return False


def colour_at(x, y):
    """RGBA of the shape at a point of the unit square."""
    if not inside_rounded_square(x, y, 0.2):
        return (0, 0, 0, 0)
    if inside_triangle(x, y):
        return (255, 255, 255, 255)
    if 0.76 <= y <= 0.92 and 0.1 <= x <= 0.9:
        if in_film_hole(x, y):
            return (255, 255, 255, 255)
        return (255, 152, 40, 255)  # orange strip
    t = (x + y) / 2
    top = (34, 110, 230)
    bottom = (120, 48, 200)
    r, g, b = (int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
    return (r, g, b, 255)


def render(size):
    """Rows of premultiplied-free RGBA bytes, top row first."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    c = colour_at((px + (sx + 0.5) / SS) / size, (py + (sy + 0.5) / SS) / size)
                    a = c[3]
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] // n
            if acc[3]:
                row += bytes((acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], alpha))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def dib(size, rows):
    """A 32-bit BMP image as an icon directory entry wants it: doubled height, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i : i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            if row[x * 4 + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "vexlo.ico"
    images = []
    for size in SIZES:
        rows = render(size)
        # The largest image as PNG, as Windows Vista and later read it; the rest as bitmaps.
        images.append(png(size, rows) if size >= 256 else dib(size, rows))
    data = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for size, image in zip(SIZES, images):
        dim = 0 if size >= 256 else size
        data += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
