#!/usr/bin/python3
"""The import job done with a DXF library instead: what a surveyor would
script without tavrin. Reads a PNEZD comma point file and writes an R12
drawing with, per point, the attributed KVNODE insert, the 2DNODE marker
with its KV2DNODE extended data and one symbol insert per matching entry of
the description library, the symbols taken from the drawings beside it.

    peer_import.py POINTS.asc DWGLIB_DIR OUT.dxf

The blocks KVNODE and 2DNODE are defined as tavrin-host's template defines
them, so that both drawings hold the same entities.
"""

import os
import sys

import ezdxf


def define_node_blocks(doc):
    node = doc.blocks.new("KVNODE")
    node.add_circle((0, 0, 0), 0.15)
    for y, prompt, tag in ((0.15, "Point number", "PNTNO"), (-0.1, "Elevation", "ELEV"),
                           (-0.35, "Description", "DESC")):
        node.add_attdef(tag, (0.3, y, 0), dxfattribs={"height": 0.2, "prompt": prompt})
    marker = doc.blocks.new("2DNODE")
    marker.add_line((-0.25, 0, 0), (0.25, 0, 0))
    marker.add_line((0, -0.25, 0), (0, 0.25, 0))


def define_symbol(doc, dwglib, code):
    """Defines block CODE from the model space of dwglib/CODE.dxf."""
    source = ezdxf.readfile(os.path.join(dwglib, code + ".dxf"))
    block = doc.blocks.new(code)
    for entity in source.modelspace():
        block.add_foreign_entity(entity)


def read_points(path):
    """Yields (number, x, y, z, description, code) per PNEZD comma line."""
    with open(path, "r", encoding="ascii", newline=None) as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not line.strip():
                continue
            fields = line.split(",", 4)
            number = int(fields[0])
            y, x, z = float(fields[1]), float(fields[2]), float(fields[3])
            description = fields[4].upper() if len(fields) > 4 else ""
            code = description
            for stop in (".", " "):
                code = code.split(stop, 1)[0]
            yield number, x, y, z, description, code


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: peer_import.py POINTS.asc DWGLIB_DIR OUT.dxf\n")
        return 2
    points, dwglib, out = sys.argv[1:]
    with open(os.path.join(dwglib, "kvdestd.lbr"), encoding="ascii") as words:
        library = words.read().split()

    doc = ezdxf.new("R12")
    doc.appids.new("KV2DNODE")
    define_node_blocks(doc)
    scale = doc.header.get("$LTSCALE", 1.0)
    msp = doc.modelspace()
    scaled = {"xscale": scale, "yscale": scale, "zscale": scale}
    for number, x, y, z, description, code in read_points(points):
        node = msp.add_blockref("KVNODE", (x, y, z), dxfattribs=scaled)
        node.add_auto_attribs({"PNTNO": "%d" % number, "ELEV": "%.2f" % z, "DESC": description})
        marker = msp.add_blockref("2DNODE", (x, y, 0), dxfattribs=scaled)
        marker.set_xdata("KV2DNODE", [(1000, "KV%d" % number)])
        for entry in library:
            if entry == code:
                if code not in doc.blocks:
                    define_symbol(doc, dwglib, code)
                msp.add_blockref(code, (x, y, 0), dxfattribs=scaled)
    doc.saveas(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
