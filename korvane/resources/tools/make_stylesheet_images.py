#!/usr/bin/env python3
"""Writes the style sheet's images (SVG icons in a black and a white variant,
the dock float-button PNG) and the application icon. Run from anywhere;
the files land beside this script's parent folder."""
import os
import struct

from pngfile import png_bytes

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INK = {"b": "#101010", "w": "#f0f0f0"}

SVG = {
    "arrow-up": ('viewBox="0 0 24 24" width="24" height="24"',
                 '<polyline points="3,15.5 12,6.5 21,15.5" fill="none" stroke="{c}" stroke-width="2"/>'),
    "arrow-down": ('viewBox="0 0 24 24" width="24" height="24"',
                   '<polyline points="21,8.5 12,17.5 3,8.5" fill="none" stroke="{c}" stroke-width="2"/>'),
    "arrow-left": ('viewBox="0 0 24 24" width="24" height="24"',
                   '<polyline points="15.5,21 6.5,12 15.5,3" fill="none" stroke="{c}" stroke-width="2"/>'),
    "arrow-right": ('viewBox="0 0 24 24" width="24" height="24"',
                    '<polyline points="8.5,3 17.5,12 8.5,21" fill="none" stroke="{c}" stroke-width="2"/>'),
    "checkmark-32": ('viewBox="0 0 32 32" width="32" height="32"',
                     '<path d="M 28.28125 6.28125 L 11 23.5625 L 3.71875 16.28125 L 2.28125 17.71875 '
                     'L 10.28125 25.71875 L 11 26.40625 L 11.71875 25.71875 L 29.71875 7.71875 z" '
                     'fill="{c}" stroke="{c}" stroke-width="2"/>'),
    "circle": ('viewBox="0 0 32 32" width="32" height="32"',
               '<circle cx="16" cy="16" r="11" fill="{c}" stroke="{c}" stroke-width="2"/>'),
    "splitter": ('viewBox="0 0 22 5" width="22" height="5"',
                 '<polygon points="2,1 5,4 8,1" fill="none" stroke="{c}" stroke-width="2"/>'
                 '<polygon points="12,4 15,1 18,4" fill="none" stroke="{c}" stroke-width="2"/>'),
    "splitterv": ('viewBox="0 0 5 22" width="5" height="22"',
                  '<polygon points="1,1 4,4 1,7" fill="none" stroke="{c}" stroke-width="2"/>'
                  '<polygon points="4,12 4,18 1,15" fill="none" stroke="{c}" stroke-width="2"/>'),
}


def write_svgs():
    out = os.path.join(ROOT, "svg", "Stylesheet")
    os.makedirs(out, exist_ok=True)
    for name, (box, body) in SVG.items():
        for letter, colour in INK.items():
            text = ('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" %s>%s</svg>\n'
                    % (box, body.format(c=colour)))
            with open(os.path.join(out, "%s-%s.svg" % (name, letter)), "w") as f:
                f.write(text)


def frame(pix, x0, y0, w, h, border, fill, title):
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            edge = x in (x0, x0 + w - 1) or y in (y0, y0 + h - 1)
            pix[y][x] = border if edge else (title if y < y0 + 3 else fill)


def write_undock():
    # Palette: 0 transparent, 1 dark frame, 2 light inside, 3 title bar.
    size = 22
    pix = [[0] * size for _ in range(size)]
    frame(pix, 8, 3, 11, 10, 1, 2, 3)
    frame(pix, 3, 9, 11, 10, 1, 2, 3)
    palette = bytes([0, 0, 0, 40, 40, 40, 250, 250, 250, 90, 120, 160])
    trns = bytes([0, 255, 255, 255])
    png = png_bytes(size, size, [bytes(row) for row in pix], 3, [(b"PLTE", palette), (b"tRNS", trns)])
    out = os.path.join(ROOT, "Stylesheet")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "undock.png"), "wb") as f:
        f.write(png)


def write_app_icon():
    # 32 x 32, 32-bit BMP entry: a rounded gauge face with a needle.
    size = 32
    rows = []
    for y in range(size - 1, -1, -1):      # BMP rows run bottom-up
        row = b""
        for x in range(size):
            dx, dy = x - 15.5, y - 17.5
            r2 = dx * dx + dy * dy
            if r2 <= 14.5 ** 2 and y < 28:
                if r2 >= 12.5 ** 2:
                    b, g, r, a = 110, 70, 20, 255
                elif abs(dy + dx * 0.9) < 1.3 and dx > -2 and dy < 2:
                    b, g, r, a = 30, 60, 230, 255
                else:
                    b, g, r, a = 245, 240, 235, 255
            else:
                b, g, r, a = 0, 0, 0, 0
            row += bytes([b, g, r, a])
        rows.append(row)
    xor = b"".join(rows)
    andmask = b"\x00" * (size * 4)          # 32 px -> 4 bytes per row
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    image = header + xor + andmask
    ico = struct.pack("<HHH", 0, 1, 1)
    ico += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    ico += image
    out = os.path.join(ROOT, "32points", "AppIcon")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "icon_multi.ico"), "wb") as f:
        f.write(ico)


if __name__ == "__main__":
    write_svgs()
    write_undock()
    write_app_icon()
