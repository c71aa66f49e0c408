#!/usr/bin/env python3
"""Writes the 16 x 16 icons of the marker dialogs' mode boxes into
../16points: a clock for a fixed time, a peak with a search glass for the
automatic peak, and the arrows towards earlier and later times. Run from
anywhere."""
import os

from make_panel_icons import Canvas
from pngfile import write_flat_rgba

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DARK = (45, 45, 45)
WHITE = (250, 250, 250)
BLUE = (50, 110, 200)
GREEN = (40, 150, 60)


def time_icon():
    c = Canvas(16)
    c.circle(DARK, 8, 8, 7.4)
    c.circle(WHITE, 8, 8, 6.0)
    for x, y in ((8, 3.2), (12.8, 8), (8, 12.8), (3.2, 8)):
        c.circle(DARK, x, y, 0.7)
    c.line(DARK, 8, 8, 8, 4.3, 1.5)
    c.line(BLUE, 8, 8, 11.6, 8, 1.6)
    c.circle(DARK, 8, 8, 1.1)
    return c


def peak_search_icon():
    c = Canvas(16)
    # A trace with one peak, and the glass over the peak.
    pts = [(0.5, 13.5), (3, 13), (5, 11.5), (6.6, 3.6), (8.2, 11.5), (10, 13), (15.5, 13.5)]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        c.line(GREEN, x0, y0, x1, y1, 1.4)
    c.ring(DARK, 6.6, 5.6, 3.3, 4.6)
    c.line(DARK, 9.8, 8.8, 14.6, 13.6, 2.2)
    return c


def arrow_icon(towards_later):
    c = Canvas(16)
    shaft = [(3.5, 6.4), (11.5, 6.4), (11.5, 9.6), (3.5, 9.6)]
    head = [(8.5, 2.2), (15.2, 8), (8.5, 13.8)]
    if not towards_later:
        shaft = [(16 - x, y) for x, y in shaft]
        head = [(16 - x, y) for x, y in head]
    c.polygon(DARK, shaft)
    c.polygon(DARK, head)
    c.rect(BLUE, min(p[0] for p in shaft) + 0.9, 7.3, max(p[0] for p in shaft) - 0.2, 8.7)
    tip = 14.0 if towards_later else 2.0
    base = 9.6 if towards_later else 6.4
    c.polygon(BLUE, [(base, 4.4), (tip, 8), (base, 11.6)])
    return c


if __name__ == "__main__":
    folder = os.path.join(ROOT, "16points")
    os.makedirs(folder, exist_ok=True)
    icons = {
        "time.png": time_icon(),
        "peak-search.png": peak_search_icon(),
        "previous.png": arrow_icon(False),
        "next.png": arrow_icon(True),
    }
    for name, canvas in icons.items():
        write_flat_rgba(os.path.join(folder, name), canvas.size, canvas.render())
