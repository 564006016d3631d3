#!/usr/bin/python3
"""The export job done with a DXF library instead: reads a drawing and
writes its KVNODE point nodes as a PNEZD comma point file, the way
kvexprtz1 writes it (ascending point number, equal numbers the later in
the drawing first, numbers below 1 left out, descriptions of more than 32
characters written empty, reals with six decimals).

    peer_export.py [--way document|tags] DRAWING.dxf OUT.asc

Two ways, the same file:
  document  (the default) loads the whole document with ezdxf.readfile and
            queries its model space for the KVNODE inserts: what most
            scripts over the library do;
  tags      what the library's expert does for a job that reads a few
            entities of a large file: ezdxf's own low-level tag loader
            (ezdxf.lldxf.tagger.ascii_tags_loader) streams the tags, and
            the KVNODE inserts of model space and their ATTRIBs are picked
            out of them, no document built.
"""

import argparse
import re
import sys

import ezdxf

LEADING_NUMBER = re.compile(r"\s*([+-]?\d*)")


def number_of(text):
    """The point number as atol reads it from the number attribute."""
    digits = LEADING_NUMBER.match(text).group(1)
    return int(digits) if digits not in ("", "+", "-") else 0


def nodes_of_document(path):
    """(number text, x, y, z, description) of each model-space KVNODE with
    three attributes or more, in drawing order, from the whole document."""
    doc = ezdxf.readfile(path)
    for node in doc.modelspace().query('INSERT[name=="KVNODE"]'):
        attributes = list(node.attribs)
        if len(attributes) < 3:
            continue
        x, y, z = node.dxf.insert
        yield attributes[0].dxf.text, x, y, z, attributes[2].dxf.text


def nodes_of_tags(path):
    """The same as nodes_of_document, from the tags of the ENTITIES section:
    an INSERT named KVNODE in model space (no 67 of 1) whose attributes
    follow (66 of 1), its ATTRIBs up to the SEQEND."""
    from ezdxf.filemanagement import dxf_file_info
    from ezdxf.lldxf.tagger import ascii_tags_loader

    encoding = dxf_file_info(path).encoding
    with open(path, "rt", encoding=encoding, errors="surrogateescape") as stream:
        tags = ascii_tags_loader(stream)
        for tag in tags:  # up to the ENTITIES section
            if tag.code == 0 and tag.value == "SECTION":
                name = next(tags)
                if name.code == 2 and name.value == "ENTITIES":
                    break
        kind = None       # the entity being read
        insert = None     # [name, x, y, z, attributes follow, paper space] of an INSERT being read
        point = None      # (x, y, z) of the KVNODE whose ATTRIBs are being read
        texts = []        # their texts
        for tag in tags:
            code = tag.code
            if code == 0:
                kind = tag.value
                if insert is not None:
                    name, x, y, z, follows, paper = insert
                    insert = None
                    if name == "KVNODE" and follows and not paper:
                        point, texts = (x, y, z), []
                if kind == "INSERT":
                    insert = ["", 0.0, 0.0, 0.0, False, False]
                elif kind == "ATTRIB":
                    texts.append("")
                elif kind == "SEQEND":
                    if point is not None and len(texts) >= 3:
                        yield texts[0], point[0], point[1], point[2], texts[2]
                    point = None
                elif kind == "ENDSEC":
                    return
            elif insert is not None:
                if code == 10:
                    insert[1] = float(tag.value)
                elif code == 20:
                    insert[2] = float(tag.value)
                elif code == 30:
                    insert[3] = float(tag.value)
                elif code == 2:
                    insert[0] = tag.value
                elif code == 66:
                    insert[4] = int(tag.value) == 1
                elif code == 67:
                    insert[5] = int(tag.value) == 1
            elif code == 1 and point is not None and kind == "ATTRIB":
                texts[-1] = tag.value


def main():
    parser = argparse.ArgumentParser(description="Export the KVNODE points of a drawing as a PNEZD file.")
    parser.add_argument("--way", choices=("document", "tags"), default="document")
    parser.add_argument("drawing")
    parser.add_argument("out")
    options = parser.parse_args()
    nodes = nodes_of_tags if options.way == "tags" else nodes_of_document
    records = [(number_of(number), x, y, z, description if len(description) <= 32 else "")
               for number, x, y, z, description in nodes(options.drawing)]
    records.reverse()
    records = sorted((r for r in records if r[0] >= 1), key=lambda r: r[0])
    with open(options.out, "w", encoding="ascii", newline="\n") as out:
        out.writelines("%d,%f,%f,%f,%s\n" % (n, y, x, z, d) for n, x, y, z, d in records)
    return 0


if __name__ == "__main__":
    sys.exit(main())
