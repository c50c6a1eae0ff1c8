#!/usr/bin/env python3
"""tools/bmp2png.py on small pictures: the PNG it writes is read back chunk
by chunk, and what it refuses leaves no file.

usage: bmp2png_test.py PATH/TO/bmp2png.py
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

CONVERTER = None

# 16 colours, each (red, green, blue); a BMP stores them as blue, green, red, 0.
PALETTE = [(16 * i, 255 - 16 * i, i) for i in range(16)]


def bmp(width, height, bits, pixels, palette=PALETTE):
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(table)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + table + pixels


def chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    at = 8
    found = []
    while at < len(data):
        length, = struct.unpack_from(">I", data, at)
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack_from(">I", data, at + 8 + length)
        assert crc == zlib.crc32(kind + body), f"bad CRC on {kind}"
        found.append((kind, body))
        at += 12 + length
    return found


class Bmp2Png(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def convert(self, picture):
        source = os.path.join(self.directory.name, "in.bmp")
        target = os.path.join(self.directory.name, "out.png")
        with open(source, "wb") as f:
            f.write(picture)
        run = subprocess.run([sys.executable, CONVERTER, source, target], capture_output=True, text=True)
        return run, target

    def test_four_bits_bottom_up_with_padded_rows(self):
        # 5 x 2; top row 1 2 3 4 5, bottom row 15 0 14 0 9. Rows are stored
        # bottom first, two pixels a byte (the left one high), padded to 4 bytes.
        pixels = bytes.fromhex("F0E09000" "12345000")
        run, target = self.convert(bmp(5, 2, 4, pixels))
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(target, "rb") as f:
            found = chunks(f.read())
        self.assertEqual([kind for kind, _ in found], [b"IHDR", b"PLTE", b"IDAT", b"IEND"])
        self.assertEqual(struct.unpack(">IIBBBBB", found[0][1]), (5, 2, 8, 3, 0, 0, 0))
        self.assertEqual(found[1][1], b"".join(bytes(c) for c in PALETTE))
        # Filter 0 on each row, then one colour index a pixel, top row first.
        self.assertEqual(zlib.decompress(found[2][1]), bytes([0, 1, 2, 3, 4, 5, 0, 15, 0, 14, 0, 9]))

    def test_what_it_cannot_read_leaves_no_picture(self):
        cases = {
            "not a BMP": b"GIF89a" + bytes(100),
            "24 bits a pixel": bmp(2, 1, 24, bytes(8), palette=[]),
            "pixels cut short": bmp(5, 2, 4, bytes(4)),
            "a colour beyond the table": bmp(2, 1, 4, bytes.fromhex("23000000"), palette=PALETTE[:3]),
        }
        for name, picture in cases.items():
            with self.subTest(name):
                run, target = self.convert(picture)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn("bmp2png:", run.stderr)
                self.assertEqual(sorted(os.listdir(self.directory.name)), ["in.bmp"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    CONVERTER = sys.argv.pop(1)
    unittest.main()
