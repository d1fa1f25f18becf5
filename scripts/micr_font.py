"""Outlines of the two magnetic-ink fonts, as the printed shapes, in inches.

E-13B: every character is a union of rectangles on the font's 0.013-inch grid ("units", x to the
right, y down from the top of the character cell). The digits are 9 units (0.117 in) high and
4 to 7 units wide ('1' 4, '2' 5, '4' 7, the others 6); the four special symbols are 7 units
(0.091 in) wide. Thin strokes are 1 unit, the lower verticals of the digits 2 units. The
special symbols follow the published layout:
  transit  a bar with two blocks to its right, one reaching above the bar, one below it;
  amount   a low block, a bar and a high block, left to right;
  on-us    two level bars and a block on the upper right end of the right one, the whole
           lower than the digits;
  dash     three bars of one height.
Each character is centred horizontally in its 0.125-inch pitch; all stand on one baseline.

CMC-7: every character is seven vertical bars 0.23 mm wide whose centres are 0.30 mm (short
interval) or 0.50 mm (long interval) apart, drawn so wide that the analyser's widening of 2
pixels on each side at 300 dpi closes both gaps even in thin print and the widened character is
about its nominal 34 pixels. Digits and the five special symbols have two long intervals among
the six (as the code table is published), letters one or three (our own assignment). Each bar is
cut into the pieces that lie inside the character's readable shape, a centre-line drawing on a
4 x 6 grid traced with an elliptical pen 1.2 grid steps wide and 1.6 high (the grid's width from
the first bar to the last, its height with the pen 2.9 mm), so that the bars together outline
the character; every character reaches the first and the last bar. The readable shapes of the
letters are kept apart from those of the digits, which the bars cannot tell apart once closed.

Both fonts give `shapes(code)` -> list of (x0, y0, x1, y1) rectangles in inches relative to the
left of the pitch cell and the top of the character, and `PITCH` and `HEIGHT` in inches.
"""
import math

INCH_PER_MM = 1.0 / 25.4

# ---------------------------------------------------------------------------------------------
# E-13B

E13B_UNIT = 0.013
E13B_PITCH = 0.125
E13B_HEIGHT = 9 * E13B_UNIT

# (width in units, rectangles in units)
E13B = {
    "0": (6, [(0, 0, 6, 1), (0, 0, 1, 5), (5, 0, 6, 5), (0, 4, 2, 9), (4, 4, 6, 9), (0, 8, 6, 9)]),
    "1": (4, [(0, 0, 3, 2), (2, 0, 3, 5), (2, 4, 4, 9)]),
    "2": (5, [(0, 0, 5, 1), (4, 0, 5, 4.5), (0, 3.5, 5, 4.5), (0, 3.5, 2, 9), (0, 7.5, 5, 9)]),
    "3": (6, [(0, 0, 6, 1), (5, 0, 6, 4.5), (2, 3.5, 6, 4.5), (4, 3.5, 6, 9), (0, 7.5, 6, 9)]),
    "4": (7, [(0, 0, 1, 6), (0, 5, 7, 6), (4, 2, 6, 9)]),
    "5": (6, [(0, 0, 6, 1), (0, 0, 1, 4.5), (0, 3.5, 6, 4.5), (4, 3.5, 6, 9), (0, 8, 6, 9)]),
    "6": (6, [(0, 0, 1, 9), (0, 4, 2, 9), (0, 0, 5, 1), (0, 3.5, 6, 4.5), (4, 3.5, 6, 9),
              (0, 8, 6, 9)]),
    "7": (6, [(0, 0, 6, 1), (5, 0, 6, 4), (2.5, 3, 6, 4), (2.5, 3, 4.5, 9)]),
    "8": (6, [(1, 0, 5, 1), (1, 0, 2, 4.5), (4, 0, 5, 4.5), (0, 3.5, 6, 4.5), (0, 3.5, 2, 9),
              (4, 3.5, 6, 9), (0, 8, 6, 9)]),
    "9": (6, [(0, 0, 6, 1), (0, 0, 1, 4.5), (5, 0, 6, 4.5), (0, 3.5, 6, 4.5), (4, 3.5, 6, 9),
              (2, 8, 6, 9)]),
    # transit
    "A": (7, [(0, 1.5, 1.5, 7.5), (3.5, 0, 7, 3), (3.5, 6, 7, 9)]),
    # amount
    "B": (7, [(0, 5.5, 2, 9), (3, 1.5, 4.5, 7.5), (5, 0, 7, 3.5)]),
    # on-us
    "C": (7, [(0, 4.5, 1.5, 9), (2.5, 4.5, 4, 9), (3.75, 3, 7, 5.5)]),
    # dash
    "D": (7, [(0, 2.5, 1.5, 7.5), (2.75, 2.5, 4.25, 7.5), (5.5, 2.5, 7, 7.5)]),
}
E13B_CODES = "0123456789ABCD"


