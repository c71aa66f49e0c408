#!/usr/bin/env python3
"""Writes the images of the trace window: its window icon (../32points),
the auto-set wizard (../22points), the trigger arm button (../16points),
the two slope buttons (../32points) and the zoom and left/right step
buttons (../icons/general16). Run from anywhere."""
import os

from make_panel_icons import Canvas
from make_trace_icons import pulse_points, polyline, screen, TRACE
from pngfile import write_flat_rgba

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DARK = (45, 45, 45)
BLUE = (50, 110, 200)
ORANGE = (235, 150, 40)


def window_icon():
    # A pulse on a scope screen with the trigger mark on its rising edge.
    c = screen()
    polyline(c, TRACE, pulse_points(), 1.6)
    c.polygon(ORANGE, [(11, 5.5), (8.5, 9), (13.5, 9)])
    return c


def wizard():
    # A wand with a star at its tip.
    c = Canvas(22)
    c.line(DARK, 3, 19, 14, 8, 2.4)
    c.line((200, 200, 200), 4, 18, 6, 16, 1.2)
    star = [(16, 1.5), (17.4, 5), (21, 5.2), (18.2, 7.5), (19.2, 11), (16, 9), (12.8, 11), (13.8, 7.5), (11, 5.2), (14.6, 5)]
    c.polygon(ORANGE, star)
    return c


def trigger():
    # A rising step with an arrow on its edge.
    c = Canvas(16)
    c.line(DARK, 1, 13, 6, 13, 1.6)
    c.line(DARK, 6, 13, 6, 3, 1.6)
    c.line(DARK, 6, 3, 15, 3, 1.6)
    c.polygon(ORANGE, [(6, 5.5), (2.5, 10), (9.5, 10)])
    return c


def slope(rising):
    # An edge with the arrow showing its direction, drawn at 32 and shown at 16.
    c = Canvas(32)
    low, high = 26, 6
    a, b = (low, high) if rising else (high, low)
    c.line(DARK, 2, a, 13, a, 3)
    c.line(DARK, 13, a, 19, b, 3)
    c.line(DARK, 19, b, 30, b, 3)
    if rising:
        c.polygon(BLUE, [(16, 9), (9, 21), (23, 21)])
    else:
        c.polygon(BLUE, [(16, 23), (9, 11), (23, 11)])
    return c


def magnifier(plus):
    c = Canvas(16)
    c.ring(DARK, 6.5, 6.5, 3.6, 5.2)
    c.circle((235, 240, 250), 6.5, 6.5, 3.6)
    c.line(DARK, 10, 10, 14.5, 14.5, 2.4)
    c.line(BLUE, 4.5, 6.5, 8.5, 6.5, 1.4)
    if plus:
        c.line(BLUE, 6.5, 4.5, 6.5, 8.5, 1.4)
    return c


def side_arrow(left):
    c = Canvas(16)
    if left:
        c.polygon(BLUE, [(2, 8), (8.5, 2.5), (8.5, 13.5)])
        c.rect(BLUE, 8, 6, 14, 10, 0.5)
    else:
        c.polygon(BLUE, [(14, 8), (7.5, 2.5), (7.5, 13.5)])
        c.rect(BLUE, 2, 6, 8, 10, 0.5)
    return c


if __name__ == "__main__":
    dirs = {name: os.path.join(ROOT, name) for name in ("32points", "22points", "16points")}
    small = os.path.join(ROOT, "icons", "general16")
    for d in list(dirs.values()) + [small]:
        os.makedirs(d, exist_ok=True)
    write_flat_rgba(os.path.join(dirs["32points"], "action_trace.png"), 32, window_icon().render())
    write_flat_rgba(os.path.join(dirs["32points"], "trig_rise.png"), 32, slope(True).render())
    write_flat_rgba(os.path.join(dirs["32points"], "trig_fall.png"), 32, slope(False).render())
    write_flat_rgba(os.path.join(dirs["22points"], "wizard.png"), 22, wizard().render())
    write_flat_rgba(os.path.join(dirs["16points"], "trigger.png"), 16, trigger().render())
    write_flat_rgba(os.path.join(small, "zoom_in.png"), 16, magnifier(True).render())
    write_flat_rgba(os.path.join(small, "zoom_out.png"), 16, magnifier(False).render())
    write_flat_rgba(os.path.join(small, "arrow_left.png"), 16, side_arrow(True).render())
    write_flat_rgba(os.path.join(small, "arrow_right.png"), 16, side_arrow(False).render())
