#!/usr/bin/env python3
"""Draws the program's icon, a 32 x 32 picture in the 16 standard colours: a line chart
rising over a grid on black, in a bevelled frame. Writes the same pixels three times: as a
4-bit palette PNG (installed for the desktop), as a 4-bit Windows icon (for the program's
resource on Windows) and as an XPM, which the program compiles in for its window icon (Qt
reads an XPM array directly, where a PNG file goes through its search of the image plugins):

    tools/make_icon.py app/resources

The files are kept in the repository; run this again only to change the picture.
"""

import os
import struct
import sys
import zlib

SIZE = 32

# The 16 colours, in the order of the Windows 16-colour palette.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, GREEN, GREY, SILVER, LIME, WHITE = 0, 2, 8, 7, 10, 15

# The readings the line passes through, as (x, y) in the picture.
LINE = [(5, 23), (9, 17), (13, 20), (17, 11), (21, 15), (25, 7), (28, 9)]


def draw():
    px = [[BLACK] * SIZE for _ in range(SIZE)]
    # A raised frame: light above and left, dark below and right.
    for i in range(SIZE):
        px[0][i] = px[i][0] = WHITE
        px[SIZE - 1][i] = px[i][SIZE - 1] = GREY
        px[1][i] = px[i][1] = SILVER
        px[SIZE - 2][i] = px[i][SIZE - 2] = GREY
    px[0][SIZE - 1] = px[SIZE - 1][0] = GREY
    # A dotted grid every six pixels, and the two axes.
    for g in (10, 16, 22):
        for t in range(6, 27, 2):
            px[t][g] = GREY
    for g in (8, 14, 20):
        for t in range(6, 29, 2):
            px[g][t] = GREY
    for t in range(3, 29):
        px[27][t] = SILVER
        px[t][4] = SILVER
    # The line, two pixels thick: a bright top over a darker shade.
    for (x0, y0), (x1, y1) in zip(LINE, LINE[1:]):
        steps = max(abs(x1 - x0), abs(y1 - y0))
        for s in range(steps + 1):
            x = x0 + round((x1 - x0) * s / steps)
            y = y0 + round((y1 - y0) * s / steps)
            px[y + 1][x] = GREEN
        for s in range(steps + 1):
            x = x0 + round((x1 - x0) * s / steps)
            y = y0 + round((y1 - y0) * s / steps)
            px[y][x] = LIME
    return px


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(
        ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def packed_rows(px):
    """Two pixels a byte, the first in the high half."""
    return [bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2)) for row in px]


def png(px):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 4, 3, 0, 0, 0)
    plte = b"".join(bytes(c) for c in PALETTE)
    raw = b"".join(b"\0" + row for row in packed_rows(px))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", plte) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(px):
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    xor = b"".join(reversed(packed_rows(px)))       # bottom row first
    mask = bytes(SIZE * 4)                           # 1 bit a pixel, all opaque
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, len(xor) + len(mask),
                       0, 0, 16, 0)
    image = info + colours + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def xpm(px):
    """One character a pixel: the palette index as a hex digit."""
    keys = "0123456789abcdef"
    lines = [f"{SIZE} {SIZE} {len(PALETTE)} 1"]
    lines += [f"{keys[i]} c #{r:02X}{g:02X}{b:02X}" for i, (r, g, b) in enumerate(PALETTE)]
    lines += ["".join(keys[c] for c in row) for row in px]
    body = ",\n".join(f'"{line}"' for line in lines)
    return ("/* XPM */\n/* Made by tools/make_icon.py; the same pixels as lumetra.png. */\n"
            f"static const char* const lumetra_xpm[] = {{\n{body}}};\n")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    px = draw()
    with open(os.path.join(folder, "lumetra.png"), "wb") as f:
        f.write(png(px))
    with open(os.path.join(folder, "lumetra.ico"), "wb") as f:
        f.write(ico(px))
    with open(os.path.join(folder, "lumetra.xpm"), "w") as f:
        f.write(xpm(px))


if __name__ == "__main__":
    main()
