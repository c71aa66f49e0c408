#!/usr/bin/env python3
"""Writes the multi-channel windows' icons (../32points); their channel
arrows are the trace window's. Run from anywhere."""
import os

from make_panel_icons import Canvas
from pngfile import write_flat_rgba

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DARK = (45, 45, 45)


def multi_icon(bar=(80, 230, 90)):
    # A readout panel split into four cells, each with its own level bar.
    c = Canvas(32)
    c.rect(DARK, 2, 4, 30, 28, 3)
    c.rect((20, 40, 30), 4, 6, 28, 26, 1.5)
    c.rect(DARK, 15.4, 6, 16.6, 26)
    c.rect(DARK, 4, 15.4, 28, 16.6)
    for x0, y0, w in ((6, 9, 7), (18, 9, 5), (6, 20, 4), (18, 20, 8)):
        c.rect(bar, x0, y0, x0 + w, y0 + 3, 0.6)
    return c


def ota_multi_icon():
    # The same panel for the over-the-air sensors: amber bars and an antenna
    # in the upper right corner.
    c = multi_icon((250, 190, 60))
    c.line(DARK, 27, 1, 27, 9, 1.6)
    c.polygon(DARK, [(23.5, 1), (30.5, 1), (27, 5)])
    return c


if __name__ == "__main__":
    large = os.path.join(ROOT, "32points")
    os.makedirs(large, exist_ok=True)
    write_flat_rgba(os.path.join(large, "action_multi.png"), 32, multi_icon().render())
    write_flat_rgba(os.path.join(large, "action_otamulti.png"), 32, ota_multi_icon().render())
