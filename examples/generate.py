#!/usr/bin/env python3
"""Writes the example data under examples/: the description library and its
symbol drawings (ASCII DXF R12) in drive_c/vurovi/dwglib/, small point files
in every layout and form in points/, and survey.asc, a sample survey of a
street with its trees, manholes, hydrants and the like.

Deterministic: the same files come out on every run and every machine (the
pseudo-random numbers come from a small generator of our own). Run it from
anywhere: python3 examples/generate.py
"""

import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DWGLIB = os.path.join(HERE, "drive_c", "vurovi", "dwglib")
POINTS = os.path.join(HERE, "points")


def write(path, text, newline="\n"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline=newline, encoding="ascii") as out:
        out.write(text)


# --- symbol drawings ---------------------------------------------------------

def dxf_real(value):
    text = "%.6f" % value
    return text.rstrip("0").rstrip(".") if "." in text else text


def line(x1, y1, x2, y2):
    return [("0", "LINE"), ("8", "0"), ("10", x1), ("20", y1), ("30", 0.0),
            ("11", x2), ("21", y2), ("31", 0.0)]


def circle(x, y, r):
    return [("0", "CIRCLE"), ("8", "0"), ("10", x), ("20", y), ("30", 0.0), ("40", r)]


def polygon(points):
    tags = []
    for i, (x1, y1) in enumerate(points):
        x2, y2 = points[(i + 1) % len(points)]
        tags += line(x1, y1, x2, y2)
    return tags


def symbol_dxf(entities):
    tags = [("0", "SECTION"), ("2", "HEADER"), ("9", "$ACADVER"), ("1", "AC1009"),
            ("9", "$INSBASE"), ("10", 0.0), ("20", 0.0), ("30", 0.0), ("0", "ENDSEC"),
            ("0", "SECTION"), ("2", "TABLES"),
            ("0", "TABLE"), ("2", "LAYER"), ("70", "1"),
            ("0", "LAYER"), ("2", "0"), ("70", "0"), ("62", "7"), ("6", "CONTINUOUS"),
            ("0", "ENDTAB"), ("0", "ENDSEC"),
            ("0", "SECTION"), ("2", "ENTITIES")]
    tags += entities
    tags += [("0", "ENDSEC"), ("0", "EOF")]
    lines = []
    for code, value in tags:
        lines.append("%3s" % code if len(code) < 3 else code)
        lines.append(dxf_real(value) if isinstance(value, float) else value)
    return "\n".join(lines) + "\n"


def tree():
    # A crown of radius 1.5 with four trunk marks towards its centre.
    tags = circle(0.0, 0.0, 1.5) + circle(0.0, 0.0, 0.15)
    for k in range(4):
        a = math.pi / 4 + k * math.pi / 2
        tags += line(0.4 * math.cos(a), 0.4 * math.sin(a), 1.5 * math.cos(a), 1.5 * math.sin(a))
    return tags


def manhole():
    # A cover of radius 1 with a cross of its bars.
    return circle(0.0, 0.0, 1.0) + circle(0.0, 0.0, 0.8) + line(-0.8, 0.0, 0.8, 0.0) + line(0.0, -0.8, 0.0, 0.8)


def hydrant():
    # A barrel with two hose nozzles and the pumper nozzle.
    return circle(0.0, 0.0, 0.5) + line(-1.0, 0.0, -0.5, 0.0) + line(0.5, 0.0, 1.0, 0.0) + line(0.0, 0.5, 0.0, 1.0)


def catch_basin():
    # A grate: a square with its diagonals.
    s = 0.75
    return polygon([(-s, -s), (s, -s), (s, s), (-s, s)]) + line(-s, -s, s, s) + line(-s, s, s, -s)


def utility_pole():
    return circle(0.0, 0.0, 0.4) + line(-1.0, 0.0, 1.0, 0.0) + line(0.0, -1.0, 0.0, 1.0)


def benchmark():
    # A triangle around a centre dot.
    r = 1.0
    corners = [(r * math.cos(a), r * math.sin(a)) for a in (math.pi / 2, math.pi * 7 / 6, math.pi * 11 / 6)]
    return polygon(corners) + circle(0.0, 0.0, 0.1)


