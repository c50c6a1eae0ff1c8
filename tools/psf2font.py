#!/usr/bin/env python3
"""Builds the chart font (src/raster/font_data.cpp) from a PSF console font.

Reads a PSF version 1 or 2 file (gzip-compressed or plain) of 8 x 16 glyphs
with a Unicode table, picks for each of the 256 code page 437 characters the
glyph the face gives its Unicode code point, and writes the table as C++.
Block elements and shades the face lacks are drawn here; any other missing
character gets the glyph of "?".

    tools/psf2font.py /usr/share/consolefonts/Uni2-VGA16.psf.gz \
        > src/raster/font_data.cpp
"""

import gzip
import os
import struct
import sys

WIDTH, HEIGHT = 8, 16

# Code page 437 as the display shows it: 0x01-0x1F and 0x7F are symbols, not
# control characters; 0x00 is blank.
CONTROL_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def code_page_437():
    chars = [None] * 256
    for i, ch in enumerate(CONTROL_GLYPHS, start=1):
        chars[i] = ord(ch)
    for i in range(0x20, 0x7F):
        chars[i] = i
    chars[0x7F] = ord("⌂")
    upper = bytes(range(0x80, 0x100)).decode("cp437")
    for i, ch in enumerate(upper, start=0x80):
        chars[i] = ord(ch)
    return chars


# Look-alike code points a face may carry instead of the standard one.
ALTERNATES = {
    0x00DF: [0x03B2],          # ß / Greek beta
    0x00B5: [0x03BC],          # micro sign / Greek mu
    0x03A9: [0x2126],          # Omega / ohm sign
    0x03B5: [0x2208],          # epsilon / element of
    0x2219: [0x00B7, 0x2022],  # bullet operator / middle dot
    0x03C6: [0x0278],          # phi
    0x00A0: [0x0020],          # no-break space
}


def read_psf(data):
    """Returns (glyphs, unicode map code point -> glyph index)."""
    if data[:2] == b"\x36\x04":
        mode, charsize = data[2], data[3]
        count = 512 if mode & 0x01 else 256
        has_table = bool(mode & 0x06)
        header, width, height = 4, 8, charsize
    elif data[:4] == b"\x72\xb5\x4a\x86":
        (_, header, flags, count, charsize, height, width) = struct.unpack_from("<7I", data, 4)
        has_table = bool(flags & 0x01)
    else:
        sys.exit("psf2font: not a PSF font")
    if width != WIDTH or height != HEIGHT:
        sys.exit("psf2font: the face is %dx%d, not 8x16" % (width, height))
    glyphs = [data[header + i * charsize: header + (i + 1) * charsize] for i in range(count)]
    table = {}
    if has_table:
        pos = header + count * charsize
        if data[:2] == b"\x36\x04":
            for index in range(count):
                in_sequence = False
                while True:
                    (value,) = struct.unpack_from("<H", data, pos)
                    pos += 2
                    if value == 0xFFFF:
                        break
                    if value == 0xFFFE:
                        in_sequence = True  # combining sequences are not single characters
                    elif not in_sequence:
                        table.setdefault(value, index)
        else:
            for index in range(count):
                end = data.index(b"\xff", pos)
                entry = data[pos:end]
                pos = end + 1
                singles = entry.split(b"\xfe")[0]
                for ch in singles.decode("utf-8"):
                    table.setdefault(ord(ch), index)
    else:
        table = {i: i for i in range(count)}
    return [bytes(g[:HEIGHT]) for g in glyphs], table


def rows(fn):
    """A glyph from a predicate on (x, y)."""
    out = []
    for y in range(HEIGHT):
        byte = 0
        for x in range(WIDTH):
            if fn(x, y):
                byte |= 0x80 >> x
        out.append(byte)
    return bytes(out)


# Drawn when the face lacks them: simple enough to be exact.
DRAWN = {
    0x2588: rows(lambda x, y: True),                     # █ full block
    0x2584: rows(lambda x, y: y >= HEIGHT // 2),         # ▄ lower half
    0x2580: rows(lambda x, y: y < HEIGHT // 2),          # ▀ upper half
    0x258C: rows(lambda x, y: x < WIDTH // 2),           # ▌ left half
    0x2590: rows(lambda x, y: x >= WIDTH // 2),          # ▐ right half
    0x2591: rows(lambda x, y: x % 4 == 0 and y % 2 == 0 or x % 4 == 2 and y % 2 == 1),  # ░ light shade
    0x2592: rows(lambda x, y: (x + y) % 2 == 0),         # ▒ medium shade
    0x2593: rows(lambda x, y: not (x % 4 == 0 and y % 2 == 0 or x % 4 == 2 and y % 2 == 1)),  # ▓ dark shade
    0x25AC: rows(lambda x, y: 10 <= y <= 13),            # ▬ black rectangle
    0x25A0: rows(lambda x, y: 2 <= x <= 5 and 6 <= y <= 11),  # ■ black square
}


def build(path):
    raw = open(path, "rb").read()
    if raw[:2] == b"\x1f\x8b":
        raw = gzip.decompress(raw)
    glyphs, table = read_psf(raw)
    question = glyphs[table[ord("?")]]
    font, missing, drawn = [], [], []
    for code, point in enumerate(code_page_437()):
        if code == 0:
            font.append(bytes(HEIGHT))
            continue
        for candidate in [point] + ALTERNATES.get(point, []):
            if candidate in table:
                font.append(glyphs[table[candidate]])
                break
        else:
            if point in DRAWN:
                font.append(DRAWN[point])
                drawn.append(code)
            else:
                font.append(question)
                missing.append(code)
    return font, drawn, missing


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: psf2font.py FONT.psf[.gz] > font_data.cpp")
    path = sys.argv[1]
    font, drawn, missing = build(path)
    face = os.path.basename(path)
    out = sys.stdout
    out.write("// Generated by tools/psf2font.py from the console font %s\n" % face)
    out.write("// (Debian console-setup-linux); do not edit. Licence: FONT-LICENSE.\n")
    out.write("// Drawn by the converter: %s.\n" % (", ".join("0x%02X" % c for c in drawn) or "none"))
    out.write("// Shown as \"?\" (not in the face): %s.\n" % (", ".join("0x%02X" % c for c in missing) or "none"))
    out.write("#include <cstdint>\n\n#include \"raster/font.h\"\n\nnamespace torvane {\n\n")
    out.write("const uint8_t kFont8x16[256][16] = {\n")
    for code, glyph in enumerate(font):
        out.write("    {%s},  // 0x%02X\n" % (", ".join("0x%02X" % b for b in glyph), code))
    out.write("};\n\n}  // namespace torvane\n")
    if missing:
        print("psf2font: shown as '?': " + " ".join("%02X" % c for c in missing), file=sys.stderr)


if __name__ == "__main__":
    main()
