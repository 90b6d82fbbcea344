#!/usr/bin/env python3
"""Draws the program's icon, a 32 x 32 picture in the 16 standard colours: a line chart
rising over a grid on black, in a bevelled frame. Writes the same pixels as a 4-bit palette
PNG (installed for the desktop) and as an XPM, which the program compiles in for its window
icon (Qt reads an XPM array directly, where a PNG file goes through its search of the image
plugins). For launchers, which show icons larger and smaller, the same picture as shapes: an
SVG (icons/lumetra.svg) and, drawn from those shapes with smoothed edges, PNGs of 16, 48, 64,
128 and 256 pixels (icons/lumetra-<size>.png). The Windows icon (lumetra.ico, the program's
resource) holds the 32-pixel picture first, in 16 colours, then the shapes drawn at 16, 24 and
48 pixels in full colour and at 256 as a PNG, as Explorer, the taskbar and the Start menu ask
for them:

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


def ico_entry(width, height, colours, bits, image):
    """A directory entry: 0 stands for 256 pixels."""
    return struct.pack("<BBBBHHI", width % 256, height % 256, colours, 0, 1, bits, len(image))


def ico_bitmap_16(px):
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    xor = b"".join(reversed(packed_rows(px)))       # bottom row first
    mask = bytes(SIZE * 4)                           # 1 bit a pixel, all opaque
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, len(xor) + len(mask),
                       0, 0, 16, 0)
    return info + colours + xor + mask


def ico_bitmap_rgb(size, rows):
    """32 bits a pixel, blue, green, red, alpha, bottom row first, with its (empty) mask."""
    xor = b"".join(bytes(c for x in range(size) for c in (row[3 * x + 2], row[3 * x + 1],
                                                            row[3 * x], 255))
                   for row in reversed(rows))
    mask = bytes(((size + 31) // 32 * 4) * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(xor) + len(mask),
                       0, 0, 0, 0)
    return info + xor + mask


ICO_SIZES = (16, 24, 48, 256)


def ico(px):
    first = ico_bitmap_16(px)
    images = [(ico_entry(SIZE, SIZE, 16, 4, first), first)]
    for size in ICO_SIZES:
        rows = launcher_rows(size)
        image = rgb_png(size, rows) if size == 256 else ico_bitmap_rgb(size, rows)
        images.append((ico_entry(size, size, 0, 32, image), image))
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    body = b""
    for entry, image in images:
        directory += entry + struct.pack("<I", offset + len(body))
        body += image
    return directory + body


def xpm(px):
    """One character a pixel: the palette index as a hex digit."""
    keys = "0123456789abcdef"
    lines = [f"{SIZE} {SIZE} {len(PALETTE)} 1"]
    lines += [f"{keys[i]} c #{r:02X}{g:02X}{b:02X}" for i, (r, g, b) in enumerate(PALETTE)]
    lines += ["".join(keys[c] for c in row) for row in px]
    body = ",\n".join(f'"{line}"' for line in lines)
    return ("/* XPM */\n/* Made by tools/make_icon.py; the same pixels as lumetra.png. */\n"
            f"static const char* const lumetra_xpm[] = {{\n{body}}};\n")


# --- The picture as shapes, in the 32-unit square of the pixels above ---

LAUNCHER_SIZES = (16, 48, 64, 128, 256)


def shapes():
    """Rectangles (x, y, width, height, colour) and strokes (points, width, colour), in the
    order they are painted."""
    rects = [(0, 0, SIZE, SIZE, BLACK),
             (0, 0, SIZE, 1, WHITE), (0, 0, 1, SIZE, WHITE),
             (1, 1, SIZE - 2, 1, SILVER), (1, 1, 1, SIZE - 2, SILVER),
             (0, SIZE - 1, SIZE, 1, GREY), (SIZE - 1, 0, 1, SIZE, GREY),
             (1, SIZE - 2, SIZE - 2, 1, GREY), (SIZE - 2, 1, 1, SIZE - 2, GREY)]
    for g in (10, 16, 22):
        rects += [(g, t, 1, 1, GREY) for t in range(6, 27, 2)]
    for g in (8, 14, 20):
        rects += [(t, g, 1, 1, GREY) for t in range(6, 29, 2)]
    rects += [(3, 27, 26, 1, SILVER), (4, 3, 1, 26, SILVER)]
    centre = [(x + 0.5, y + 0.5) for x, y in LINE]
    strokes = [([(x, y + 1) for x, y in centre], 1.2, GREEN), (centre, 1.2, LIME)]
    return rects, strokes


def hex_colour(index):
    return "#%02X%02X%02X" % PALETTE[index]


def svg():
    rects, strokes = shapes()
    body = [f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{hex_colour(c)}"/>'
            for x, y, w, h, c in rects]
    for points, width, c in strokes:
        path = " ".join(f"{x:g},{y:g}" for x, y in points)
        body.append(f'<polyline points="{path}" fill="none" stroke="{hex_colour(c)}" '
                    f'stroke-width="{width:g}" stroke-linecap="round" '
                    f'stroke-linejoin="round"/>')
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!-- Made by tools/make_icon.py: the picture of lumetra.png as shapes. -->\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
            f'viewBox="0 0 {SIZE} {SIZE}">\n' + "\n".join(body) + "\n</svg>\n")


def near_segment(px, py, a, b, half):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    ex, ey = px - ax - t * dx, py - ay - t * dy
    return ex * ex + ey * ey <= half * half


def colour_at(u, v, rects, strokes):
    colour = BLACK
    for x, y, w, h, c in rects:
        if x <= u < x + w and y <= v < y + h:
            colour = c
    for points, width, c in strokes:
        if any(near_segment(u, v, a, b, width / 2) for a, b in zip(points, points[1:])):
            colour = c
    return colour


def rgb_png(size, rows):
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def launcher_rows(size):
    """The shapes at size pixels, each pixel the mean of 4 x 4 samples: rows of red, green,
    blue."""
    rects, strokes = shapes()
    samples = 4
    scale = SIZE / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = PALETTE[colour_at((px + (sx + 0.5) / samples) * scale,
                                          (py + (sy + 0.5) / samples) * scale, rects, strokes)]
                    for i in range(3):
                        total[i] += c[i]
            row += [round(t / samples ** 2) for t in total]
        rows.append(row)
    return rows


def launcher_png(size):
    return rgb_png(size, launcher_rows(size))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    icons = os.path.join(folder, "icons")
    os.makedirs(icons, exist_ok=True)
    with open(os.path.join(icons, "lumetra.svg"), "w") as f:
        f.write(svg())
    for size in LAUNCHER_SIZES:
        with open(os.path.join(icons, f"lumetra-{size}.png"), "wb") as f:
            f.write(launcher_png(size))
    px = draw()
    with open(os.path.join(folder, "lumetra.png"), "wb") as f:
        f.write(png(px))
    with open(os.path.join(folder, "lumetra.ico"), "wb") as f:
        f.write(ico(px))
    with open(os.path.join(folder, "lumetra.xpm"), "w") as f:
        f.write(xpm(px))


if __name__ == "__main__":
    main()
