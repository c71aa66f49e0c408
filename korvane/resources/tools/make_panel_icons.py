#!/usr/bin/env python3
"""Writes the status and button icons of the general panel into ../22points
and ../32points. Shapes are drawn 4x oversampled for smooth edges. Run from
anywhere."""
import math
import os

from pngfile import write_flat_rgba

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SS = 4


class Canvas:
    """Shapes are tests in icon pixel coordinates; later shapes paint over
    earlier ones, and a shape of colour None cuts a hole."""

    def __init__(self, size):
        self.size = size
        self.shapes = []

    def add(self, rgb, inside):
        self.shapes.append((rgb, inside))

    def circle(self, rgb, cx, cy, r):
        self.add(rgb, lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r)

    def ring(self, rgb, cx, cy, r0, r1, a0=None, a1=None):
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if not (r0 * r0 <= d <= r1 * r1):
                return False
            if a0 is None:
                return True
            a = math.degrees(math.atan2(cy - y, x - cx)) % 360
            return (a - a0) % 360 <= (a1 - a0) % 360
        self.add(rgb, inside)

    def rect(self, rgb, x0, y0, x1, y1, radius=0.0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            if radius <= 0:
                return True
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
        self.add(rgb, inside)

    def polygon(self, rgb, pts):
        def inside(x, y):
            c = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c
        self.add(rgb, inside)

    def line(self, rgb, x0, y0, x1, y1, width):
        def inside(x, y):
            dx, dy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
            px, py = x0 + t * dx, y0 + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
        self.add(rgb, inside)

    def render(self):
        out = bytearray(self.size * self.size * 4)
        for py in range(self.size):
            for px in range(self.size):
                acc = [0.0, 0.0, 0.0, 0.0]
                for sy in range(SS):
                    for sx in range(SS):
                        x = px + (sx + 0.5) / SS
                        y = py + (sy + 0.5) / SS
                        col = None
                        for rgb, inside in self.shapes:
                            if inside(x, y):
                                col = rgb
                        if col is not None:
                            acc[0] += col[0]
                            acc[1] += col[1]
                            acc[2] += col[2]
                            acc[3] += 1
                n = acc[3]
                i = (py * self.size + px) * 4
                if n:
                    out[i:i + 4] = bytes((int(acc[0] / n + 0.5), int(acc[1] / n + 0.5), int(acc[2] / n + 0.5),
                                          int(255 * n / (SS * SS) + 0.5)))
        return out


DARK = (45, 45, 45)
WHITE = (250, 250, 250)
GREY = (150, 150, 150)
LIGHT = (215, 215, 215)


def status_disc(fill, symbol):
    c = Canvas(22)
    c.circle(DARK, 11, 11, 10)
    c.circle(fill, 11, 11, 8.8)
    symbol(c)
    return c


def running():
    return status_disc((40, 170, 60), lambda c: c.polygon(WHITE, [(8, 6), (8, 16), (16.5, 11)]))


def stopped():
    return status_disc(GREY, lambda c: c.rect(WHITE, 7, 7, 15, 15, 1))


def datalog(active):
    c = Canvas(22)
    paper = WHITE if active else LIGHT
    ink = (60, 90, 160) if active else GREY
    c.polygon(DARK, [(3, 1), (14, 1), (19, 6), (19, 21), (3, 21)])
    c.polygon(paper, [(4.2, 2.2), (13.5, 2.2), (17.8, 6.5), (17.8, 19.8), (4.2, 19.8)])
    c.polygon(DARK, [(13, 1.5), (13, 7), (18.5, 7)])
    for y in (9, 12, 15):
        c.rect(ink, 6, y, 15, y + 1.2)
    if active:
        c.circle(WHITE, 16, 16, 5.2)
        c.circle((210, 30, 30), 16, 16, 4.2)
    return c


def badge(on, letter):
    c = Canvas(22)
    c.rect(DARK, 1, 1, 21, 21, 4)
    c.rect((50, 110, 200) if on else (175, 175, 175), 2.2, 2.2, 19.8, 19.8, 3)
    letter(c, WHITE if on else (235, 235, 235))
    if not on:
        c.line((200, 40, 40), 3.5, 18.5, 18.5, 3.5, 2.2)
    return c


def gamma_letter(c, rgb):
    c.rect(rgb, 7, 5, 16, 7.6)
    c.rect(rgb, 7, 5, 9.6, 17)


def s_letter(c, rgb):
    # Two half rings joined: upper opens to the right, lower to the left.
    c.ring(rgb, 11, 8, 2.0, 4.4, 20, 270)
    c.ring(rgb, 11, 14, 2.0, 4.4, 200, 90)


def list_icon():
    c = Canvas(22)
    for y in (5, 11, 17):
        c.circle((50, 110, 200), 4.5, y, 2.2)
        c.rect(DARK, 8.5, y - 1.2, 19, y + 1.2, 0.8)
    return c


def ksysguard():
    # A monitor with a measured curve: the frequency-selective sensor settings.
    c = Canvas(32)
    c.rect(DARK, 2, 3, 30, 24, 2.5)
    c.rect((20, 40, 30), 4, 5, 28, 22, 1)
    pts = [(5, 18), (9, 18), (11, 9), (13, 20), (15, 12), (17, 17), (20, 17), (22, 14), (27, 14)]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        c.line((80, 230, 90), x0, y0, x1, y1, 1.6)
    c.rect(DARK, 13, 24, 19, 27)
    c.rect(DARK, 8, 27, 24, 29.5, 1)
    return c


def business():
    # A briefcase: the corrections that travel with every measurement.
    c = Canvas(32)
    c.rect(DARK, 11, 4, 21, 11, 2)
    c.rect(None, 13, 6.2, 19, 11, 0.8)
    c.rect(DARK, 2, 9, 30, 28, 3)
    c.rect((160, 100, 50), 3.5, 10.5, 28.5, 26.5, 2)
    c.rect((120, 70, 30), 3.5, 16, 28.5, 18)
    c.rect((230, 190, 60), 14, 14.5, 18, 19.5, 0.8)
    return c


if __name__ == "__main__":
    small = os.path.join(ROOT, "22points")
    large = os.path.join(ROOT, "32points")
    os.makedirs(small, exist_ok=True)
    os.makedirs(large, exist_ok=True)
    icons = {
        os.path.join(small, "list.png"): list_icon(),
        os.path.join(small, "running.png"): running(),
        os.path.join(small, "stopped.png"): stopped(),
        os.path.join(small, "datalog_active.png"): datalog(True),
        os.path.join(small, "datalog_inactive.png"): datalog(False),
        os.path.join(small, "gamma-22-on.png"): badge(True, gamma_letter),
        os.path.join(small, "gamma-22-off.png"): badge(False, gamma_letter),
        os.path.join(small, "sparam-22-on.png"): badge(True, s_letter),
        os.path.join(small, "sparam-22-off.png"): badge(False, s_letter),
        os.path.join(large, "ksysguard.png"): ksysguard(),
        os.path.join(large, "business.png"): business(),
    }
    for path, canvas in icons.items():
        write_flat_rgba(path, canvas.size, canvas.render())