def e13b_shapes(code):
    width, rects = E13B[code]
    x_off = (E13B_PITCH / E13B_UNIT - width) / 2.0
    return [((x0 + x_off) * E13B_UNIT, y0 * E13B_UNIT, (x1 + x_off) * E13B_UNIT, y1 * E13B_UNIT)
            for x0, y0, x1, y1 in rects]


# ---------------------------------------------------------------------------------------------
# CMC-7

CMC7_PITCH = 0.125
CMC7_HEIGHT = 2.9 * INCH_PER_MM
CMC7_BAR = 0.23 * INCH_PER_MM
CMC7_SHORT = 0.30 * INCH_PER_MM
CMC7_LONG = 0.50 * INCH_PER_MM

# The six intervals of each character, 1 = long. Digits and specials: two long intervals.
CMC7_INTERVALS = {
    "0": "001100", "1": "100010", "2": "011000", "3": "101000", "4": "100100",
    "5": "000110", "6": "001010", "7": "110000", "8": "010010", "9": "010100",
    "/": "100001", "<": "010001", "#": "001001", ">": "000101", "^": "000011",
}


def _letter_intervals():
    """Letters take the patterns with one long interval, then those with three, in order."""
    one = ["".join("1" if i == k else "0" for i in range(6)) for k in range(6)]
    three = []
    for a in range(6):
        for b in range(a + 1, 6):
            for c in range(b + 1, 6):
                three.append("".join("1" if i in (a, b, c) else "0" for i in range(6)))
    patterns = one + three
    return {chr(ord("A") + i): patterns[i] for i in range(26)}


CMC7_INTERVALS.update(_letter_intervals())

# Centre lines of the readable shapes on a 4 x 6 grid (x to the right, y down).
_O_RING = [(1.5, 0), (2.5, 0), (4, 1.5), (4, 4.5), (2.5, 6), (1.5, 6), (0, 4.5), (0, 1.5),
           (1.5, 0)]