def sign():
    # A post with its panel.
    return line(0.0, 0.0, 0.0, 1.2) + polygon([(-0.6, 1.2), (0.6, 1.2), (0.6, 2.0), (-0.6, 2.0)])


SYMBOLS = {"TREE": tree, "MH": manhole, "FH": hydrant, "CB": catch_basin, "UP": utility_pole,
           "BM": benchmark, "SIGN": sign}


# --- point files ---------------------------------------------------------------

# The small sample, as (number, easting x, northing y, elevation, description).
SAMPLE = [
    (7, 300.0, 500.0, 12.25, "tree 12in"),
    (8, 305.25, 510.5, 12.4, "MH.STORM"),
    (9, 320.0, 495.0, 12.1, "fh"),
    (10, 310.0, 520.0, 12.55, "CB"),
    (11, 330.0, 505.0, 12.0, "EP"),
    (12, 325.0, 515.0, 12.3, ""),
]


def sample_lines(layout, delimiter):
    lines = []
    for number, x, y, z, description in SAMPLE:
        if layout == "pnezd":
            fields = ["%d" % number, "%.6f" % y, "%.6f" % x, "%.6f" % z, description]
        elif layout == "penzd":
            fields = ["%d" % number, "%.6f" % x, "%.6f" % y, "%.6f" % z, description]
        else:
            fields = ["%.6f" % x, "%.6f" % y, "%.6f" % z]
        lines.append(delimiter.join(fields))
    return "\n".join(lines) + "\n"


# --- the sample survey ------------------------------------------------------------

