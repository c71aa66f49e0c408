#!/usr/bin/python3
"""Writes numerics_reference.txt, the independent reference values of the
numerics tests: numpy and scipy solve and interpolate the same points that
the C++ fits and the exported quadratic table get.

Run with the distribution's interpreter (python3-numpy, python3-scipy):
    /usr/bin/python3 numerics_reference.py > numerics_reference.txt

Format: blocks "case <kind> <name>", lines "<label> <count> <values...>",
"end". Numbers are written with repr, so they read back exactly.
"""

import sys

import numpy as np
import scipy
from scipy.interpolate import Akima1DInterpolator, CubicSpline


def emit(label, values):
    values = np.asarray(values, dtype=float).ravel()
    print(label, len(values), " ".join(repr(float(v)) for v in values))


def begin(kind, name):
    print("case", kind, name)


def end():
    print("end")


def points(rng, n, x0=0.0, scale=1.0):
    """n points in strictly ascending x with uneven spacing."""
    x = x0 + np.cumsum(rng.uniform(0.2, 1.5, n)) * scale
    y = np.sin(x / scale) * 3.0 + rng.normal(0.0, 0.3, n)
    u = rng.uniform(0.001, 0.01, n)
    return x, y, u


def evaluation_points(x, margin):
    inner = np.linspace(x[0], x[-1], 41)
    return np.concatenate(([x[0] - margin, x[0] - margin / 3], inner, [x[-1] + margin / 3, x[-1] + margin]))


def lu_cases(rng):
    # One matrix that needs row exchanges (zero in the first pivot place).
    a = np.array([[0.0, 2.0, 1.0], [1.0, -1.0, 3.0], [4.0, 1.0, -2.0]])
    b = np.array([3.0, 5.0, -1.0])
    for name, (m, v) in {"pivot3": (a, b),
                         "random6": (rng.normal(size=(6, 6)), rng.normal(size=6)),
                         "random12": (rng.normal(size=(12, 12)) + np.eye(12), rng.normal(size=12))}.items():
        begin("lu_solve", name)
        emit("A", m)
        emit("b", v)
        emit("x", np.linalg.solve(m, v))
        end()


def not_a_knot_cases(rng):
    for name, n, scale in (("nak4", 4, 1.0), ("nak5", 5, 1.0), ("nak12", 12, 1.0), ("nak30", 30, 1e-3)):
        x, y, u = points(rng, n, x0=-2.0 * scale, scale=scale)
        spline = CubicSpline(x, y, bc_type="not-a-knot")
        xe = evaluation_points(x, 0.5 * scale)
        begin("not_a_knot", name)
        emit("x", x)
        emit("y", y)
        emit("u", u)
        emit("xe", xe)
        emit("ye", spline(xe))
        end()


def akima_cases(rng):
    for name, n in (("akima3", 3), ("akima5", 5), ("akima16", 16)):
        x, y, u = points(rng, n, x0=1.0)
        akima = Akima1DInterpolator(x, y)
        xe = np.linspace(x[0], x[-1], 57)
        begin("akima", name)
        emit("x", x)
        emit("y", y)
        emit("u", u)
        emit("xe", xe)
        emit("ye", akima(xe))
        end()


def parabolic_end_spline(x, y):
    """The spline whose end segments are parabolas, from a dense solve of
    its defining system; returns a function of x."""
    n = len(x)
    h = np.diff(x)
    m = np.diff(y) / h
    k = n - 2
    a = np.zeros((k, k))
    r = np.zeros(k)
    for row in range(k):
        i = row + 1
        if row > 0:
            a[row, row - 1] = h[i - 1]
        a[row, row] = 2.0 * (h[i - 1] + h[i])
        if row < k - 1:
            a[row, row + 1] = h[i]
        r[row] = 3.0 * (m[i] - m[i - 1])
    # Half second derivatives equal at both ends of the first and last interval.
    a[0, 0] += h[0]
    a[k - 1, k - 1] += h[n - 2]
    c = np.empty(n)
    c[1:n - 1] = np.linalg.solve(a, r)
    c[0] = c[1]
    c[n - 1] = c[n - 2]

    def value(t):
        i = np.clip(np.searchsorted(x, t, side="right") - 1, 0, n - 2)
        d = t - x[i]
        a1 = m[i] - (2.0 * c[i] + c[i + 1]) * h[i] / 3.0
        a3 = (c[i + 1] - c[i]) / (3.0 * h[i])
        return y[i] + a1 * d + c[i] * d ** 2 + a3 * d ** 3

    return value


def parabolic_cases(rng):
    for name, n in (("par4", 4), ("par9", 9), ("par25", 25)):
        x, y, u = points(rng, n, x0=0.5)
        xe = evaluation_points(x, 0.7)
        begin("parabolic", name)
        emit("x", x)
        emit("y", y)
        emit("u", u)
        emit("xe", xe)
        emit("ye", parabolic_end_spline(x, y)(xe))
        end()


def piecewise_rows(x, y, u, k):
    """Groups of k + 1 points, each starting at the last point of the one
    before, the last group moved back to end at the last point."""
    n = len(x)
    rows = []
    start = 0
    while True:
        start = min(start, n - 1 - k)
        g = slice(start, start + k + 1)
        coefficients = np.polyfit(x[g], y[g], k)[::-1]
        row = [x[start]] + list(coefficients) + [0.0] * (3 - k) + [max(u[g])]
        rows.append(row)
        start += k
        if start >= n - 1:
            return rows


def piecewise_cases(rng):
    for name, n, k in (("lin2", 2, 1), ("lin6", 6, 1), ("quad3", 3, 2), ("quad4", 4, 2),
                       ("quad7", 7, 2), ("quad8", 8, 2)):
        x, y, u = points(rng, n, x0=-1.0)
        begin("piecewise%d" % k, name)
        emit("x", x)
        emit("y", y)
        emit("u", u)
        emit("rows", piecewise_rows(x, y, u, k))
        end()


def quadratic_table_values(rows, xe):
    """The exported quadratic table at xe: the last row whose level is not
    above x (the first row below all levels), c0 + (c1 + c2 x) x."""
    levels = [r[0] for r in rows]
    ye = []
    for x in xe:
        i = max(int(np.searchsorted(levels, x, side="right")) - 1, 0)
        r = rows[i]
        ye.append(r[1] + (r[2] + r[3] * x) * x)
    return ye


def quadratic_cases(rng):
    for name, n, x0, scale in (("q5", 5, -2.0, 1.0), ("q9", 9, 0.0, 1.0), ("q10", 10, 1e3, 50.0)):
        x, y, u = points(rng, n, x0=x0, scale=scale)
        rows = piecewise_rows(x, y, u, 2)
        xe = np.concatenate((evaluation_points(x, 0.5 * scale), x))
        begin("quadratic", name)
        emit("x", x)
        emit("y", y)
        emit("u", u)
        emit("rows", rows)
        emit("xe", xe)
        emit("ye", quadratic_table_values(rows, xe))
        end()


def main():
    rng = np.random.default_rng(20240318)
    print("# Reference values of the numerics tests, written by numerics_reference.py")
    print("# numpy %s, scipy %s" % (np.__version__, scipy.__version__))
    lu_cases(rng)
    not_a_knot_cases(rng)
    akima_cases(rng)
    parabolic_cases(rng)
    piecewise_cases(rng)
    quadratic_cases(rng)
    return 0


if __name__ == "__main__":
    sys.exit(main())
