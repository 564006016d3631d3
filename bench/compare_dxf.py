#!/usr/bin/python3
"""Checks that two drawings hold the same survey points: reads both with
the DXF library (the strict reader), audits them, and compares their model
space inserts one by one: block name, insertion point, scales, rotation,
attribute tags and values, KV2DNODE extended data; and that every block
inserted is defined with the same number of entities.

    compare_dxf.py OURS.dxf PEERS.dxf

Prints one line and exits 0 when they are equivalent, 1 with the first
difference otherwise.
"""

import sys

import ezdxf


def inserts(path):
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    if auditor.errors or auditor.fixes:
        raise SystemExit("%s: audit found %d errors and %d fixes" % (path, len(auditor.errors), len(auditor.fixes)))
    rows = []
    for insert in doc.modelspace().query("INSERT"):
        d = insert.dxf
        xdata = tuple(insert.get_xdata("KV2DNODE")) if insert.has_xdata("KV2DNODE") else ()
        rows.append((d.name, tuple(round(v, 9) for v in d.insert),
                     round(d.xscale, 9), round(d.yscale, 9), round(d.zscale, 9), round(d.rotation, 9),
                     tuple((a.dxf.tag, a.dxf.text, tuple(round(v, 9) for v in a.dxf.insert)) for a in insert.attribs),
                     tuple((code, value) for code, value in xdata)))
    blocks = {name: len(doc.blocks.get(name)) for name in {row[0] for row in rows}}
    return rows, blocks


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: compare_dxf.py OURS.dxf PEERS.dxf\n")
        return 2
    ours, our_blocks = inserts(sys.argv[1])
    peers, peer_blocks = inserts(sys.argv[2])
    if len(ours) != len(peers):
        print("different: %d inserts against %d" % (len(ours), len(peers)))
        return 1
    for index, (a, b) in enumerate(zip(ours, peers)):
        if a != b:
            print("different at insert %d:\n  %s\n  %s" % (index, a, b))
            return 1
    if our_blocks != peer_blocks:
        print("different blocks: %s against %s" % (our_blocks, peer_blocks))
        return 1
    print("equivalent: %d inserts, blocks %s" % (len(ours), " ".join(sorted(our_blocks))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
