#!/usr/bin/env python3
"""Draws the page's icons from the plot: its axes, the curve and the five
points, the part of the screen they lie in, each drawn thicker so that it
still shows at the size of a phone's home screen; the marks and the numbers,
which would not read there, are left out.

    icons.py SITE PLOT_PIXELS

PLOT_PIXELS lists the plot's pixels that are not black, "column row colour"
a line, as the program draws them; the icons are SITE/icon-192.png and
SITE/icon-512.png.
"""

import struct
import sys
import zlib
from pathlib import Path

PALETTE = {9: (85, 85, 255), 14: (255, 255, 85), 15: (255, 255, 255)}
# Drawn last, so on top: the points over the curve over the axes and labels.
ORDER = {15: 0, 9: 1, 14: 2}
# The square of the screen the icon shows, and the radius each colour's
# pixels are drawn with.
LEFT, TOP, SIDE = 80, 60, 360
RADIUS = {15: 2, 9: 3, 14: 6}
# Where the axes are: of the white pixels, only theirs are drawn.
AXIS_COLUMN, AXIS_ROW = 100, 400


def plot_pixels(path):
    pixels = {}
    for line in Path(path).read_text().splitlines():
        if line and not line.startswith('#'):
            column, row, colour = map(int, line.split())
            pixels[(column, row)] = colour
    return pixels


def disc(radius):
    return [(dx, dy) for dx in range(-radius, radius + 1) for dy in range(-radius, radius + 1)
            if dx * dx + dy * dy <= radius * radius]


def thickened(pixels):
    result = {}
    for (column, row), colour in sorted(pixels.items(), key=lambda item: ORDER.get(item[1], 0)):
        if colour not in PALETTE or (colour == 15 and column != AXIS_COLUMN and row != AXIS_ROW):
            continue
        for dx, dy in disc(RADIUS[colour]):
            result[(column + dx, row + dy)] = colour
    return result


def png(size, pixels):
    rows = []
    for y in range(size):
        row = bytearray(b'\0')
        for x in range(size):
            source = (LEFT + x * SIDE // size, TOP + y * SIDE // size)
            row += bytes(PALETTE.get(pixels.get(source), (0, 0, 0)))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b''))


def main(site, plot):
    pixels = thickened(plot_pixels(plot))
    for size in (192, 512):
        (Path(site) / f'icon-{size}.png').write_bytes(png(size, pixels))


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
