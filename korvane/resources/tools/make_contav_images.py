#!/usr/bin/env python3
"""Writes the images of the continuous-average window: the zero button and
the window icon (../32points). Its LEDs are the readouts' lamps
(make_readout_images.py). Run from anywhere."""
import os

from make_panel_icons import Canvas
from pngfile import write_flat_rgba

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DARK = (45, 45, 45)
WHITE = (250, 250, 250)

def zero_button():
    # The digit zero resting on a reference line: "set the zero point".
    c = Canvas(32)
    blue = (50, 110, 200)

    def oval(x, y, a, b):
        return ((x - 16) / a) ** 2 + ((y - 13.5) / b) ** 2 <= 1

    c.add(blue, lambda x, y: oval(x, y, 8.5, 11.5))
    c.add(None, lambda x, y: oval(x, y, 4.8, 7.8))
    c.rect(DARK, 3, 27, 29, 29.5, 1)
    c.polygon(DARK, [(16, 26.5), (12.5, 23), (19.5, 23)])
    return c


def contav_icon():
    # A readout panel: a level bar over a steady trend line.
    c = Canvas(32)
    c.rect(DARK, 2, 4, 30, 28, 3)
    c.rect((20, 40, 30), 4, 6, 28, 26, 1.5)
    c.rect((80, 230, 90), 6, 9, 20, 13, 0.8)
    c.rect((60, 100, 65), 20, 9, 26, 13, 0.8)
    pts = [(6, 21), (10, 19.5), (14, 21.5), (18, 20), (22, 21), (26, 19.8)]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        c.line((240, 200, 60), x0, y0, x1, y1, 1.6)
    return c


if __name__ == "__main__":
    large = os.path.join(ROOT, "32points")
    os.makedirs(large, exist_ok=True)
    write_flat_rgba(os.path.join(large, "zero.png"), 32, zero_button().render())
    write_flat_rgba(os.path.join(large, "action_contav.png"), 32, contav_icon().render())
