#!/usr/bin/python3
"""Writes a road survey shot in cross sections, and the strings it holds.

    road_survey.py OUT.asc TRUTH.json [--typed none|numbers|marks]
                   [--points N] [--seed S]

The road runs north, bends right on a curve of radius 200 and runs on to the
north-east; a side road leaves it to the east. At every station, about 20 m
apart, the crew shoots across the road (left to right or back again): the
edge of pavement EP and the curb CURB on both sides, one code for both, and
the centre line CL. The right side is not shot across the side road's
mouth, and a stretch of the road is not shot at all (a bridge); both break
the strings there. The side road is shot after the road.

TRUTH.json lists the true strings: for each, its code and its point numbers
in order. --typed numbers gives each string a number after its code (EP1,
EP2, ...), --typed marks a B at its first point and an E at its last.
--points lays as many such surveys side by side, numbered on, as make N
points or just more (for the benchmarks). The same bytes come out on every run for the same arguments.
"""

import argparse
import json
import math

STEP = 20.0
RADIUS = 200.0
FIRST, BEND = 300.0, math.radians(60)
LENGTH = FIRST + RADIUS * BEND + 300.0
JUNCTION = 120.0                 # chainage of the side road
MOUTH = (JUNCTION - 30.0, JUNCTION + 30.0)  # no right side shot here
BRIDGE = (580.0, 660.0)          # nothing shot here
EDGE, CURB = 6.0, 6.3
SIDE_LENGTH = 200.0


class Lcg:
    """The 64-bit linear congruential generator of Knuth's MMIX."""

    def __init__(self, seed):
        self.state = seed

    def unit(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return (self.state >> 11) / float(1 << 53)

    def jitter(self, size):
        return (self.unit() * 2 - 1) * size


def centre(chainage):
    """Point and heading (radians east of north) of the road at chainage."""
    if chainage <= FIRST:
        return 0.0, chainage, 0.0
    if chainage <= FIRST + RADIUS * BEND:
        a = (chainage - FIRST) / RADIUS
        return RADIUS - RADIUS * math.cos(a), FIRST + RADIUS * math.sin(a), a
    rest = chainage - FIRST - RADIUS * BEND
    x0, y0 = RADIUS - RADIUS * math.cos(BEND), FIRST + RADIUS * math.sin(BEND)
    return x0 + rest * math.sin(BEND), y0 + rest * math.cos(BEND), BEND


def survey(rng, origin, first_number):
    """The points (number, x, y, z, code, string key) of one survey."""
    points = []
    ox, oy = origin

    def shoot(x, y, z, code, key):
        points.append([first_number + len(points), ox + x + rng.jitter(0.05), oy + y + rng.jitter(0.05),
                       z + rng.jitter(0.01), code, key])

    chainage = 0.0
    while chainage <= LENGTH:
        if BRIDGE[0] < chainage < BRIDGE[1]:
            chainage += STEP
            continue
        cx, cy, heading = centre(chainage)
        # Right of the heading is (cos, -sin) in east, north.
        rx, ry = math.cos(heading), -math.sin(heading)
        part = 0 if chainage < BRIDGE[0] else 1
        shots = [(-CURB, "CURB.TOP", "L"), (-EDGE, "EP", "L"), (0.0, "CL", "C"), (EDGE, "EP", "R"), (CURB, "CURB.TOP", "R")]
        if rng.unit() < 0.5:
            shots.reverse()
        for offset, code, side in shots:
            if side == "R" and MOUTH[0] < chainage < MOUTH[1]:
                continue
            key = ("road", code, side, part, "after" if side == "R" and chainage >= MOUTH[1] else "")
            z = 100.0 + 0.01 * chainage - 0.02 * abs(offset) + (0.15 if code == "CURB.TOP" else 0.0)
            shoot(cx + rx * offset, cy + ry * offset, z, code, key)
        chainage += STEP + rng.jitter(0.5)
    along = 25.0
    while along <= SIDE_LENGTH:
        shots = [(CURB, "CURB.TOP", "L"), (EDGE, "EP", "L"), (0.0, "CL", "C"), (-EDGE, "EP", "R"), (-CURB, "CURB.TOP", "R")]
        if rng.unit() < 0.5:
            shots.reverse()
        for offset, code, side in shots:
            z = 101.0 - 0.01 * along - 0.02 * abs(offset) + (0.15 if code == "CURB.TOP" else 0.0)
            shoot(along, JUNCTION + offset, z, code, ("side", code, side))
        along += STEP + rng.jitter(0.5)
    return points


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("truth")
    parser.add_argument("--typed", choices=["none", "numbers", "marks"], default="none")
    parser.add_argument("--points", type=int, default=1)
    parser.add_argument("--seed", type=int, default=20261219)
    options = parser.parse_args()
    rng = Lcg(options.seed)
    points = []
    k = 0
    while k == 0 or len(points) < options.points:
        origin = (10000.0 + (k % 40) * 1500.0, 5000.0 + (k // 40) * 1500.0)
        for point in survey(rng, origin, len(points) + 1):
            point[5] = (k,) + tuple(point[5])
            points.append(point)
        k += 1
    strings = {}
    for point in points:
        strings.setdefault(point[5], []).append(point)
    truth = sorted(strings.values(), key=lambda members: (members[0][4], members[0][0]))
    numbers = {}
    lines = []
    described = {}
    for members in truth:
        code = members[0][4]
        numbers[code] = numbers.get(code, 0) + 1
        for k, point in enumerate(members):
            text = code
            if options.typed == "numbers":
                text = "%s%d" % (code, numbers[code])
            elif options.typed == "marks" and len(members) > 1:
                text = code + (" B" if k == 0 else " E" if k == len(members) - 1 else "")
            described[point[0]] = text
    for number, x, y, z, code, _ in points:
        lines.append("%d,%.3f,%.3f,%.3f,%s" % (number, y, x, z, described[number]))
    with open(options.out, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
    with open(options.truth, "w") as out:
        json.dump([{"code": members[0][4], "points": [p[0] for p in members]} for members in truth], out)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
