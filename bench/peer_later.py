#!/usr/bin/python3
"""ezdxf's side of bench/run's R2018 job: reads a drawing of R2000 or later
and writes it again in its own version, as the library's expert would:
ezdxf.readfile for the document and Drawing.saveas for the file, nothing
audited or queried between them. Python's cyclic garbage collector is off
for the run: the document is a few million objects made at once, none of
them garbage, and the collector would walk all of them again and again as
they are made.

    peer_later.py DRAWING.dxf OUT.dxf

Prints the seconds of the read and of the write, and the entities of model
space, as one JSON line.
"""

import gc
import json
import sys
import time

import ezdxf


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: peer_later.py DRAWING.dxf OUT.dxf\n")
        return 2
    gc.disable()
    start = time.perf_counter()
    doc = ezdxf.readfile(sys.argv[1])
    read = time.perf_counter() - start
    start = time.perf_counter()
    doc.saveas(sys.argv[2])
    write = time.perf_counter() - start
    print(json.dumps({"read": read, "write": write, "version": doc.dxfversion,
                      "model_space": len(doc.modelspace())}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
