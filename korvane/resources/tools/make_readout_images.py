#!/usr/bin/env python3
"""Writes the images of the numeric readouts: the Nixie tubes (digits 0-9,
the decimal point, the unlit tube and the sign lamp on and off) into
../Nixie, the offset, duty-cycle and S-parameter icons (32 x 32) into
../32points and the red, green and yellow status lamps (14 x 14) into
../14points. Tube strokes are drawn from distance fields, so edges and glow
come out smooth without oversampling. Run from anywhere."""
import math
import os

from make_panel_icons import Canvas
from pngfile import write_flat_rgba, write_rgba_rows

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Width * 9 / height is a whole number (4), so the readouts' tube row keeps
# the images' proportions exactly.
TUBE_W, TUBE_H = 80, 180
LAMP_W, LAMP_H = 80, 120
GLYPH_X0, GLYPH_W = 17.0, 46.0
GLYPH_Y0, GLYPH_H = 34.0, 112.0
CORE_R = 2.6
GLOW_R = 16.0


def arc(cx, cy, rx, ry, a0, a1, n=28):
    """Points of an elliptic arc in glyph units; angles in degrees,
    counter-clockwise on screen, 0 pointing right."""
    pts = []
    for i in range(n + 1):
        a = math.radians(a0 + (a1 - a0) * i / n)
        pts.append((cx + rx * math.cos(a), cy - ry * math.sin(a)))
    return pts


def bezier(p0, p1, p2, n=16):
    pts = []
    for i in range(n + 1):
        t = i / n
        u = 1 - t
        pts.append((u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                    u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1]))
    return pts


# Each glyph is a list of polylines in a unit box (x right, y down).
GLYPHS = {
    "0": [arc(0.5, 0.5, 0.5, 0.5, 0, 360, 48)],
    "1": [[(0.22, 0.2), (0.56, 0.0), (0.56, 1.0)]],
    "2": [arc(0.5, 0.26, 0.46, 0.26, 160, -25) + [(0.0, 1.0), (1.0, 1.0)]],
    "3": [arc(0.5, 0.25, 0.42, 0.25, 150, -90), arc(0.5, 0.75, 0.48, 0.25, 90, -150)],
    "4": [[(0.76, 1.0), (0.76, 0.0), (0.0, 0.68), (1.0, 0.68)]],
    "5": [[(0.95, 0.0), (0.14, 0.0), (0.08, 0.46)] + arc(0.5, 0.69, 0.46, 0.31, 142, -150)],
    "6": [bezier((0.86, 0.0), (0.12, 0.12), (0.04, 0.7)), arc(0.5, 0.7, 0.46, 0.3, 0, 360, 40)],
    "7": [[(0.0, 0.0), (1.0, 0.0), (0.34, 1.0)]],
    "8": [arc(0.5, 0.235, 0.39, 0.235, 0, 360, 36), arc(0.5, 0.735, 0.47, 0.265, 0, 360, 40)],
    "9": [arc(0.5, 0.3, 0.46, 0.3, 0, 360, 40), bezier((0.96, 0.3), (0.88, 0.88), (0.16, 1.0))],
}


def to_pixels(polyline, x0, y0, w, h):
    return [(x0 + x * w, y0 + y * h) for x, y in polyline]


def distance_field(width, height, polylines, reach):
    """Distance of every pixel centre to the nearest stroke, up to reach."""
    field = [reach] * (width * height)
    for line in polylines:
        for (ax, ay), (bx, by) in zip(line, line[1:] or line):
            dx, dy = bx - ax, by - ay
            ll = dx * dx + dy * dy
            x_lo = max(0, int(min(ax, bx) - reach))
            x_hi = min(width - 1, int(max(ax, bx) + reach) + 1)
            y_lo = max(0, int(min(ay, by) - reach))
            y_hi = min(height - 1, int(max(ay, by) + reach) + 1)
            for py in range(y_lo, y_hi + 1):
                cy = py + 0.5
                row = py * width
                for px in range(x_lo, x_hi + 1):
                    cx = px + 0.5
                    t = 0.0 if ll == 0 else max(0.0, min(1.0, ((cx - ax) * dx + (cy - ay) * dy) / ll))
                    ex, ey = ax + t * dx - cx, ay + t * dy - cy
                    d = math.sqrt(ex * ex + ey * ey)
                    if d < field[row + px]:
                        field[row + px] = d
    return field


