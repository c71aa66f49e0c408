#!/usr/bin/env python3
"""Writes the icons of the main window's actions (32 x 32) and the about-box
logo (64 x 64) into ../icons/mainwindow. Plain shapes, drawn here with 4 x 4
supersampling; run from anywhere."""
import math
import os

from pngfile import write_flat_rgba

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUB = 4


# ---- shapes: each is a function (x, y) -> bool in icon coordinates ----

def rect(x0, y0, x1, y1, radius=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        if radius <= 0:
            return True
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def circle(cx, cy, r, hole=0.0):
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        return hole ** 2 <= d2 <= r ** 2
    return inside


def polygon(points):
    def inside(x, y):
        n = len(points)
        c = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
            j = i
        return c
    return inside


def line(points, width):
    half = width / 2.0

    def seg_dist2(px, py, ax, ay, bx, by):
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
        qx, qy = ax + t * dx, ay + t * dy
        return (px - qx) ** 2 + (py - qy) ** 2

    def inside(x, y):
        for i in range(len(points) - 1):
            if seg_dist2(x, y, *points[i], *points[i + 1]) <= half * half:
                return True
        return False
    return inside


def arc(cx, cy, r, width, start_deg, end_deg):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > width / 2.0:
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360.0
        s, e = start_deg % 360.0, end_deg % 360.0
        return s <= a <= e if s <= e else (a >= s or a <= e)
    return inside


def gear(cx, cy, outer, inner, hole, teeth):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if d < hole or d > outer:
            return False
        if d <= inner:
            return True
        a = (math.atan2(y - cy, x - cx) / (2 * math.pi) * teeth) % 1.0
        return 0.25 <= a <= 0.75
    return inside


def render(size, layers):
    px = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            r = g = b = a = 0.0
            for shape, colour in layers:
                hits = 0
                for sy in range(SUB):
                    for sx in range(SUB):
                        if shape(x + (sx + 0.5) / SUB, y + (sy + 0.5) / SUB):
                            hits += 1
                if not hits:
                    continue
                ca = hits / (SUB * SUB) * (colour[3] / 255.0 if len(colour) > 3 else 1.0)
                na = ca + a * (1 - ca)
                r = (colour[0] * ca + r * a * (1 - ca)) / na
                g = (colour[1] * ca + g * a * (1 - ca)) / na
                b = (colour[2] * ca + b * a * (1 - ca)) / na
                a = na
            i = (y * size + x) * 4
            px[i:i + 4] = bytes((int(r + 0.5), int(g + 0.5), int(b + 0.5), int(a * 255 + 0.5)))
    return px


INK = (40, 44, 52)
PAPER = (250, 250, 246)
BLUE = (40, 100, 190)
GREEN = (40, 160, 70)
RED = (200, 40, 40)
YELLOW = (235, 185, 50)
GREY = (140, 145, 150)


def window_frame(x0, y0, x1, y1):
    return [(rect(x0, y0, x1, y1, 1.5), INK), (rect(x0 + 1.5, y0 + 5, x1 - 1.5, y1 - 1.5), PAPER),
            (rect(x0 + 1.5, y0 + 1.5, x1 - 1.5, y0 + 4.5), BLUE)]


ICONS = {
    "info": [(circle(16, 16, 14), BLUE), (rect(14, 13, 18, 25), PAPER), (circle(16, 8.5, 2.3), PAPER)],
    "exit": [(rect(5, 3, 19, 29), (120, 80, 45)), (rect(8, 6, 16, 29), (60, 40, 25)),
             (polygon([(14, 13), (22, 13), (22, 8), (30, 16), (22, 24), (22, 19), (14, 19)]), GREEN)],
    "meas_start": [(polygon([(8, 4), (28, 16), (8, 28)]), GREEN), (line([(8, 4), (28, 16), (8, 28), (8, 4)], 1.2), INK)],
    "meas_stop": [(rect(6, 6, 26, 26, 2), RED)],
    "spreadsheet": [(rect(4, 3, 28, 29, 1), INK), (rect(5.5, 4.5, 26.5, 27.5), PAPER), (rect(5.5, 4.5, 26.5, 9), GREEN)]
    + [(rect(5.5, y, 26.5, y + 0.8), GREY) for y in (13, 17.5, 22)]
    + [(rect(x, 9, x + 0.8, 27.5), GREY) for x in (12, 19)],
    "printreport": [(rect(9, 3, 23, 14), PAPER), (line([(9, 3), (23, 3), (23, 14), (9, 14), (9, 3)], 1), INK),
                    (rect(3, 12, 29, 24, 2), GREY), (rect(8, 20, 24, 29), PAPER),
                    (line([(8, 20), (8, 29), (24, 29), (24, 20)], 1), INK),
                    (rect(11, 23, 21, 24), INK), (rect(11, 26, 18, 27), INK), (circle(25, 16, 1.3), GREEN)],
    "snapshot": [(rect(5, 4, 27, 30, 2), (150, 105, 60)), (rect(8, 7, 24, 27), PAPER), (rect(12, 2, 20, 7, 1), GREY),
                 (line([(10, 22), (14, 15), (17, 19), (22, 11)], 2), BLUE)],
    "fileopen": [(polygon([(3, 8), (12, 8), (14, 11), (27, 11), (27, 27), (3, 27)]), (190, 140, 30)),
                 (polygon([(7, 15), (30, 15), (26, 27), (3, 27)]), YELLOW)],
    "filesaveas": [(rect(4, 4, 28, 28, 2), BLUE), (rect(9, 4, 23, 13), (210, 215, 220)), (rect(18, 6, 21, 11), INK),
                   (rect(8, 17, 24, 28), PAPER), (line([(17, 26), (28, 15)], 3), YELLOW), (line([(16, 27), (17.5, 25.5)], 2), INK)],
    "view_left_right": window_frame(2, 5, 15.5, 27) + window_frame(16.5, 5, 30, 27),
    "kwin": window_frame(2, 2, 20, 18) + window_frame(7, 8, 25, 24) + window_frame(12, 14, 30, 30),
    "configure": [(gear(16, 16, 14, 10.5, 4.5, 8), GREY), (circle(16, 16, 10.5, 9.2), (100, 105, 110))],
    "message_log": [(rect(4, 6, 28, 8), GREY), (rect(4, 15, 28, 17), GREY), (rect(4, 24, 28, 26), GREY),
                    (rect(9, 3, 13, 11, 1), BLUE), (rect(19, 12, 23, 20, 1), BLUE), (rect(12, 21, 16, 29, 1), BLUE)],
    "colors": [(circle(12, 12, 8.5), (230, 60, 60, 220)), (circle(20, 12, 8.5), (60, 190, 80, 200)),
               (circle(16, 19.5, 8.5), (60, 100, 230, 190))],
    "screenshot": [(rect(3, 9, 29, 27, 2), INK), (rect(10, 5, 20, 10, 1), INK), (circle(16, 18, 6.5), (200, 205, 210)),
                   (circle(16, 18, 4.2), BLUE), (circle(24.5, 12.5, 1.2), YELLOW)],
    "logbook": [(rect(6, 3, 27, 29, 1.5), (150, 40, 40)), (rect(9, 5, 25, 27), PAPER), (rect(6, 3, 9, 29), (110, 25, 25))]
    + [(rect(12, y, 22, y + 1), GREY) for y in (9, 13, 17, 21)],
    "rebuild": [(arc(16, 16, 10, 3.5, 60, 350), GREEN), (polygon([(17, 1.5), (25, 8.5), (16, 12)]), GREEN)],
    "reset_bars": [(rect(3, 29, 29, 30.5), INK), (rect(4, 18, 9, 29), BLUE), (rect(11, 12, 16, 29), BLUE),
                   (rect(18, 21, 23, 29), BLUE), (rect(4, 13, 9, 14.5), RED), (rect(11, 6, 16, 7.5), RED),
                   (rect(18, 15, 23, 16.5), RED), (arc(25, 8, 5, 2.2, 60, 350), GREEN),
                   (polygon([(25.5, 1), (31, 4.5), (25, 6.5)]), GREEN)],
}


def logo():
    wave = [(8 + i * 0.5, 32 - 12 * math.sin((i * 0.5) / 48 * 4 * math.pi)) for i in range(97)]
    return [(rect(1, 1, 63, 63, 10), (30, 60, 120)), (rect(4, 4, 60, 60, 8), (45, 90, 170)),
            (line([(8, 32), (56, 32)], 1.2), (120, 160, 220)), (line(wave, 4), PAPER),
            (circle(52, 12, 4), YELLOW)]


if __name__ == "__main__":
    out = os.path.join(ROOT, "icons", "mainwindow")
    os.makedirs(out, exist_ok=True)
    for name, layers in ICONS.items():
        write_flat_rgba(os.path.join(out, name + ".png"), 32, render(32, layers))
    write_flat_rgba(os.path.join(out, "VK_Logo.png"), 64, render(64, logo()))