class Random:
    """A linear congruential generator, so that the survey is the same everywhere."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (self.state >> 11) / float(1 << 53)

    def uniform(self, low, high):
        return low + (high - low) * self.next()

    def choice(self, items):
        return items[int(self.next() * len(items)) % len(items)]


def survey():
    """A street corner on a local grid: Main Street runs east for 500 feet
    (northing about 5000, easting from 10000), Oak Avenue crosses it going
    north. Both are surveyed along their centre lines, pavement edges and
    curbs, with the trees of the lots beside them, manholes, hydrants, catch
    basins, poles, signs, ground shots and two control benchmarks."""
    rnd = Random(20261218)
    points = []

    def add(x, y, z, description):
        points.append((len(points) + 1, x, y, z, description))

    def ground(x, y):
        # The ground falls gently to the south-east.
        return 112.0 - 0.008 * (x - 10000.0) + 0.006 * (y - 4800.0) + rnd.uniform(-0.03, 0.03)

    main_y = lambda x: 5000.0 + 6.0 * math.sin((x - 10000.0) / 160.0)
    oak_x = 10250.0
    add(9990.0, 4790.0, 112.512, "BM CONTROL 1")
    add(10510.0, 5210.0, 109.918, "BM CONTROL 2")

    def street(stations, centre, along_x):
        for n, s in enumerate(stations):
            cx, cy = (s, centre(s)) if along_x else (centre(s), s)
            for offset, drop, code in ((0.0, 0.0, "CL"), (-15.0, 0.25, "EP"), (15.0, 0.25, "EP"),
                                       (-15.5, -0.5, "CURB.TOP"), (15.5, -0.5, "CURB.TOP")):
                x, y = (cx, cy + offset) if along_x else (cx + offset, cy)
                add(x, y, ground(x, y) - drop, code)
            if n % 4 == 2:
                add(cx + 1.5, cy + 1.0, ground(cx, cy) - 0.05, rnd.choice(["MH.STORM", "MH.SAN"]))
            if n % 4 == 0:
                for side in (-1, 1):
                    x, y = (cx - 1.0, cy + side * 15.2) if along_x else (cx + side * 15.2, cy - 1.0)
                    add(x, y, ground(x, y) - 0.45, "CB")
            if n % 6 == 3:
                x, y = (cx, cy + 17.5) if along_x else (cx - 17.5, cy)
                add(x, y, ground(x, y) + 0.6, "FH")
            if n % 5 == 1:
                x, y = (cx, cy - 19.0) if along_x else (cx + 19.0, cy)
                add(x, y, ground(x, y) + 0.7, "UP")

    street([10000.0 + 25.0 * k for k in range(21)], main_y, True)
    street([s for s in (4800.0 + 25.0 * k for k in range(17)) if abs(s - 5000.0) > 20.0], lambda y: oak_x, False)
    for x, y in ((oak_x - 18.0, 4982.0), (oak_x + 18.0, 5020.0)):
        add(x, y, ground(x, y) + 0.6, "SIGN STOP")

    trees = ["TREE 12IN OAK", "TREE 8IN MAPLE", "TREE 18IN OAK", "TREE 6IN BIRCH", "TREE 10IN ASH", "TREE.DEAD"]
    lots = ((10000.0, 10230.0, 5025.0, 5190.0), (10270.0, 10500.0, 5025.0, 5190.0),
            (10000.0, 10230.0, 4810.0, 4975.0), (10270.0, 10500.0, 4810.0, 4975.0))
    for x0, x1, y0, y1 in lots:
        for _ in range(11):
            x, y = rnd.uniform(x0 + 5.0, x1 - 5.0), rnd.uniform(y0 + 5.0, y1 - 5.0)
            add(x, y, ground(x, y) + 1.0, rnd.choice(trees))
        for gx in range(3):
            for gy in range(3):
                x = x0 + (x1 - x0) * (gx + 0.5) / 3 + rnd.uniform(-6.0, 6.0)
                y = y0 + (y1 - y0) * (gy + 0.5) / 3 + rnd.uniform(-6.0, 6.0)
                add(x, y, ground(x, y) + 1.2, "TOPO")
    lines = ["%d,%.3f,%.3f,%.3f,%s" % (number, y, x, z, description) for number, x, y, z, description in points]
    return "\n".join(lines) + "\n"


# The line library: the codes of the sample survey that kvlinetz joins into
# lines, with their layers' colours and linetypes, and 3D or flat.
LINE_LIBRARY = """; The line library: the codes whose points kvlinetz joins into lines.
; code      layer       colour  linetype    3D or 2D
EP          EDGE-PAVE   8       CONTINUOUS  3D
CURB.TOP    CURB        1       CONTINUOUS  3D
CL          CENTRE      5       DASHED      2D
"""


def main():
    write(os.path.join(DWGLIB, "kvdestd.lbr"), "".join(code + "\n" for code in SYMBOLS))
    write(os.path.join(DWGLIB, "kvlines.lbr"), LINE_LIBRARY)
    for code, make in SYMBOLS.items():
        write(os.path.join(DWGLIB, code + ".dxf"), symbol_dxf(make()))
    for layout in ("pnezd", "penzd", "xyz"):
        for form, delimiter in (("comma", ","), ("space", " ")):
            write(os.path.join(POINTS, "%s_%s.asc" % (layout, form)), sample_lines(layout, delimiter))
    # The same points with CR LF line ends, and the example line as typed.
    write(os.path.join(POINTS, "pnezd_comma_crlf.asc"), sample_lines("pnezd", ","), newline="\r\n")
    write(os.path.join(POINTS, "example.asc"), "7,500.0,300.0,12.25,tree 12in\n")
    # Blank lines between coordinates take no number.
    write(os.path.join(POINTS, "xyz_blank_lines.asc"), "\n100.5,200.25,10\n\n\n101.5,201.25,11\n\n")
    # Lines that do not fit PNEZD comma: a header, text for a number, the
    # space form, a line cut short, a coordinate that is no number; two fit.
    write(os.path.join(POINTS, "malformed.asc"),
          "PNT,NORTHING,EASTING,ELEV,DESC\n"
          "1,5000.000,10000.000,112.000,CL\n"
          "2,5010.000,east,112.100,EP\n"
          "3 5020.000 10020.000 112.200 EP\n"
          "4,5030.000,10030.000\n"
          "5,5040.000,10040.000,nan,CB\n"
          "6,5050.000,10050.000,112.500,TREE 6IN\n")
    write(os.path.join(HERE, "survey.asc"), survey())


if __name__ == "__main__":
    main()
