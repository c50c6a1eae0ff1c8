#!/usr/bin/env python3
"""Converts a palette BMP (1, 4 or 8 bits a pixel, uncompressed, as
Torvane saves its chart) to a PNG with the same palette, 8 bits a pixel.
Python's standard library only, so that the demo's PNG needs no image tool.

usage: bmp2png.py PICTURE.bmp PICTURE.png
"""
import os
import struct
import sys
import zlib


class NotABitmap(Exception):
    pass


def read_bmp(data):
    """Returns (width, height, palette as (r, g, b) tuples, rows of indices, top row first)."""
    if len(data) < 54 or data[:2] != b"BM":
        raise NotABitmap("not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    colours_used = struct.unpack_from("<I", data, 46)[0]
    if header_size < 40 or planes != 1:
        raise NotABitmap("an unknown BMP header")
    if bits not in (1, 4, 8) or compression != 0:
        raise NotABitmap(f"{bits} bits a pixel, compression {compression}: only uncompressed 1, 4 or 8 bits")
    if width <= 0 or height == 0:
        raise NotABitmap(f"a picture of {width} x {height}")
    colours = colours_used or 1 << bits
    palette_at = 14 + header_size
    if colours > 1 << bits or palette_at + 4 * colours > offset:
        raise NotABitmap("a colour table that does not fit")
    palette = [(data[at + 2], data[at + 1], data[at])  # stored as blue, green, red, 0
               for at in range(palette_at, palette_at + 4 * colours, 4)]
    stride = (width * bits + 31) // 32 * 4
    rows_high = abs(height)
    if offset + stride * rows_high > len(data):
        raise NotABitmap("the pixels end before the picture does")
    per_byte = 8 // bits
    mask = (1 << bits) - 1
    rows = []
    for r in range(rows_high):
        packed = data[offset + r * stride: offset + (r + 1) * stride]
        row = bytearray(width)
        for x in range(width):
            shift = 8 - bits * (x % per_byte + 1)
            index = packed[x // per_byte] >> shift & mask
            if index >= colours:
                raise NotABitmap(f"a pixel of colour {index} beyond the {colours} of the table")
            row[x] = index
        rows.append(bytes(row))
    if height > 0:  # bottom row first
        rows.reverse()
    return width, rows_high, palette, rows


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, palette, rows):
    header = struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)  # 8 bits, palette
    plte = b"".join(bytes(colour) for colour in palette)
    pixels = zlib.compress(b"".join(b"\0" + row for row in rows), 9)  # filter 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", plte) +
            chunk(b"IDAT", pixels) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    source, target = sys.argv[1], sys.argv[2]
    try:
        with open(source, "rb") as f:
            picture = read_bmp(f.read())
    except OSError as error:
        sys.exit(f"bmp2png: cannot read {source}: {error.strerror}")
    except NotABitmap as error:
        sys.exit(f"bmp2png: {source}: {error}")
    # Written beside the target and renamed, so that a failed write leaves no half picture.
    partial = target + ".part"
    try:
        with open(partial, "wb") as f:
            f.write(png(*picture))
        os.replace(partial, target)
    except OSError as error:
        try:
            os.unlink(partial)
        except OSError:
            pass
        sys.exit(f"bmp2png: cannot write {target}: {error.strerror}")


if __name__ == "__main__":
    main()
