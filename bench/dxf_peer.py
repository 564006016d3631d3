#!/usr/bin/python3
"""ezdxf's side of bench_dxf: builds the same survey drawing (KVNODE point
nodes with three attributes, 2DNODE markers with KV2DNODE extended data, a
TREE symbol on every fourth point), then times saving it as R12 (or
VERSION: R2000 ... R2018) and reading it back with ezdxf.readfile.

    dxf_peer.py POINTS PATH [VERSION]

Prints the save and read times in seconds on one line.
"""

import sys
import time

import ezdxf


def main():
    points = int(sys.argv[1])
    path = sys.argv[2]
    doc = ezdxf.new(sys.argv[3] if len(sys.argv) > 3 else "R12")
    doc.appids.new("KV2DNODE")
    node = doc.blocks.new("KVNODE")
    node.add_circle((0, 0), 0.15)
    for tag, prompt, y in (("PNTNO", "Point number", 0.15), ("ELEV", "Elevation", -0.1),
                           ("DESC", "Description", -0.35)):
        node.add_attdef(tag, (0.3, y), dxfattribs={"height": 0.2, "prompt": prompt})
    marker = doc.blocks.new("2DNODE")
    marker.add_line((-0.25, 0), (0.25, 0))
    marker.add_line((0, -0.25), (0, 0.25))
    doc.blocks.new("TREE").add_circle((0, 0), 1.5)
    msp = doc.modelspace()
    for i in range(points):
        x = 5000.0 + (i % 1000) * 1.25 + 0.001 * (i % 7)
        y = 10000.0 + (i // 1000) * 1.25
        z = 100.0 + (i % 401) * 0.01
        number = str(i + 1)
        insert = msp.add_blockref("KVNODE", (x, y, z))
        for tag, value, dy in (("PNTNO", number, 0.15), ("ELEV", "%.2f" % z, -0.1),
                               ("DESC", "TREE 8IN OAK" if i % 4 == 0 else "TOPO", -0.35)):
            insert.add_attrib(tag, value, (x + 0.3, y + dy, z), dxfattribs={"height": 0.2})
        msp.add_blockref("2DNODE", (x, y)).set_xdata("KV2DNODE", [(1000, "KV" + number)])
        if i % 4 == 0:
            msp.add_blockref("TREE", (x, y))
    start = time.perf_counter()
    doc.saveas(path)
    save = time.perf_counter() - start
    start = time.perf_counter()
    ezdxf.readfile(path)
    read = time.perf_counter() - start
    print("%.3f %.3f" % (save, read))


if __name__ == "__main__":
    main()
