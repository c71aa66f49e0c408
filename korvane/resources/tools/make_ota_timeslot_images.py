#!/usr/bin/env python3
"""Writes the images of the OTA single and timeslot windows into
../32points: the two window icons and the trigger slope symbols. Run from
anywhere."""
import os

from make_panel_icons import Canvas
from pngfile import write_flat_rgba

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DARK = (45, 45, 45)
SCREEN = (20, 40, 30)


def ota_icon():
    # A readout panel with three stacked readings beside an antenna mast
    # sending its waves.
    c = Canvas(32)
    c.rect(DARK, 2, 4, 30, 28, 3)
    c.rect(SCREEN, 4, 6, 28, 26, 1.5)
    for i, g in enumerate((230, 190, 150)):
        y = 9 + 5.5 * i
        c.rect((80, g, 90), 6, y, 16, y + 3, 0.8)
    amber = (240, 200, 60)
    c.line(amber, 22, 24, 22, 17, 1.6)
    c.polygon(amber, [(22, 15.5), (19.5, 19.5), (24.5, 19.5)])
    c.ring(amber, 22, 15.5, 3, 4.2, 20, 160)
    c.ring(amber, 22, 15.5, 5.5, 6.7, 30, 150)
    return c


def timeslot_icon():
    # Bars of timeslots of alternating power under a trigger line.
    c = Canvas(32)
    c.rect(DARK, 2, 4, 30, 28, 3)
    c.rect(SCREEN, 4, 6, 28, 26, 1.5)
    heights = (16, 7, 14, 5, 12)
    for i, h in enumerate(heights):
        x = 6 + 4.4 * i
        c.rect((80, 230, 90) if i % 2 == 0 else (60, 140, 70), x, 24 - h, x + 3.4, 24)
    c.line((240, 200, 60), 5, 12, 27, 12, 1.0)
    return c


def slope(rising):
    # A step between two levels with an arrow on the edge.
    c = Canvas(32)
    blue = (50, 110, 200)
    lo, hi = 24, 8
    a, b = (lo, hi) if rising else (hi, lo)
    c.line(DARK, 4, a, 16, a, 2.2)
    c.line(DARK, 16, a, 16, b, 2.2)
    c.line(DARK, 16, b, 28, b, 2.2)
    mid = (a + b) / 2
    tip = mid - 4 if rising else mid + 4
    base = mid + 3 if rising else mid - 3
    c.polygon(blue, [(16, tip), (11.5, base), (20.5, base)])
    return c


if __name__ == "__main__":
    large = os.path.join(ROOT, "32points")
    os.makedirs(large, exist_ok=True)
    write_flat_rgba(os.path.join(large, "action_ota.png"), 32, ota_icon().render())
    write_flat_rgba(os.path.join(large, "action_timeslot.png"), 32, timeslot_icon().render())
    write_flat_rgba(os.path.join(large, "trig_rise.png"), 32, slope(True).render())
    write_flat_rgba(os.path.join(large, "trig_fall.png"), 32, slope(False).render())
