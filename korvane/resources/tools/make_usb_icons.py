#!/usr/bin/env python3
"""Writes the icons of the USB device tree (22 x 22) and the hub warning
(32 x 32) into ../22points and ../32points. Run from anywhere."""
import os

from pngfile import write_rgba_rows

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


CLEAR = (0, 0, 0, 0)
DARK = (40, 40, 40, 255)


def box(size, fill, ports, stem):
    """A device body with a row of port notches and a cable stem."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            body = 3 <= x <= size - 4 and 5 <= y <= size - 8
            edge = body and (x in (3, size - 4) or y in (5, size - 8))
            notch = ports and y == 8 and 5 <= x <= size - 6 and (x - 5) % 3 < 2
            cable = stem and x in (size // 2 - 1, size // 2) and size - 7 <= y <= size - 2
            if edge or notch or cable:
                row.append(DARK)
            elif body:
                row.append(fill + (255,))
            else:
                row.append(CLEAR)
        rows.append(row)
    return rows


def warning(size, rgb):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            half = (size - 1) / 2
            inside = 2 <= y <= size - 3 and abs(x - half) <= (y - 2) * 0.55 + 0.5
            mark = abs(x - half) <= 1.0 and (9 <= y <= size - 12 or size - 9 <= y <= size - 7)
            if inside:
                row.append(DARK if mark else rgb + (255,))
            else:
                row.append(CLEAR)
        rows.append(row)
    return rows


if __name__ == "__main__":
    small = os.path.join(ROOT, "22points")
    large = os.path.join(ROOT, "32points")
    os.makedirs(small, exist_ok=True)
    os.makedirs(large, exist_ok=True)
    write_rgba_rows(os.path.join(small, "usb_root.png"), box(22, (90, 120, 200), True, False))
    write_rgba_rows(os.path.join(small, "usb_hub.png"), box(22, (170, 170, 170), True, True))
    write_rgba_rows(os.path.join(small, "usb_vkhub.png"), box(22, (40, 160, 70), True, True))
    write_rgba_rows(os.path.join(small, "usb_vkdevice.png"), box(22, (40, 160, 70), False, True))
    write_rgba_rows(os.path.join(small, "usb_anydevice.png"), box(22, (220, 220, 220), False, True))
    write_rgba_rows(os.path.join(large, "warning1.png"), warning(32, (240, 190, 20)))