def glass(width, height):
    """The unlit tube: black surround, dark warm glass with a side highlight
    and a faint anode mesh."""
    pixels = []
    r = width * 0.42
    for py in range(height):
        for px in range(width):
            x, y = px + 0.5, py + 0.5
            # Rounded-top tube silhouette.
            cx = min(max(x, r + 2), width - r - 2)
            cy = max(y, r + 2)
            inside = (x - cx) ** 2 + (y - cy) ** 2 <= r * r and 2 <= x <= width - 2 and y <= height - 3
            if not inside:
                pixels.append([0.0, 0.0, 0.0])
                continue
            shade = 16 + 10 * (1 - y / height)
            rgb = [shade + 4, shade, shade - 3]
            # Specular streak near the left edge.
            streak = math.exp(-((x - width * 0.2) / (width * 0.05)) ** 2) * 26
            rgb = [c + streak for c in rgb]
            # Hexagonal-looking mesh from two diagonal families of lines.
            if (px + py) % 7 == 0 or (px - py) % 7 == 0:
                rgb = [c + 7 for c in rgb]
            pixels.append(rgb)
    return pixels


def coverage(d, radius):
    return max(0.0, min(1.0, radius - d + 0.5))


def lit_tube(base, width, height, polylines, dim_field):
    field = distance_field(width, height, polylines, GLOW_R) if polylines else [GLOW_R] * (width * height)
    out = bytearray(width * height * 4)
    for i, rgb in enumerate(base):
        r, g, b = rgb
        # The other cathodes, unlit: dull metal behind the mesh.
        dim = coverage(dim_field[i], 1.4) * 0.55
        r, g, b = r + (70 - r) * dim, g + (62 - g) * dim, b + (55 - b) * dim
        d = field[i]
        if d < GLOW_R:
            glow = math.exp(-d / 4.2) * 0.9
            r, g, b = r + 255 * glow, g + 95 * glow, b + 20 * glow
            core = coverage(d, CORE_R)
            r, g, b = r + (255 - r) * core, g + (196 - g) * core, b + (120 - b) * core
        out[i * 4:i * 4 + 4] = bytes((min(255, int(r + 0.5)), min(255, int(g + 0.5)),
                                      max(0, min(255, int(b + 0.5))), 255))
    return out


def glyph_pixels(key):
    return [to_pixels(line, GLYPH_X0, GLYPH_Y0, GLYPH_W, GLYPH_H) for line in GLYPHS[key]]


def dot_pixels():
    # A short thick stroke reads as a round dot.
    cx, cy = TUBE_W * 0.5, GLYPH_Y0 + GLYPH_H - 1
    return [[(cx - 1.5, cy), (cx + 1.5, cy)], [(cx, cy - 1.5), (cx, cy + 1.5)],
            [(cx - 1.2, cy - 1.2), (cx + 1.2, cy + 1.2)], [(cx - 1.2, cy + 1.2), (cx + 1.2, cy - 1.2)]]


def lamp(on):
    """A small neon bulb whose bar electrode glows as the minus sign."""
    out = []
    cx, cy, rx, ry = LAMP_W / 2, LAMP_H / 2, LAMP_W * 0.36, LAMP_H * 0.40
    bar = [[(cx - rx * 0.55, cy), (cx + rx * 0.55, cy)]]
    field = distance_field(LAMP_W, LAMP_H, bar, GLOW_R)
    for py in range(LAMP_H):
        row = []
        for px in range(LAMP_W):
            x, y = px + 0.5, py + 0.5
            e = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
            if e > 1.0:
                row.append((0, 0, 0, 255))
                continue
            shade = 18 + 8 * (1 - y / LAMP_H)
            r, g, b = shade + 4, shade, shade - 3
            rim = max(0.0, e - 0.82) / 0.18
            r, g, b = r + 40 * rim, g + 38 * rim, b + 36 * rim
            d = field[py * LAMP_W + px]
            if on:
                glow = math.exp(-d / 4.5) * 0.9
                r, g, b = r + 255 * glow, g + 95 * glow, b + 20 * glow
                core = coverage(d, 3.2)
                r, g, b = r + (255 - r) * core, g + (196 - g) * core, b + (120 - b) * core
            else:
                core = coverage(d, 3.2) * 0.7
                r, g, b = r + (80 - r) * core, g + (72 - g) * core, b + (64 - b) * core
            row.append((min(255, int(r + 0.5)), min(255, int(g + 0.5)), max(0, min(255, int(b + 0.5))), 255))
        out.append(row)
    return out


DARK = (45, 45, 45)
WHITE = (250, 250, 250)


def offset_icon():
    # Two level lines with an arrow between them: the level is offset.
    c = Canvas(32)
    c.rect(DARK, 1, 1, 31, 31, 5)
    c.rect((230, 140, 40), 2.4, 2.4, 29.6, 29.6, 4)
    c.rect(WHITE, 6, 7, 26, 9.2, 1)
    c.rect(WHITE, 6, 23, 26, 25.2, 1)
    c.line(DARK, 16, 11.5, 16, 20.5, 2.2)
    c.polygon(DARK, [(16, 10), (12, 14.5), (20, 14.5)])
    c.polygon(DARK, [(16, 22), (12, 17.5), (20, 17.5)])
    return c


