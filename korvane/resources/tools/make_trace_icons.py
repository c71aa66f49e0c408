#!/usr/bin/env python3
"""Writes the 32 x 32 icons of the trace view's View Mode menu into
../32points: a trace on a scope screen for Normal, a filled band for
Envelope, scattered dots for Persistent Dots, a smooth line over a noisy one
for Moving Average and a line settling along an exponential for Exp. Moving
Average. Run from anywhere."""
import math
import os

from make_panel_icons import Canvas
from pngfile import write_flat_rgba

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DARK = (45, 45, 45)
SCREEN = (20, 40, 30)
GRID = (50, 80, 60)
TRACE = (80, 230, 90)
FAINT = (75, 150, 85)
BAND = (50, 150, 65)


def pulse(x):
    """The level of a pulse at x (4..28), screen y."""
    if x < 10:
        return 22.0
    if x < 12:
        return 22.0 - 13.0 * (x - 10) / 2
    if x < 21:
        return 9.0
    if x < 23:
        return 9.0 + 13.0 * (x - 21) / 2
    return 22.0


def screen():
    c = Canvas(32)
    c.rect(DARK, 1, 3, 31, 29, 2.5)
    c.rect(SCREEN, 3, 5, 29, 27, 1)
    for x in (10, 16, 22):
        c.line(GRID, x, 5.5, x, 26.5, 0.6)
    for y in (11, 16, 21):
        c.line(GRID, 3.5, y, 28.5, y, 0.6)
    return c


def polyline(c, rgb, pts, width):
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        c.line(rgb, x0, y0, x1, y1, width)


def pulse_points(offset=0.0, wobble=0.0):
    pts = []
    x = 4.0
    while x <= 28.0:
        pts.append((x, pulse(x) + offset + wobble * math.sin(x * 2.7)))
        x += 1.0
    return pts


def normal():
    c = screen()
    polyline(c, TRACE, pulse_points(), 1.6)
    return c


def envelope():
    c = screen()
    upper = pulse_points(-2.2)
    lower = pulse_points(2.2)
    c.polygon(BAND, upper + list(reversed(lower)))
    polyline(c, TRACE, pulse_points(0, 0.6), 1.3)
    return c


def dots():
    c = screen()
    for k, (x, y) in enumerate(pulse_points()):
        for j, dy in enumerate((-1.8, 0.0, 1.8)):
            c.circle(TRACE if j == 1 else FAINT, x + ((k + j) % 3 - 1) * 0.4, y + dy + 0.5 * math.sin(k + j), 0.75)
    return c


def average():
    c = screen()
    polyline(c, FAINT, pulse_points(0, 3.2), 1.1)
    polyline(c, TRACE, pulse_points(), 1.4)
    return c


def expav():
    c = screen()
    pts = []
    x = 4.0
    while x <= 28.0:
        pts.append((x, 9.0 + 13.0 * math.exp(-(x - 4.0) / 5.0)))
        x += 1.0
    polyline(c, FAINT, [(x, y + 3.0 * math.sin(x * 2.3)) for x, y in pts], 1.1)
    polyline(c, TRACE, pts, 1.4)
    return c


if __name__ == "__main__":
    folder = os.path.join(ROOT, "32points")
    os.makedirs(folder, exist_ok=True)
    icons = {
        "acq_normal.png": normal(),
        "acq_envelope.png": envelope(),
        "acq_dots.png": dots(),
        "acq_average.png": average(),
        "acq_expav.png": expav(),
    }
    for name, canvas in icons.items():
        write_flat_rgba(os.path.join(folder, name), canvas.size, canvas.render())
