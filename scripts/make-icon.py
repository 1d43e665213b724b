#!/usr/bin/env python3
"""Draws gridview's icon, a small glyph sheet, and writes it as a Windows
icon file with 16, 32 and 48 pixel images:

    scripts/make-icon.py OUTPUT.ico

The sheet is drawn once at 16 x 16, pixel by pixel: three columns and two
rows of magenta cells, as every glyph sheet has, each holding a white glyph
of a 3 x 5 pixel font, between dark grid lines. The 32 and 48 pixel images
are that drawing with each pixel made a 2 x 2 or 3 x 3 block, so the icon
stays as sharp as the pages gridview shows.
"""
import struct
import sys

GRID = (0x20, 0x20, 0x28)
CELL = (0xFF, 0x00, 0xFF)
INK = (0xFF, 0xFF, 0xFF)

# 3 x 5 glyphs, rows top to bottom.
GLYPHS = {
    "A": [".#.", "#.#", "###", "#.#", "#.#"],
    "B": ["##.", "#.#", "##.", "#.#", "##."],
    "C": [".##", "#..", "#..", "#..", ".##"],
    "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["##.", "..#", ".#.", "#..", "###"],
    "3": ["##.", "..#", ".#.", "..#", "##."],
}
SHEET = ["ABC", "123"]

# Grid lines at these columns and rows; the cells lie between them.
COLUMN_LINES = [0, 5, 10, 15]
ROW_LINES = [0, 7, 15]


def draw():
    """The 16 x 16 picture, rows top to bottom, as (r, g, b)."""
    size = 16
    pixels = [[CELL] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            if x in COLUMN_LINES or y in ROW_LINES:
                pixels[y][x] = GRID
    for row, text in enumerate(SHEET):
        top = ROW_LINES[row] + 1
        height = ROW_LINES[row + 1] - top
        for column, character in enumerate(text):
            left = COLUMN_LINES[column] + 1
            width = COLUMN_LINES[column + 1] - left
            glyph = GLYPHS[character]
            # Centred, any odd pixel to the right and below.
            glyph_left = left + (width - 3) // 2
            glyph_top = top + (height - 5) // 2
            for gy, line in enumerate(glyph):
                for gx, mark in enumerate(line):
                    if mark == "#":
                        pixels[glyph_top + gy][glyph_left + gx] = INK
    return pixels


def scaled(pixels, factor):
    return [[pixel for pixel in row for _ in range(factor)] for row in pixels for _ in range(factor)]


def icon_image(pixels):
    """One image of an icon file: a BITMAPINFOHEADER of twice the height,
    the pixels bottom-up as 32-bit BGRA, then the AND mask (all opaque)."""
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, 0xFF)) for row in reversed(pixels) for (r, g, b) in row)
    mask_stride = (size + 31) // 32 * 4
    return header + colour + bytes(mask_stride * size)


def icon_file(images):
    entries = b""
    data = b""
    offset = 6 + 16 * len(images)
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return struct.pack("<HHH", 0, 1, len(images)) + entries + data


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-icon.py OUTPUT.ico")
    picture = draw()
    images = [(16 * factor, icon_image(scaled(picture, factor))) for factor in (1, 2, 3)]
    with open(sys.argv[1], "wb") as output:
        output.write(icon_file(images))


if __name__ == "__main__":
    main()
