#!/usr/bin/env python3
"""Writes a deterministic survey point file in the PNEZD comma layout.

    generate.py POINTS OUT.asc

Point numbers run from 1 to POINTS; the points lie on a grid of blocks with
a little jitter, elevations wander around 100 m. Every fourth point carries
a description whose code the example description library lists (TREE, MH,
FH, ...), so that it gets a symbol; the others carry codes it does not list
(EP, CL, GRD, ...). The same bytes come out on every run and every machine:
the pseudo-random numbers come from a small generator of our own.
"""

import sys

LISTED = ["TREE 12IN", "MH.STORM", "FH", "CB", "UP 40", "BM CONTROL", "SIGN STOP", "TREE 6IN"]
UNLISTED = ["EP", "CL", "GRD", "TOE", "TOP", "BLDG COR", "FENCE", "EW", "WALL.RET"]


class Lcg:
    """The 64-bit linear congruential generator of Knuth's MMIX."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return self.state >> 11

    def unit(self):
        return self.next() / float(1 << 53)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: generate.py POINTS OUT.asc\n")
        return 2
    count = int(sys.argv[1])
    rng = Lcg(20261218)
    side = max(1, int(count ** 0.5))
    lines = []
    for n in range(1, count + 1):
        i = n - 1
        easting = 5000.0 + (i % side) * 2.5 + rng.unit() * 0.8
        northing = 10000.0 + (i // side) * 2.5 + rng.unit() * 0.8
        elevation = 100.0 + rng.unit() * 15.0
        if n % 4 == 0:
            description = LISTED[rng.next() % len(LISTED)]
        else:
            description = UNLISTED[rng.next() % len(UNLISTED)]
        lines.append("%d,%.3f,%.3f,%.3f,%s\n" % (n, northing, easting, elevation, description))
    with open(sys.argv[2], "w", newline="\n", encoding="ascii") as out:
        out.writelines(lines)
    return 0


if __name__ == "__main__":
    sys.exit(main())
