#!/usr/bin/env python3
"""Images for the editing window's tests, made with the standard library alone (zlib,
struct), so that neither the pictures nor the expected blur come from the code under
test.

  editing_window_images.py pattern OUT.png W H SEED
      a PNG (8-bit RGB) of pseudo-random colours in blocks of 8 by 8 pixels, with a
      few single-pixel speckles, so that every part of it differs from its neighbours.
  editing_window_images.py blur IN.png OUT.rgb X,Y [X,Y ...]
      blurs the 15 by 15 squares at the given scene positions, one after the other,
      as the editing window's blur tool does (radius 4), and writes the result as raw
      8-bit RGB rows.
  editing_window_images.py rawblur IN.raw OUT.raw W H X,Y,RW,RH RADIUS CHANNELS
      the same filter at any radius over the rectangle X,Y,RW,RH (clipped to the
      image) of raw 4-byte pixels, W by H, rows without padding; CHANNELS lists the
      byte offsets within a pixel to filter (e.g. 0123, or 3 for alpha alone).
"""
import random
import struct
import sys
import zlib

from png_decode import unfilter

SQUARE = 15
WEIGHT = 6  # radius 4


def write_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def read_png(path):
    """8-bit RGB or RGBA, non-interlaced (what write_png and Qt write): width, height and
    the pixels as one bytearray of RGB triples, row after row."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    rows = unfilter(raw, width, height, bpp)
    if bpp == 3:
        return width, height, rows
    pixels = bytearray()
    for x in range(width * height):
        pixels += rows[x * 4:x * 4 + 3]
    return width, height, pixels


def pattern(out, width, height, seed):
    rng = random.Random(seed)
    blocks = {}
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            key = (x // 8, y // 8)
            if key not in blocks:
                blocks[key] = [rng.randrange(256) for _ in range(3)]
            pixel = blocks[key]
            if rng.random() < 0.05:
                pixel = [rng.randrange(256) for _ in range(3)]
            row.extend(pixel)
        rows.append(row)
    write_png(out, width, height, rows)


def trunc_div16(n):
    q = abs(n) // 16
    return q if n >= 0 else -q


WEIGHTS = [14, 10, 8, 6, 5, 5, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2]


def weight_of(radius):
    if radius < 1:
        return 16
    if radius > len(WEIGHTS):
        return 1
    return WEIGHTS[radius - 1]


def filter_line(values, weight=WEIGHT):
    """One pass in the direction of the list: the first value seeds the accumulator."""
    acc = values[0] * 16
    out = [values[0]]
    for p in values[1:]:
        acc += trunc_div16((p * 16 - acc) * weight)
        out.append(acc >> 4)
    return out


def blur(width, height, image, sx, sy):
    x0, y0 = int(sx), int(sy)  # truncation toward zero
    x1, y1 = min(x0 + SQUARE, width), min(y0 + SQUARE, height)
    x0, y0 = max(x0, 0), max(y0, 0)
    if x0 >= x1 or y0 >= y1:
        return
    for ch in range(3):
        def index(x, y):
            return (y * width + x) * 3 + ch

        def line(points):
            values = filter_line([image[index(x, y)] for x, y in points])
            for (x, y), v in zip(points, values):
                image[index(x, y)] = v

        for x in range(x0, x1):  # down each column
            line([(x, y) for y in range(y0, y1)])
        for y in range(y0, y1):  # right along each row
            line([(x, y) for x in range(x0, x1)])
        for x in range(x0, x1):  # up each column
            line([(x, y) for y in range(y1 - 1, y0 - 1, -1)])
        for y in range(y0, y1):  # left along each row
            line([(x, y) for x in range(x1 - 1, x0 - 1, -1)])


def raw_blur(width, height, image, rect, weight, channels):
    rx, ry, rw, rh = rect
    x0, y0 = max(rx, 0), max(ry, 0)
    x1, y1 = min(rx + rw, width), min(ry + rh, height)
    if x0 >= x1 or y0 >= y1:
        return
    for ch in channels:
        def line(points):
            values = filter_line([image[(y * width + x) * 4 + ch] for x, y in points], weight)
            for (x, y), v in zip(points, values):
                image[(y * width + x) * 4 + ch] = v

        for x in range(x0, x1):
            line([(x, y) for y in range(y0, y1)])
        for y in range(y0, y1):
            line([(x, y) for x in range(x0, x1)])
        for x in range(x0, x1):
            line([(x, y) for y in range(y1 - 1, y0 - 1, -1)])
        for y in range(y0, y1):
            line([(x, y) for x in range(x1 - 1, x0 - 1, -1)])


def main(argv):
    if argv[1] == "pattern":
        pattern(argv[2], int(argv[3]), int(argv[4]), int(argv[5]))
        return 0
    if argv[1] == "blur":
        width, height, image = read_png(argv[2])
        for position in argv[4:]:
            sx, sy = (float(v) for v in position.split(","))
            blur(width, height, image, sx, sy)
        with open(argv[3], "wb") as f:
            f.write(image)
        return 0
    if argv[1] == "rawblur":
        image = bytearray(open(argv[2], "rb").read())
        width, height = int(argv[4]), int(argv[5])
        assert len(image) == width * height * 4
        rect = [int(v) for v in argv[6].split(",")]
        raw_blur(width, height, image, rect, weight_of(int(argv[7])), [int(c) for c in argv[8]])
        with open(argv[3], "wb") as f:
            f.write(image)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
