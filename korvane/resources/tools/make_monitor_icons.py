#!/usr/bin/env python3
"""Writes the limit monitor's channel arrows (16 x 16) into
../icons/general16. Run from anywhere."""
import os

from pngfile import write_rgba_rows

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CLEAR = (0, 0, 0, 0)
FILL = (60, 110, 190, 255)
EDGE = (30, 55, 110, 255)


def arrow(size, pointing_left):
    """A solid triangle with a darker rim, pointing left or right."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            u = (size - 1 - x) if pointing_left else x
            # Tip at u = 12, base at u = 3; half height shrinks toward the tip.
            half = (12 - u) * 0.62 if 3 <= u <= 12 else -1
            d = abs(y - (size - 1) / 2)
            if d <= half - 1.0:
                row.append(FILL)
            elif d <= half:
                row.append(EDGE)
            else:
                row.append(CLEAR)
        rows.append(row)
    return rows


if __name__ == "__main__":
    out = os.path.join(ROOT, "icons", "general16")
    os.makedirs(out, exist_ok=True)
    write_rgba_rows(os.path.join(out, "arrow_left.png"), arrow(16, True))
    write_rgba_rows(os.path.join(out, "arrow_right.png"), arrow(16, False))
