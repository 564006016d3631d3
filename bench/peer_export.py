#!/usr/bin/python3
"""The export job done with a DXF library instead: reads a drawing and
writes its KVNODE point nodes as a PNEZD comma point file, the way
kvexprtz1 writes it (ascending point number, equal numbers the later in
the drawing first, numbers below 1 left out, descriptions of more than 32
characters written empty, reals with six decimals).

    peer_export.py DRAWING.dxf OUT.asc
"""

import re
import sys

import ezdxf

LEADING_NUMBER = re.compile(r"\s*([+-]?\d*)")


def number_of(text):
    """The point number as atol reads it from the number attribute."""
    digits = LEADING_NUMBER.match(text).group(1)
    return int(digits) if digits not in ("", "+", "-") else 0


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: peer_export.py DRAWING.dxf OUT.asc\n")
        return 2
    doc = ezdxf.readfile(sys.argv[1])
    records = []
    for node in doc.modelspace().query('INSERT[name=="KVNODE"]'):
        attributes = list(node.attribs)
        if len(attributes) < 3:
            continue
        x, y, z = node.dxf.insert
        description = attributes[2].dxf.text
        if len(description) > 32:
            description = ""
        records.append((number_of(attributes[0].dxf.text), x, y, z, description))
    records.reverse()
    records = sorted((r for r in records if r[0] >= 1), key=lambda r: r[0])
    with open(sys.argv[2], "w", encoding="ascii", newline="\n") as out:
        out.writelines("%d,%f,%f,%f,%s\n" % (n, y, x, z, d) for n, x, y, z, d in records)
    return 0


if __name__ == "__main__":
    sys.exit(main())