def duty_cycle_icon():
    # A pulse train with one pulse filled: power averaged over the duty cycle.
    c = Canvas(32)
    c.rect(DARK, 1, 1, 31, 31, 5)
    c.rect((60, 150, 90), 2.4, 2.4, 29.6, 29.6, 4)
    c.rect((170, 230, 180), 9, 9, 15, 23)
    pts = [(4, 23), (9, 23), (9, 9), (15, 9), (15, 23), (20, 23), (20, 9), (26, 9), (26, 23), (28, 23)]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        c.line(WHITE, x0, y0, x1, y1, 2.0)
    return c


def sparam_icon():
    # A two-port block with an S: the S-parameter correction is on.
    c = Canvas(32)
    c.rect(DARK, 1, 1, 31, 31, 5)
    c.rect((50, 110, 200), 2.4, 2.4, 29.6, 29.6, 4)
    c.line(WHITE, 3.5, 16, 8, 16, 2.0)
    c.line(WHITE, 24, 16, 28.5, 16, 2.0)
    c.rect(WHITE, 8, 6, 24, 26, 2)
    c.rect((50, 110, 200), 9.6, 7.6, 22.4, 24.4, 1.2)
    c.ring(WHITE, 16, 12.5, 2.2, 4.3, 20, 270)
    c.ring(WHITE, 16, 19.5, 2.2, 4.3, 200, 90)
    return c


LED_SIZE = 14
LED_COLOURS = {"red": (225, 35, 30), "green": (40, 200, 60), "yellow": (240, 200, 30), "gray": (150, 150, 150),
               "blue": (50, 110, 220)}


def led(rgb):
    """A round status lamp: dark rim, a body lit from the upper left and a
    small specular spot; 4 x 4 samples per pixel for smooth edges."""
    n = 4
    c = LED_SIZE / 2
    rows = []
    for py in range(LED_SIZE):
        row = []
        for px in range(LED_SIZE):
            acc = [0.0, 0.0, 0.0]
            cover = 0
            for sy in range(n):
                for sx in range(n):
                    x, y = px + (sx + 0.5) / n, py + (sy + 0.5) / n
                    d = math.hypot(x - c, y - c)
                    if d > 6.6:
                        continue
                    cover += 1
                    if d > 5.5:
                        col = (35, 35, 35)
                    else:
                        # Brighter toward the upper left, darker at the edge.
                        lit = 1.0 - math.hypot(x - c + 1.8, y - c + 1.8) / 9.0
                        col = [v * (0.55 + 0.6 * lit) for v in rgb]
                        spot = max(0.0, 1.0 - math.hypot(x - c + 2.0, y - c + 2.2) / 1.9)
                        col = [v + (255 - v) * spot for v in col]
                    for k in range(3):
                        acc[k] += col[k]
            if cover:
                row.append(tuple(min(255, int(a / cover + 0.5)) for a in acc) + (int(255 * cover / (n * n) + 0.5),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


if __name__ == "__main__":
    nixie = os.path.join(ROOT, "Nixie")
    large = os.path.join(ROOT, "32points")
    lamps = os.path.join(ROOT, "14points")
    os.makedirs(nixie, exist_ok=True)
    os.makedirs(large, exist_ok=True)
    os.makedirs(lamps, exist_ok=True)
    base = glass(TUBE_W, TUBE_H)
    all_strokes = [line for key in GLYPHS for line in glyph_pixels(key)]
    dim = distance_field(TUBE_W, TUBE_H, all_strokes, 3.0)
    tubes = {str(d): glyph_pixels(str(d)) for d in range(10)}
    tubes["DOT_R"] = dot_pixels()
    tubes["BLANK"] = []
    for name, strokes in tubes.items():
        write_flat_rgba(os.path.join(nixie, "N_%s.png" % name), TUBE_W, lit_tube(base, TUBE_W, TUBE_H, strokes, dim),
                        TUBE_H)
    write_rgba_rows(os.path.join(nixie, "N_GL_ON.png"), lamp(True))
    write_rgba_rows(os.path.join(nixie, "N_GL_OFF.png"), lamp(False))
    for name, canvas in (("offset.png", offset_icon()), ("dutycycle.png", duty_cycle_icon()),
                         ("sparam.png", sparam_icon())):
        write_flat_rgba(os.path.join(large, name), canvas.size, canvas.render())
    for name, rgb in LED_COLOURS.items():
        write_rgba_rows(os.path.join(lamps, "%sled.png" % name), led(rgb))
