#!/usr/bin/env python3
"""Writes the images of the statistics and OTA trace windows: their window
icons (../32points) and the add and remove buttons of the reference curves
(../22points). Run from anywhere."""
import os

from make_panel_icons import Canvas
from make_trace_icons import pulse_points, polyline, screen, TRACE
from pngfile import write_flat_rgba

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DARK = (45, 45, 45)
GREEN = (40, 160, 70)
RED = (200, 50, 45)
ORANGE = (235, 150, 40)
BLUE = (50, 110, 200)


def statistics_icon():
    # A falling distribution curve on a screen.
    c = screen()
    pts = [(5 + i, 8 + 17 * (1 - (1 - i / 22.0) ** 3)) for i in range(0, 23)]
    polyline(c, TRACE, pts, 1.8)
    return c


def ota_trace_icon():
    # Three pulses on a screen, one per antenna.
    c = screen()
    for colour, dy in ((TRACE, 0), (ORANGE, 3), (BLUE, 6)):
        polyline(c, colour, [(x, y + dy - 3) for x, y in pulse_points()], 1.2)
    return c


def add():
    c = Canvas(22)
    c.circle(GREEN, 11, 11, 9)
    c.line((255, 255, 255), 6, 11, 16, 11, 2.6)
    c.line((255, 255, 255), 11, 6, 11, 16, 2.6)
    return c


def cancel():
    c = Canvas(22)
    c.circle(RED, 11, 11, 9)
    c.line((255, 255, 255), 7.5, 7.5, 14.5, 14.5, 2.6)
    c.line((255, 255, 255), 14.5, 7.5, 7.5, 14.5, 2.6)
    return c


if __name__ == "__main__":
    big = os.path.join(ROOT, "32points")
    small = os.path.join(ROOT, "22points")
    write_flat_rgba(os.path.join(big, "action_stat.png"), 32, statistics_icon().render())
    write_flat_rgba(os.path.join(big, "action_otatrace.png"), 32, ota_trace_icon().render())
    write_flat_rgba(os.path.join(small, "add.png"), 22, add().render())
    write_flat_rgba(os.path.join(small, "button_cancel.png"), 22, cancel().render())