CMC7_SKELETON = {
    "0": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)]],
    "1": [[(0, 1.5), (2, 0), (2, 6)], [(0, 6), (4, 6)]],
    "2": [[(0, 1), (1, 0), (3, 0), (4, 1), (4, 2), (0, 6), (4, 6)]],
    "3": [[(0, 0.5), (1, 0), (3, 0), (4, 1), (4, 2), (3, 3), (1.5, 3)],
          [(3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5.5)]],
    "4": [[(3, 6), (3, 0), (0, 4), (4, 4)]],
    "5": [[(4, 0), (0, 0), (0, 3), (3, 3), (4, 4), (4, 5), (3, 6), (0, 6)]],
    "6": [[(3.5, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 4), (3, 3), (0, 3)]],
    "7": [[(0, 0), (4, 0), (1.5, 6)]],
    "8": [[(1.5, 0), (2.5, 0), (3.5, 0.75), (3.5, 2.25), (2.5, 3), (1.5, 3), (0.5, 2.25),
           (0.5, 0.75), (1.5, 0)],
          [(1.5, 3), (2.5, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5), (0, 4), (1.5, 3)]],
    "9": [[(4, 3), (1, 3), (0, 2), (0, 1), (1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (0.5, 6)]],
    "/": [[(4, 0), (0, 6)]],
    "<": [[(4, 0), (0, 3), (4, 6)]],
    "#": [[(0, 1.5), (4, 1.5)], [(0, 4.5), (4, 4.5)], [(1.3, 0), (1.3, 6)], [(2.7, 0), (2.7, 6)]],
    ">": [[(0, 0), (4, 3), (0, 6)]],
    "^": [[(0, 3), (2, 0), (4, 3)], [(2, 0), (2, 6)]],
    "A": [[(0, 6), (0, 2), (2, 0), (4, 2), (4, 6)], [(0, 3.5), (4, 3.5)]],
    "B": [[(0, 0), (0, 6), (3, 6), (4, 5), (4, 4), (3, 3), (0, 3)],
          [(0, 0), (2.5, 0), (3.5, 1), (3.5, 2), (2.5, 3)]],
    "C": [[(4, 0.5), (3.5, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3.5, 6), (4, 5.5)]],
    "D": [[(0, 0), (0, 6), (2.5, 6), (4, 4.5), (4, 1.5), (2.5, 0), (0, 0)]],
    "E": [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]],
    "F": [[(4, 0), (0, 0), (0, 6)], [(0, 3), (3, 3)]],
    "G": [[(4, 0.5), (3.5, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 3.5),
           (2.5, 3.5)]],
    "H": [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    "I": [[(0, 0), (4, 0)], [(2, 0), (2, 6)], [(0, 6), (4, 6)]],
    "J": [[(1, 0), (4, 0)], [(3, 0), (3, 5), (2, 6), (1, 6), (0, 5)]],
    "K": [[(0, 0), (0, 6)], [(4, 0), (0, 3.5)], [(1.5, 2.5), (4, 6)]],
    "L": [[(0, 0), (0, 6), (4, 6)]],
    "M": [[(0, 6), (0, 0), (2, 3), (4, 0), (4, 6)]],
    "N": [[(0, 6), (0, 0), (4, 6), (4, 0)]],
    "O": [_O_RING],
    "P": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2.5), (3, 3.5), (0, 3.5)]],
    "Q": [_O_RING, [(3, 4.8), (4.4, 6.4)]],
    "R": [[(0, 6), (0, 0), (3, 0), (4, 0.75), (4, 2.25), (3, 3), (0, 3)], [(1.5, 3), (4, 6)]],
    "S": [[(4, 0.5), (3, 0), (1, 0), (0, 1), (0, 2), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5.5)]],
    "T": [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
    "U": [[(0, 0), (0, 5), (1, 6), (3, 6), (4, 5), (4, 0)]],
    "V": [[(0, 0), (2, 6), (4, 0)]],
    "W": [[(0, 0), (1, 6), (2, 3), (3, 6), (4, 0)]],
    "X": [[(0, 0), (4, 6)], [(4, 0), (0, 6)]],
    "Y": [[(0, 0), (2, 3), (4, 0)], [(2, 3), (2, 6)]],
    "Z": [[(0, 0), (4, 0), (0, 6), (4, 6)]],
}
CMC7_CODES = "0123456789/<#>^ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def _segment_distance(px, py, a, b, rx, ry):
    """Distance from (px, py) to the segment a-b in a space where the pen is a unit circle."""
    ax, ay = a[0] / rx, a[1] / ry
    bx, by = b[0] / rx, b[1] / ry
    px, py = px / rx, py / ry
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def cmc7_bar_centres(code):
    """Centres of the seven bars in inches from the first bar's centre."""
    centres = [0.0]
    for bit in CMC7_INTERVALS[code]:
        centres.append(centres[-1] + (CMC7_LONG if bit == "1" else CMC7_SHORT))
    return centres


def cmc7_shapes(code, steps=240):
    """The bar pieces of a character: each bar keeps the rows where the pen-traced readable
    shape covers the bar's centre line (sampled at `steps` rows over the height)."""
    centres = cmc7_bar_centres(code)
    span = centres[-1]
    x_off = (CMC7_PITCH - span - CMC7_BAR) / 2.0 + CMC7_BAR / 2.0
    pen_x, pen_y = 0.6, 0.8  # the pen's half width and half height in grid steps
    # The grid's 4 steps across span the bars' centres; its 6 steps down, with the pen above
    # and below, span the height.
    segments = []
    for line in CMC7_SKELETON[code]:
        segments += list(zip(line, line[1:]))
    rects = []
    for centre in centres:
        gx = centre / span * 4.0
        run_start = None
        for i in range(steps + 1):
            inside = False
            if i < steps:
                gy = (i + 0.5) / steps * (6 + 2 * pen_y) - pen_y
                inside = any(_segment_distance(gx, gy, a, b, pen_x, pen_y) <= 1.0 + 1e-9
                             for a, b in segments)
            if inside and run_start is None:
                run_start = i
            elif not inside and run_start is not None:
                y0 = run_start / steps * CMC7_HEIGHT
                y1 = i / steps * CMC7_HEIGHT
                x = x_off + centre
                rects.append((x - CMC7_BAR / 2.0, y0, x + CMC7_BAR / 2.0, y1))
                run_start = None
    bars = {round((r[0] - x_off) / CMC7_SHORT * 10) for r in rects}
    assert len(bars) == 7, "every bar of %r holds ink" % code
    return rects


FONTS = {
    "e13b": {"codes": E13B_CODES, "pitch": E13B_PITCH, "height": E13B_HEIGHT,
             "shapes": e13b_shapes},
    "cmc7": {"codes": CMC7_CODES, "pitch": CMC7_PITCH, "height": CMC7_HEIGHT,
             "shapes": cmc7_shapes},
}
