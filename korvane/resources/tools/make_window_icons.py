#!/usr/bin/env python3
"""Writes the small 16 x 16 icons of the sensor list and the message log
into ../icons. Run from anywhere."""
import os

from pngfile import write_rgba_rows

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def disc(rgb):
    rows = []
    for y in range(16):
        row = []
        for x in range(16):
            r2 = (x - 7.5) ** 2 + (y - 7.5) ** 2
            if r2 <= 6.5 ** 2:
                row.append((rgb[0], rgb[1], rgb[2], 255) if r2 <= 5.2 ** 2 else (40, 40, 40, 255))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def flag(rgb):
    rows = []
    for y in range(16):
        row = []
        for x in range(16):
            if x in (2, 3) and 1 <= y <= 14:
                row.append((60, 60, 60, 255))
            elif 4 <= x <= 13 and 2 <= y <= 8:
                row.append((rgb[0], rgb[1], rgb[2], 255))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def triangle(rgb):
    rows = []
    for y in range(16):
        row = []
        for x in range(16):
            inside = 1 <= y <= 14 and abs(x - 7.5) <= (y - 1) * 0.55 + 0.5
            mark = x in (7, 8) and (4 <= y <= 9 or 11 <= y <= 12)
            if inside:
                row.append((30, 30, 30, 255) if mark else (rgb[0], rgb[1], rgb[2], 255))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def warning_sign(size):
    """A yellow warning triangle with a dark rim and exclamation mark."""
    rows = []
    c = (size - 1) / 2.0
    top, bottom = size * 0.06, size * 0.94
    for y in range(size):
        row = []
        for x in range(size):
            t = (y + 0.5 - top) / (bottom - top)
            half = t * (size * 0.47)
            dx = abs(x + 0.5 - size / 2.0)
            if 0 <= t <= 1 and dx <= half:
                rim = dx > half - size * 0.07 or t > 1 - 0.07
                bar = abs(x - c) <= size * 0.06 and 0.35 <= t <= 0.72
                dot = abs(x - c) <= size * 0.06 and 0.8 <= t <= 0.88
                if rim:
                    row.append((90, 70, 0, 255))
                elif bar or dot:
                    row.append((30, 30, 30, 255))
                else:
                    row.append((250, 200, 30, 255))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


if __name__ == "__main__":
    out = os.path.join(ROOT, "icons")
    os.makedirs(out, exist_ok=True)
    write_rgba_rows(os.path.join(out, "sensor_available.png"), disc((40, 180, 60)))
    write_rgba_rows(os.path.join(out, "sensor_notavailable.png"), disc((150, 150, 150)))
    write_rgba_rows(os.path.join(out, "redflag.png"), flag((210, 30, 30)))
    write_rgba_rows(os.path.join(out, "warn.png"), triangle((240, 190, 20)))
    write_rgba_rows(os.path.join(out, "debug.png"), disc((70, 110, 200)))
    write_rgba_rows(os.path.join(out, "default.png"), disc((230, 230, 230)))
    write_rgba_rows(os.path.join(out, "messagebox_warning.png"), warning_sign(32))
