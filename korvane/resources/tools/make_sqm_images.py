#!/usr/bin/env python3
"""Writes the images of the frequency-selective windows: the ACLR, signal
check and I/Q analyzer window icons (../32points) and the reference-level
step arrows (../icons/general16). The trigger slope buttons are the
timeslot window's.
Run from anywhere."""
import os

from make_panel_icons import Canvas
from pngfile import write_flat_rgba

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DARK = (45, 45, 45)


def aclr_icon():
    # Five bars, the channel in the middle towering over its neighbours.
    c = Canvas(32)
    c.rect(DARK, 2, 4, 30, 28, 3)
    c.rect((20, 40, 30), 4, 6, 28, 26, 1.5)
    green = (80, 230, 90)
    dim = (60, 150, 70)
    for x0, top, colour in ((6, 20, dim), (10.5, 16, dim), (15, 8, green), (19.5, 16, dim), (24, 20, dim)):
        c.rect(colour, x0, top, x0 + 3, 24, 0.4)
    return c


def screen():
    c = Canvas(32)
    c.rect(DARK, 2, 4, 30, 28, 3)
    c.rect((20, 40, 30), 4, 6, 28, 26, 1.5)
    return c


def sigcheck_icon():
    # A spectrum with one carrier over the noise floor.
    c = screen()
    green = (80, 230, 90)
    pts = [(5, 23), (9, 22), (12, 23), (14, 20), (15, 9), (17, 9), (18, 20), (20, 23), (24, 22), (27, 23)]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        c.line(green, x0, y0, x1, y1, 1.6)
    return c


def analyzer_icon():
    # The I and Q sine waves of a tone over each other.
    import math
    c = screen()
    for colour, phase in (((80, 230, 90), 0.0), ((240, 200, 60), math.pi / 2)):
        prev = None
        for i in range(23):
            x = 5 + i
            y = 16 - 6 * math.sin(i * 2 * math.pi / 11 + phase)
            if prev:
                c.line(colour, prev[0], prev[1], x, y, 1.4)
            prev = (x, y)
    return c


def arrow(up):
    # A filled triangle over a stem, pointing up or down.
    c = Canvas(16)
    blue = (50, 110, 200)
    if up:
        c.polygon(blue, [(8, 2), (2.5, 8.5), (13.5, 8.5)])
        c.rect(blue, 6, 8, 10, 14, 0.5)
    else:
        c.polygon(blue, [(8, 14), (2.5, 7.5), (13.5, 7.5)])
        c.rect(blue, 6, 2, 10, 8, 0.5)
    return c


if __name__ == "__main__":
    large = os.path.join(ROOT, "32points")
    small = os.path.join(ROOT, "icons", "general16")
    os.makedirs(large, exist_ok=True)
    os.makedirs(small, exist_ok=True)
    write_flat_rgba(os.path.join(large, "action_sqmaclr.png"), 32, aclr_icon().render())
    write_flat_rgba(os.path.join(large, "action_sqmsigcheck.png"), 32, sigcheck_icon().render())
    write_flat_rgba(os.path.join(large, "action_sqmanalyzer.png"), 32, analyzer_icon().render())
    write_flat_rgba(os.path.join(small, "arrow_up.png"), 16, arrow(True).render())
    write_flat_rgba(os.path.join(small, "arrow_down.png"), 16, arrow(False).render())
