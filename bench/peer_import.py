#!/usr/bin/python3
"""The import job done with a DXF library instead: what a surveyor would
script without tavrin. Reads a PNEZD comma point file and writes an R12
drawing with, per point, the attributed KVNODE insert, the 2DNODE marker
with its KV2DNODE extended data and one symbol insert per matching entry of
the description library, the symbols taken from the drawings beside it.

    peer_import.py [--way auto-attribs|add-attrib] POINTS.asc DWGLIB_DIR OUT.dxf

The blocks KVNODE and 2DNODE are defined as tavrin-host's template defines
them, so that both drawings hold the same entities. Two ways of attaching
the three attributes to each KVNODE, the same drawing:
  auto-attribs  (the default) Insert.add_auto_attribs, which copies every
                ATTDEF of the block and transforms it by the insert's
                matrix: what the library's documentation shows;
  add-attrib    what the library's expert does for many inserts of one
                block at scale 1 and rotation 0: the ATTDEFs read once,
                and each ATTRIB added with Insert.add_attrib at the
                insertion point plus the ATTDEF's offset times the scale,
                its height times the scale, no matrix per attribute.
"""

import argparse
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


def attribute_layout(doc, name, scale):
    """Per ATTDEF of block name, in definition order: (tag, offset of its
    ATTRIB from the insertion point, its other DXF attributes), for inserts
    at the same scale on every axis and no rotation."""
    layout = []
    for attdef in doc.blocks.get(name).attdefs():
        attribs = attdef.dxfattribs(drop={"prompt", "handle", "owner", "tag", "text", "insert"})
        attribs["height"] = attdef.dxf.height * scale
        x, y, z = attdef.dxf.insert
        layout.append((attdef.dxf.tag, (x * scale, y * scale, z * scale), attribs))
    return layout


def main():
    parser = argparse.ArgumentParser(description="Import a PNEZD point file into a new R12 drawing.")
    parser.add_argument("--way", choices=("auto-attribs", "add-attrib"), default="auto-attribs")
    parser.add_argument("points")
    parser.add_argument("dwglib")
    parser.add_argument("out")
    options = parser.parse_args()
    points, dwglib, out = options.points, options.dwglib, options.out
    with open(os.path.join(dwglib, "kvdestd.lbr"), encoding="ascii") as words:
        library = words.read().split()

    doc = ezdxf.new("R12")
    doc.appids.new("KV2DNODE")
    define_node_blocks(doc)
    scale = doc.header.get("$LTSCALE", 1.0)
    msp = doc.modelspace()
    scaled = {"xscale": scale, "yscale": scale, "zscale": scale}
    layout = attribute_layout(doc, "KVNODE", scale) if options.way == "add-attrib" else None
    for number, x, y, z, description, code in read_points(points):
        node = msp.add_blockref("KVNODE", (x, y, z), dxfattribs=scaled)
        values = {"PNTNO": "%d" % number, "ELEV": "%.2f" % z, "DESC": description}
        if layout is None:
            node.add_auto_attribs(values)
        else:
            for tag, (dx, dy, dz), attribs in layout:
                node.add_attrib(tag, values.get(tag, ""), (x + dx, y + dy, z + dz), attribs)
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
