#!/usr/bin/env python3
"""Checks the committed image files with tools of their own (struct, zlib), not with Qt:
every file is a well-formed 8-bit RGBA PNG of the size its name gives, resources.qrc lists
exactly the files of images/Resources under their own names, and the drawing script makes
the very same bytes again.

    check_image_files.py <source folder>
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else ".")
IMAGES = os.path.join(SOURCE, "images", "Resources")
QRC = os.path.join(SOURCE, "src", "screenshot", "widgets", "resources.qrc")
SCRIPT = os.path.join(SOURCE, "tools", "images", "make_images.py")


def read_png(path):
    """(width, height, colour type, bit depth, raw scan lines) of a PNG file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    pos, header, idat, chunks = 8, None, b"", []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in chunk %r" % kind)
        chunks.append(kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if chunks[0] != b"IHDR" or chunks[-1] != b"IEND":
        raise ValueError("chunks out of order: %r" % chunks)
    width, height, depth, colour, _, _, interlace = header
    if interlace != 0:
        raise ValueError("interlaced")
    return width, height, colour, depth, zlib.decompress(idat)


def image_names():
    return sorted(n for n in os.listdir(IMAGES) if n.endswith(".png"))


class ImageFiles(unittest.TestCase):
    def test_every_file_is_rgba_png_of_the_size_its_name_gives(self):
        names = image_names()
        self.assertGreaterEqual(len(names), 19)
        for name in names:
            with self.subTest(name=name):
                width, height, colour, depth, raw = read_png(os.path.join(IMAGES, name))
                self.assertEqual((colour, depth), (6, 8))
                self.assertEqual(len(raw), height * (1 + 4 * width))
                # Every scan line starts with a valid filter type.
                self.assertTrue(all(raw[y * (1 + 4 * width)] <= 4 for y in range(height)))
                sized = re.search(r"_(\d+)x(\d+)\.png$", name)
                if sized:
                    self.assertEqual((width, height), (int(sized.group(1)), int(sized.group(2))))

    def test_resource_file_lists_exactly_the_images(self):
        root = ElementTree.parse(QRC).getroot()
        listed = {}
        for resource in root.iter("qresource"):
            self.assertEqual(resource.get("prefix"), "/images/Resources")
            for entry in resource.iter("file"):
                listed[entry.get("alias")] = entry.text
        self.assertEqual(sorted(listed), image_names())
        for alias, path in listed.items():
            self.assertEqual(path, "../../../images/Resources/" + alias)

    def test_drawing_script_makes_the_committed_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([sys.executable, SCRIPT, folder], check=True, stdout=subprocess.DEVNULL)
            self.assertEqual(sorted(os.listdir(folder)), image_names())
            for name in image_names():
                with self.subTest(name=name):
                    with open(os.path.join(folder, name), "rb") as made, \
                            open(os.path.join(IMAGES, name), "rb") as committed:
                        self.assertEqual(made.read(), committed.read())


if __name__ == "__main__":
    unittest.main()
