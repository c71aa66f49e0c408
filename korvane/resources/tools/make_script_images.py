#!/usr/bin/env python3
"""Writes the images of the script window: its window icon, the palette
icons of the bar and trace panels, the text panel's page and the save
button (../32points, ../icons/mainwindow). Run from anywhere."""
import os

from make_panel_icons import Canvas
from pngfile import write_flat_rgba

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DARK = (45, 45, 45)
SCREEN = (20, 40, 30)
GREEN = (80, 230, 90)


def screen():
    c = Canvas(32)
    c.rect(DARK, 2, 4, 30, 28, 3)
    c.rect(SCREEN, 4, 6, 28, 26, 1.5)
    return c


def script_icon():
    # A page of code lines with a prompt.
    c = screen()
    c.polygon(GREEN, [(6, 9), (10, 12), (6, 15)])
    for y, x1 in ((10.5, 24), (15, 20), (19.5, 26), (23, 17)):
        c.line(GREEN if y < 12 else (60, 150, 70), 12 if y < 12 else 6, y, x1, y, 1.6)
    return c


def timeslot_icon():
    # Equal slots of different levels.
    c = screen()
    for i, top in enumerate((12, 9, 16, 11, 18)):
        x0 = 6 + i * 4.3
        c.rect(GREEN, x0, top, x0 + 3, 24, 0.4)
    return c


def trace_icon():
    # A pulse over a time axis.
    c = screen()
    c.line((60, 150, 70), 5, 23, 27, 23, 1.0)
    pts = [(5, 21), (10, 21), (11, 10), (20, 11), (21, 21), (27, 21)]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        c.line(GREEN, x0, y0, x1, y1, 1.8)
    return c


def document_icon():
    # A sheet with a folded corner and lines of text.
    c = Canvas(32)
    c.polygon((240, 240, 235), [(7, 3), (20, 3), (26, 9), (26, 29), (7, 29)])
    c.polygon((190, 190, 185), [(20, 3), (26, 9), (20, 9)])
    for y in (13, 17, 21, 25):
        c.line((90, 110, 150), 10, y, 23, y, 1.2)
    return c


def save_icon():
    # A disk: body, label and shutter.
    c = Canvas(32)
    c.rect((50, 80, 150), 4, 4, 28, 28, 2)
    c.rect((235, 235, 235), 8, 4, 24, 14, 0.5)
    c.rect((170, 170, 175), 10, 19, 22, 28, 0.5)
    c.rect((50, 80, 150), 12, 21, 15, 26, 0.3)
    return c


if __name__ == "__main__":
    large = os.path.join(ROOT, "32points")
    main = os.path.join(ROOT, "icons", "mainwindow")
    os.makedirs(large, exist_ok=True)
    write_flat_rgba(os.path.join(large, "action_script.png"), 32, script_icon().render())
    write_flat_rgba(os.path.join(large, "action_timeslot.png"), 32, timeslot_icon().render())
    write_flat_rgba(os.path.join(large, "action_trace.png"), 32, trace_icon().render())
    write_flat_rgba(os.path.join(large, "document.png"), 32, document_icon().render())
    write_flat_rgba(os.path.join(main, "filesave.png"), 32, save_icon().render())
