#!/usr/bin/env python3
"""Decodes an 8-bit RGB or RGBA PNG with the standard library alone (struct, zlib), so that
the program's PNG writer is checked by code of its own: the signature, every chunk's CRC,
the chunk order, one complete zlib stream (zlib checks its Adler-32) and the five row
filters.

  png_decode.py IN.png OUT.rgba
      writes the pixels as raw 8-bit RGBA rows (alpha 255 for RGB) and prints one line
      per chunk: its type, and for IHDR and pHYs their fields.
"""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, bpp):
    """The rows of an 8-bit image, `bpp` bytes a pixel, from its inflated IDAT bytes (each
    row a filter type byte and the filtered row), undone one after the other into one
    bytearray. ValueError names a filter type the format does not have."""
    stride = width * bpp
    out, previous = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        if kind > 4:
            raise ValueError("filter type %d in row %d" % (kind, y))
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 0:
            # An unfiltered row is the row itself.
            out += line
            previous = line
            continue
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xFF
        previous = line
        out += line
    return out


def main(source, target):
    data = open(source, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("no PNG signature")
    pos, kinds, idat, header = 8, [], [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            sys.exit("chunk %r runs past the end" % kind)
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            sys.exit("bad CRC in chunk %r" % kind)
        kinds.append(kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
            print("IHDR %d %d %d %d %d %d %d" % header)
        elif kind == b"pHYs":
            print("pHYs %d %d %d" % struct.unpack(">IIB", body))
        elif kind == b"IDAT":
            if kinds[-2] != b"IDAT" and idat:
                sys.exit("IDAT chunks not consecutive")
            idat.append(body)
            print("IDAT")
        else:
            print(kind.decode("latin-1"))
        pos += 12 + length
    if not kinds or kinds[0] != b"IHDR" or kinds[-1] != b"IEND" or kinds.count(b"IEND") != 1:
        sys.exit("chunks out of order: %r" % kinds)
    width, height, depth, colour, method, filtering, interlace = header
    if depth != 8 or colour not in (2, 6) or method or filtering or interlace:
        sys.exit("unexpected header %r" % (header,))
    inflater = zlib.decompressobj()
    raw = inflater.decompress(b"".join(idat))
    if not inflater.eof or inflater.unused_data:
        sys.exit("the zlib stream is incomplete or followed by other bytes")
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    if len(raw) != height * (stride + 1):
        sys.exit("%d bytes of rows for %dx%d" % (len(raw), width, height))
    try:
        rows = unfilter(raw, width, height, bpp)
    except ValueError as error:
        sys.exit(str(error))
    if bpp == 4:
        out = rows
    else:
        out = bytearray()
        for x in range(width * height):
            out += rows[x * 3:x * 3 + 3] + b"\xff"
    open(target, "wb").write(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
