#!/usr/bin/python3
"""The drawings tavrin-host saves, held against a DXF reader nobody here
wrote: Debian's python3-ezdxf.

    check_ezdxf.py TAVRIN_HOST EXAMPLES_FOLDER [TEST ...]

Each check runs tavrin-host in a fresh folder holding a copy of the
examples, as a surveyor would, and reads what it saved with
ezdxf.readfile (not the recover loader): the audit must find nothing to
report and nothing to fix, and attributes, extended data, positions and
scales must read back as placed. LibreCAD's dxf2pdf, when it is installed,
must draw a saved drawing.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import ezdxf
from ezdxf.tools.codepage import toencoding

HOST = None
EXAMPLES = None


def run_host(folder, *args, script=""):
    """Runs tavrin-host in folder with script; returns (status, stdout, stderr)."""
    script_path = os.path.join(folder, "session.scr")
    with open(script_path, "w") as out:
        out.write(script)
    done = subprocess.run([HOST, "--drive-c", "drive_c", "--script", script_path, *args],
                          cwd=folder, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


def read_clean(test, path):
    """Reads path with ezdxf and checks that its audit is clean. Of an R12
    file, the audit drops the SEQEND of each sequence in a block (ezdxf does
    so with the R12 files it writes itself): that is not held against it."""
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    test.assertEqual([str(e.message) for e in auditor.errors], [], "audit errors in " + path)
    fixes = [str(f.message) for f in auditor.fixes]
    if doc.dxfversion == "AC1009":
        fixes = [f for f in fixes if not re.fullmatch(r"Deleted SEQEND\(#\w+\) entity with invalid owner handle #None\.", f)]
    test.assertEqual(fixes, [], "audit fixes in " + path)
    return doc


def point_file(path):
    """The points of a PNEZD comma file (number, northing, easting, elevation,
    description) as (number, x, y, z, description); the import keeps
    descriptions in upper case."""
    points = []
    with open(path) as lines:
        for line in lines:
            fields = line.rstrip("\r\n").split(",")
            points.append((int(fields[0]), float(fields[2]), float(fields[1]), float(fields[3]), fields[4]))
    return points


def file_objects(path):
    """Every entity, table entry, block and object of a DXF file by its
    handle: its tags, numbers read as numbers. The header and the table
    heads (whose counts grow with what the host adds) are left out. Texts
    are read in the file's encoding, their \\U+XXXX escapes decoded, so
    that files of two versions compare by what their texts say."""
    with open(path, "rb") as raw:
        data = raw.read()
    version = re.search(rb"\$ACADVER\r?\n *1\r?\n(AC\d+)", data)
    page = re.search(rb"\$DWGCODEPAGE\r?\n *3\r?\n([^\r\n]*)", data)
    encoding = "utf-8"
    if version is None or version.group(1) < b"AC1021":
        encoding = toencoding(page.group(1).decode("ascii").strip()) if page else "cp1252"
    lines = data.decode(encoding, errors="surrogateescape").split("\n")
    found, current = {}, None

    def close():
        if current and current[0][1] not in ("SECTION", "TABLE"):
            handle = next((v for c, v in current if c in (5, 105)), None)
            if handle is not None:
                found[handle.strip().upper()] = current

    for k in range(0, len(lines) - 1, 2):
        code, value = int(lines[k]), lines[k + 1].rstrip("\r")
        if code == 0:
            close()
            current = []
        if current is None:
            continue
        try:
            if 10 <= code <= 59 or 110 <= code <= 149 or 210 <= code <= 239 or 1010 <= code <= 1059:
                value = float(value)
            elif 60 <= code <= 99 or 270 <= code <= 299 or 370 <= code <= 389 or 1060 <= code <= 1071:
                value = int(value)
        except ValueError:
            pass
        if isinstance(value, str):
            value = ezdxf.decode_dxf_unicode(value)
        current.append((code, value))
    close()
    return found


def later_drawing(version, path):
    """A drawing of version as ezdxf writes it, with what a site drawing
    holds: layers, lines, an LWPOLYLINE with bulges, MTEXT, a HATCH, a
    block with attributes and extended data."""
    doc = ezdxf.new(version)
    doc.layers.add("SITE", color=3)
    doc.appids.new("SURVEYOR")
    peg = doc.blocks.new("PEG")
    peg.add_circle((0, 0), 0.5)
    peg.add_attdef("ID", (0.6, 0), dxfattribs={"height": 0.25, "prompt": "Peg id"})
    msp = doc.modelspace()
    msp.add_line((480, 290), (530, 340), dxfattribs={"layer": "SITE"})
    if version != "R12":
        msp.add_lwpolyline([(500, 300, 0, 0, 0.5), (520, 300, 0, 0, 0), (520, 320, 0, 0, -1)],
                           format="xyseb", close=True, dxfattribs={"layer": "SITE"})
        msp.add_mtext("Lot 7\\Pcorner", dxfattribs={"insert": (505, 305), "char_height": 1.5})
        hatch = msp.add_hatch(color=2)
        hatch.paths.add_polyline_path([(500, 300), (510, 300), (510, 310)], is_closed=True)
    ref = msp.add_blockref("PEG", (507, 308))
    ref.add_attrib("ID", "P-17", (508, 308))
    ref.set_xdata("SURVEYOR", [(1000, "checked"), (1040, 0.1), (1070, 3)])
    doc.saveas(path)


class SavedDrawings(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tavrin-ezdxf-")
        for name in os.listdir(EXAMPLES):
            source = os.path.join(EXAMPLES, name)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(self.folder, name))
            else:
                shutil.copy(source, self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def base_drawing(self):
        """A drawing from the host's template that ezdxf has added a line and
        a circle to, on a layer of their own: the host never touches them."""
        status, _, err = run_host(self.folder, "--save", "template.dxf", script="QUIT\n")
        self.assertEqual(status, 0, err)
        doc = ezdxf.readfile(self.path("template.dxf"))
        doc.layers.add("SITE", color=3)
        doc.modelspace().add_line((480, 290), (530, 340), dxfattribs={"layer": "SITE"})
        doc.modelspace().add_circle((505, 315), 4.5, dxfattribs={"layer": "SITE"})
        doc.saveas(self.path("base.dxf"))

    def test_a_survey_saves_clean_and_reads_back_as_placed(self):
        self.base_drawing()
        script = ("SETVAR LTSCALE 2.5\n"
                  "kvimprtz1\npoints/pnezd_comma.asc\n1\n"
                  "INSERT\nc:\\vurovi\\dwglib\\MH\n530,340\nxyz\n2\n3\n\n30\n"
                  "QUIT\n")
        status, out, err = run_host(self.folder, "base.dxf", "--save", "first.dxf", script=script)
        self.assertEqual(status, 0, out + err)
        doc = read_clean(self, self.path("first.dxf"))
        msp = doc.modelspace()

        nodes = msp.query('INSERT[name=="KVNODE"]')
        markers = msp.query('INSERT[name=="2DNODE"]')
        points = point_file(self.path("points/pnezd_comma.asc"))
        self.assertEqual(len(nodes), len(points))
        self.assertEqual(len(markers), len(points))
        for node, marker, (number, x, y, z, description) in zip(nodes, markers, points):
            self.assertEqual(tuple(node.dxf.insert), (x, y, z))
            self.assertEqual((node.dxf.xscale, node.dxf.yscale, node.dxf.zscale), (2.5, 2.5, 2.5))
            self.assertEqual([(a.dxf.tag, a.dxf.text) for a in node.attribs],
                             [("PNTNO", str(number)), ("ELEV", "%.2f" % z), ("DESC", description.upper())])
            self.assertEqual(tuple(marker.dxf.insert), (x, y, 0))
            self.assertEqual((marker.dxf.xscale, marker.dxf.yscale), (2.5, 2.5))
            self.assertEqual(list(marker.get_xdata("KV2DNODE")), [(1000, "KV%d" % number)])
        self.assertIn("KV2DNODE", doc.appids)

        # The symbols: imported ones at the points, and one by path, scaled
        # and turned, each defined as a block from its drawing.
        symbols = [e for e in msp.query("INSERT") if e.dxf.name not in ("KVNODE", "2DNODE")]
        self.assertGreater(len(symbols), 1)
        for symbol in symbols:
            self.assertIn(symbol.dxf.name, doc.blocks)
            self.assertGreater(len(doc.blocks[symbol.dxf.name]), 0)
        mh = symbols[-1]
        self.assertEqual((mh.dxf.name, tuple(mh.dxf.insert)), ("MH", (530, 340, 0)))
        self.assertEqual((mh.dxf.xscale, mh.dxf.yscale, mh.dxf.zscale, mh.dxf.rotation), (2, 3, 2, 30))

        # What the host never touched is there as it was.
        line = msp.query("LINE")[0]
        self.assertEqual((line.dxf.layer, tuple(line.dxf.start), tuple(line.dxf.end)),
                         ("SITE", (480, 290, 0), (530, 340, 0)))
        circle = msp.query("CIRCLE")[0]
        self.assertEqual((circle.dxf.layer, tuple(circle.dxf.center), circle.dxf.radius), ("SITE", (505, 315, 0), 4.5))
        self.assertEqual(doc.layers.get("SITE").dxf.color, 3)

        # Loaded and saved again, the file is the same.
        status, out, err = run_host(self.folder, "first.dxf", "--save", "second.dxf", script="QUIT\n")
        self.assertEqual(status, 0, out + err)
        with open(self.path("first.dxf"), "rb") as first, open(self.path("second.dxf"), "rb") as second:
            self.assertTrue(first.read() == second.read(), "second save differs from the first")

        if shutil.which("librecad"):
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            subprocess.run(["timeout", "60", "librecad", "dxf2pdf", "-a", "-o", self.path("first.pdf"),
                            self.path("first.dxf")], cwd=self.folder, env=env, capture_output=True, timeout=90)
            self.assertTrue(os.path.getsize(self.path("first.pdf")) > 1000, "LibreCAD drew no PDF")
        else:
            print("librecad is not installed: its dxf2pdf check is left out", file=sys.stderr)

    def test_an_r12_file_written_by_ezdxf_survives_a_save(self):
        doc = ezdxf.new("R12")
        doc.layers.add("WALLS", color=1)
        doc.appids.new("SURVEYOR")
        block = doc.blocks.new("PEG")
        block.add_circle((0, 0), 0.5)
        block.add_attdef("ID", (0.6, 0), dxfattribs={"height": 0.25, "prompt": "Peg id"})
        msp = doc.modelspace()
        msp.add_line((0, 0, 0), (10.125, 20.0625, 1.5), dxfattribs={"layer": "WALLS"})
        msp.add_arc((5, 5), 2.5, 10, 200)
        msp.add_text("North wall", dxfattribs={"height": 0.75, "rotation": 15, "insert": (1, 2)})
        msp.add_polyline2d([(0, 0), (4, 0), (4, 3)], close=True)
        peg = msp.add_blockref("PEG", (7.25, 8.5), dxfattribs={"xscale": 1.5, "yscale": 1.5, "rotation": 45})
        peg.add_attrib("ID", "P-17", (8, 8.5))
        peg.set_xdata("SURVEYOR", [(1000, "checked"), (1040, 0.1), (1070, 3)])
        doc.saveas(self.path("ezdxf.dxf"))

        status, out, err = run_host(self.folder, "ezdxf.dxf", "--save", "saved.dxf", script="QUIT\n")
        self.assertEqual(status, 0, out + err)
        saved = read_clean(self, self.path("saved.dxf"))

        def summary(document):
            rows = []
            for e in document.modelspace():
                row = [e.dxftype(), e.dxf.layer]
                for name in ("start", "end", "center", "radius", "start_angle", "end_angle", "insert", "text",
                             "height", "rotation", "name", "xscale", "yscale"):
                    if e.dxf.hasattr(name):
                        value = e.dxf.get(name)
                        row.append((name, tuple(value) if hasattr(value, "x") else value))
                if e.dxftype() == "INSERT":
                    row.append([(a.dxf.tag, a.dxf.text, tuple(a.dxf.insert)) for a in e.attribs])
                    row.append(list(e.get_xdata("SURVEYOR")))
                if e.dxftype() == "POLYLINE":
                    row.append([tuple(v.dxf.location) for v in e.vertices])
                    row.append(e.is_closed)
                rows.append(row)
            return rows

        self.assertEqual(summary(saved), summary(ezdxf.readfile(self.path("ezdxf.dxf"))))
        self.assertEqual(saved.layers.get("WALLS").dxf.color, 1)
        self.assertEqual([e.dxftype() for e in saved.blocks["PEG"]], ["CIRCLE", "ATTDEF"])

    def test_a_drawing_made_elsewhere_gets_the_point_node_blocks_from_the_template(self):
        doc = ezdxf.new("R12")
        doc.layers.add("KERB", color=2)
        doc.modelspace().add_line((0, 0), (600, 400), dxfattribs={"layer": "KERB"})
        doc.saveas(self.path("other.dxf"))
        self.assertNotIn("KVNODE", ezdxf.readfile(self.path("other.dxf")).blocks)

        status, out, err = run_host(self.folder, "other.dxf", "--save", "saved.dxf",
                                    script="kvimprtz1\nsurvey.asc\n1\nQUIT\n")
        self.assertEqual(status, 0, out + err)
        for name in ("KVNODE", "2DNODE"):
            self.assertEqual(out.count("Block %s defined from the host's template." % name), 1, out)
        saved = read_clean(self, self.path("saved.dxf"))
        msp = saved.modelspace()
        points = point_file(self.path("survey.asc"))
        nodes = msp.query('INSERT[name=="KVNODE"]')
        self.assertEqual(len(nodes), len(points))
        self.assertEqual(len(msp.query('INSERT[name=="2DNODE"]')), len(points))
        for node, (number, x, y, z, description) in zip(nodes, points):
            self.assertEqual(tuple(node.dxf.insert), (x, y, z))
            self.assertEqual([(a.dxf.tag, a.dxf.text) for a in node.attribs],
                             [("PNTNO", str(number)), ("ELEV", "%.2f" % z), ("DESC", description.upper())])
        self.assertEqual([e.dxftype() for e in saved.blocks["KVNODE"]], ["CIRCLE", "ATTDEF", "ATTDEF", "ATTDEF"])
        self.assertEqual([e.dxftype() for e in saved.blocks["2DNODE"]], ["LINE", "LINE"])
        symbols = [e for e in msp.query("INSERT") if e.dxf.name not in ("KVNODE", "2DNODE")]
        self.assertGreater(len(symbols), 0, "the survey's symbols")
        for symbol in symbols:
            self.assertGreater(len(saved.blocks[symbol.dxf.name]), 0, symbol.dxf.name)
        self.assertEqual(len(msp.query('LINE[layer=="KERB"]')), 1)

    def test_binary_files_are_refused(self):
        ezdxf.new("R12").saveas(self.path("binary.dxf"), fmt="bin")
        status, out, err = run_host(self.folder, "binary.dxf", "--save", "out.dxf", script="QUIT\n")
        self.assertEqual(status, 3)
        self.assertIn("a binary DXF file of version AC1009; this host reads ASCII DXF only", err)
        self.assertEqual(out, "")
        self.assertFalse(os.path.exists(self.path("out.dxf")))

    def assert_kept(self, original, saved, owners=True):
        """Everything of original is in saved under its handle, as it was;
        without owners, the owners (330) the host gave or mended aside."""
        before, after = file_objects(original), file_objects(saved)
        self.assertGreater(len(before), 10, original)

        def kept(tags):
            return tags if owners else [tag for tag in tags if tag[0] != 330]

        for handle, tags in before.items():
            self.assertIn(handle, after, "%s: %s %s lost" % (saved, tags[0][1], handle))
            self.assertEqual(kept(after[handle]), kept(tags), "%s: %s %s changed" % (saved, tags[0][1], handle))

    def assert_no_worse(self, original, saved):
        """The audit finds in saved nothing it does not find in original."""
        def findings(path):
            auditor = ezdxf.readfile(path).audit()
            return sorted(re.sub(r"#\w+", "#", str(e.message)) for e in auditor.errors + auditor.fixes)
        before = findings(original)
        for finding in findings(saved):
            self.assertIn(finding, before, saved)
            before.remove(finding)

    def assert_saves_the_same(self, saved):
        """Opened and saved twice, a drawing gives the same bytes."""
        again = saved + ".again.dxf"
        status, out, err = run_host(self.folder, saved, "--save", again, script="QUIT\n")
        self.assertEqual(status, 0, out + err)
        with open(saved, "rb") as first, open(again, "rb") as second:
            self.assertTrue(first.read() == second.read(), saved + ": the second save differs")

    def test_drawings_of_every_version_take_an_import_and_save_whole(self):
        points = point_file(self.path("points/pnezd_comma.asc"))
        for version in ("R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"):
            with self.subTest(version=version):
                original = self.path("site_%s.dxf" % version)
                saved = self.path("saved_%s.dxf" % version)
                later_drawing(version, original)
                script = ("kvimprtz1\npoints/pnezd_comma.asc\n1\n"
                          "INSERT\nc:\\vurovi\\dwglib\\MH\n530,340\n1\n0\nQUIT\n")
                status, out, err = run_host(self.folder, original, "--save", saved, script=script)
                self.assertEqual(status, 0, out + err)
                doc = read_clean(self, saved)
                self.assertEqual(doc.dxfversion, ezdxf.readfile(original).dxfversion)
                msp = doc.modelspace()
                nodes = msp.query('INSERT[name=="KVNODE"]')
                self.assertEqual(len(nodes), len(points))
                for node, (number, x, y, z, description) in zip(nodes, points):
                    self.assertEqual(tuple(node.dxf.insert), (x, y, z))
                    self.assertEqual([(a.dxf.tag, a.dxf.text) for a in node.attribs],
                                     [("PNTNO", str(number)), ("ELEV", "%.2f" % z), ("DESC", description.upper())])
                markers = msp.query('INSERT[name=="2DNODE"]')
                self.assertEqual([list(m.get_xdata("KV2DNODE")) for m in markers],
                                 [[(1000, "KV%d" % p[0])] for p in points])
                self.assertGreater(len(doc.blocks["MH"]), 0)
                self.assert_kept(original, saved)
                self.assert_saves_the_same(saved)

    def test_the_module_gives_the_same_results_in_every_version(self):
        """The same survey imported into drawings of every version, saved and
        opened again: exports, the listing and the queries are the same."""
        script = ("(kvexprtz1)\nALL\n\nexported.asc\n1\n(listnode)\nALL\n\n(getnum)\n(getcrd)\nQUIT\n")
        results = {}
        for version in ("R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"):
            with self.subTest(version=version):
                later_drawing(version, self.path("site.dxf"))
                status, out, err = run_host(self.folder, "site.dxf", "--save", "imported.dxf",
                                            script="kvimprtz1\nsurvey.asc\n1\nQUIT\n")
                self.assertEqual(status, 0, out + err)
                status, out, err = run_host(self.folder, "imported.dxf", script=script)
                self.assertEqual(status, 0, out + err)
                with open(self.path("exported.asc")) as exported, open(self.path("drive_c/nodelist.txt")) as listed:
                    results[version] = (out, exported.read(), listed.read())
        self.assertGreater(len(results["R12"][1]), 100)
        for version, result in results.items():
            self.assertEqual(result, results["R12"], version)

    def test_new_drawings_are_saved_in_the_version_chosen(self):
        points = point_file(self.path("survey.asc"))
        for version in ("R2000", "R2004", "R2007", "R2010", "R2013", "R2018"):
            with self.subTest(version=version):
                saved = self.path("new_%s.dxf" % version)
                status, out, err = run_host(self.folder, "--dxf-version", version, "--save", saved,
                                            script="kvimprtz1\nsurvey.asc\n1\nQUIT\n")
                self.assertEqual(status, 0, out + err)
                doc = read_clean(self, saved)
                self.assertEqual(doc.acad_release, version)
                nodes = doc.modelspace().query('INSERT[name=="KVNODE"]')
                self.assertEqual([n.attribs[0].dxf.text for n in nodes], [str(p[0]) for p in points])
                self.assertEqual([e.dxftype() for e in doc.blocks["KVNODE"]], ["CIRCLE", "ATTDEF", "ATTDEF", "ATTDEF"])
                self.assert_saves_the_same(saved)

    def test_a_later_drawing_saved_as_r12_says_what_it_leaves_out(self):
        original = self.path("site.dxf")
        later_drawing("R2018", original)
        status, out, err = run_host(self.folder, original, script="SAVE down.dxf R12\nQUIT\n")
        self.assertEqual(status, 0, out + err)
        self.assertIn("Saved as R12 without what R12 cannot hold: 1 HATCH, 1 MTEXT, the CLASSES section, "
                      "the OBJECTS section.", out)
        doc = read_clean(self, self.path("down.dxf"))
        self.assertEqual(doc.dxfversion, "AC1009")
        msp = doc.modelspace()
        self.assertEqual([e.dxftype() for e in msp], ["LINE", "POLYLINE", "INSERT"])
        polyline = msp.query("POLYLINE")[0]
        self.assertTrue(polyline.is_closed)
        self.assertEqual([(v.dxf.location.x, v.dxf.location.y, v.dxf.bulge) for v in polyline.vertices],
                         [(500, 300, 0.5), (520, 300, 0), (520, 320, -1)])
        peg = msp.query("INSERT")[0]
        self.assertEqual([(a.dxf.tag, a.dxf.text) for a in peg.attribs], [("ID", "P-17")])
        self.assertEqual(list(peg.get_xdata("SURVEYOR")), [(1000, "checked"), (1040, 0.1), (1070, 3)])

    def test_parts_of_other_writers_serve_as_symbols_in_every_version(self):
        """A LibreCAD part and an ezdxf drawing of R2018 as symbols, in a new
        drawing of R12 and of R2018: the blocks they make hold what they
        drew, with their layers, and the saved drawing reads clean."""
        library = "/usr/share/librecad/library"
        sources = {"LOT": None}
        later_drawing("R2018", self.path("LOT.dxf"))
        sources["LOT"] = self.path("LOT.dxf")
        if os.path.isdir(library):
            parts = sorted(os.path.join(root, name) for root, _, names in os.walk(library)
                           for name in names if name.endswith(".dxf"))
            for k, part in enumerate(parts[::max(1, len(parts) // 4)]):
                shutil.copy(part, self.path("PART%d.dxf" % k))
                sources["PART%d" % k] = part
        for version in ("R12", "R2018"):
            with self.subTest(version=version):
                script = "".join("INSERT\n%s.dxf\n%d,0\n1\n0\n" % (name, 100 * k)
                                 for k, name in enumerate(sources)) + "QUIT\n"
                saved = self.path("symbols_%s.dxf" % version)
                status, out, err = run_host(self.folder, "--dxf-version", version, "--save", saved, script=script)
                self.assertEqual(status, 0, out + err)
                doc = read_clean(self, saved)
                for name, source in sources.items():
                    drawn = [e.dxftype() for e in ezdxf.readfile(source).modelspace() if not e.dxf.paperspace]
                    if version == "R12":
                        drawn = ["POLYLINE" if t == "LWPOLYLINE" else t for t in drawn
                                 if t in ("LINE", "ARC", "CIRCLE", "POINT", "TEXT", "INSERT", "LWPOLYLINE",
                                          "POLYLINE", "SOLID", "ATTDEF", "DIMENSION")]
                    self.assertEqual([e.dxftype() for e in doc.blocks[name]], drawn, name)
                self.assertIn("SITE", doc.layers)
                self.assertEqual(doc.layers.get("SITE").dxf.color, 3)
                self.assert_saves_the_same(saved)

    def test_drawings_of_other_writers_open_and_save_whole(self):
        """GDAL's DXF driver and LibreCAD's parts library (a sample of it)."""
        sources = []
        if shutil.which("ogr2ogr"):
            with open(self.path("site.geojson"), "w") as out:
                out.write('{"type":"FeatureCollection","features":['
                          '{"type":"Feature","properties":{"Layer":"ROADS"},"geometry":{"type":"LineString",'
                          '"coordinates":[[500,300],[520,330],[540,310]]}},'
                          '{"type":"Feature","properties":{"Layer":"LOTS"},"geometry":{"type":"Polygon",'
                          '"coordinates":[[[500,300],[510,300],[510,310],[500,300]]]}}]}')
            subprocess.run(["ogr2ogr", "-f", "DXF", self.path("gdal.dxf"), self.path("site.geojson")], check=True,
                           capture_output=True)
            sources.append(self.path("gdal.dxf"))
        else:
            print("ogr2ogr is not installed: the GDAL drawing is left out", file=sys.stderr)
        library = "/usr/share/librecad/library"
        if os.path.isdir(library):
            parts = sorted(os.path.join(root, name) for root, _, names in os.walk(library)
                           for name in names if name.endswith(".dxf"))
            sources += parts[::max(1, len(parts) // 12)]
        else:
            print("librecad-data is not installed: its parts are left out", file=sys.stderr)
        self.assertGreater(len(sources), 0)
        for source in sources:
            with self.subTest(source=source):
                saved = self.path("saved.dxf")
                status, out, err = run_host(self.folder, source, "--save", saved,
                                            script="kvimprtz1\nsurvey.asc\n1\nQUIT\n")
                self.assertEqual(status, 0, out + err)
                self.assert_no_worse(source, saved)
                self.assert_kept(source, saved, owners=False)
                self.assert_saves_the_same(saved)
                if shutil.which("ogrinfo"):
                    info = subprocess.run(["ogrinfo", "-ro", "-al", "-so", saved], capture_output=True, text=True)
                    self.assertEqual(info.returncode, 0, info.stderr)
                    self.assertRegex(info.stdout, r"Feature Count: [1-9]")

    def test_texts_of_every_encoding_read_back_as_they_were(self):
        """Drawings of code pages and of UTF-8 with texts beyond ASCII (a
        layer's name, a TEXT, MTEXT, an attribute), into which a survey
        whose descriptions are beyond ASCII too is imported: ezdxf reads
        each text back as it was, before R2007 in the code page the file
        names, with \\U+XXXX for what the page lacks."""
        with open(self.path("umlauts.asc"), "w", encoding="utf-8") as out:
            out.write("1,300.0,500.0,12.5,Baum \u00e4\u00f6\u00fc\n2,310.0,510.0,13.5,\u0414\u0443\u0431 gro\u00df\n"
                      "3,320.0,520.0,14.5,\u0141\u00f3d\u017a \u4e2d\n")
        descriptions = ["BAUM \u00e4\u00f6\u00fc", "\u0414\u0443\u0431 GRO\u00df", "\u0141\u00f3D\u017a \u4e2d"]
        texts = {"ANSI_1252": "Gr\u00f6\u00dfe \u00c4 \u20ac", "ANSI_1251": "\u0414\u0435\u0440\u0435\u0432\u043e",
                 "ANSI_1250": "\u0141\u00f3d\u017a \u015awi\u0119tokrzyska"}
        cases = [(version, page) for version in ("R12", "R2000", "R2004") for page in texts]
        cases += [(version, "ANSI_1252") for version in ("R2007", "R2018")]
        for version, page in cases:
            with self.subTest(version=version, page=page):
                text = texts[page] if version < "R2007" else "\u0414\u0435\u0440\u0435\u0432\u043e Gr\u00f6\u00dfe \u4e2d"
                doc = ezdxf.new(version)
                doc.encoding = toencoding(page)
                doc.layers.add(text, color=3)
                msp = doc.modelspace()
                msp.add_text(text, dxfattribs={"layer": text})
                if version != "R12":
                    msp.add_mtext(text + "\\P" + text)
                original = self.path("site.dxf")
                doc.saveas(original)
                saved = self.path("saved.dxf")
                status, out, err = run_host(self.folder, original, "--save", saved,
                                            script="kvimprtz1\numlauts.asc\n1\nQUIT\n")
                self.assertEqual(status, 0, out + err)
                self.assertEqual(err, "")
                back = read_clean(self, saved)
                self.assertEqual(back.encoding, doc.encoding)
                decode = ezdxf.decode_dxf_unicode
                self.assertIn(text, [decode(layer.dxf.name) for layer in back.layers])
                self.assertEqual([decode(t.dxf.text) for t in back.modelspace().query("TEXT")], [text])
                if version != "R12":
                    self.assertEqual([decode(m.text) for m in back.modelspace().query("MTEXT")],
                                     [text + "\\P" + text])
                nodes = back.modelspace().query('INSERT[name=="KVNODE"]')
                self.assertEqual([decode(n.attribs[2].dxf.text) for n in nodes], descriptions)
                self.assert_saves_the_same(saved)
                # The export gives the descriptions back as they were imported.
                status, out, err = run_host(self.folder, saved, script="(kvexprtz1)\nALL\n\nback.asc\n1\nQUIT\n")
                self.assertEqual(status, 0, out + err)
                with open(self.path("back.asc"), encoding="utf-8") as back_file:
                    self.assertEqual([line.rstrip("\n").split(",")[4] for line in back_file], descriptions)

    def test_saves_between_later_versions_read_clean_in_the_version_chosen(self):
        """A drawing of R2000 or R2004 saved as R2007 or later and back, with
        the survey imported: ezdxf reads it in the version chosen with a
        clean audit, everything of the original is there by its handle, its
        texts beyond ASCII as they were (Cyrillic ones from R2018 in an
        R2000 file of ANSI_1251, the page that holds them), and GDAL reads
        it too."""
        cyrillic = "\u0414\u0443\u0431 \u0431\u0435\u0440\u0451\u0437\u0430"
        for source, target in (("R2000", "R2018"), ("R2004", "R2007"), ("R2018", "R2000"), ("R2013", "R2004"),
                               ("R2010", "R2000")):
            with self.subTest(source=source, target=target):
                original = self.path("site_%s.dxf" % source)
                later_drawing(source, original)
                doc = ezdxf.readfile(original)
                if source >= "R2007":
                    doc.layers.add(cyrillic)
                    doc.modelspace().add_text(cyrillic, dxfattribs={"layer": cyrillic})
                doc.saveas(original)
                saved = self.path("to_%s.dxf" % target)
                status, out, err = run_host(self.folder, original, script="kvimprtz1\nsurvey.asc\n1\nSAVE %s %s\nQUIT\n"
                                            % (saved, target))
                self.assertEqual(status, 0, out + err)
                self.assertEqual(err, "")
                back = read_clean(self, saved)
                self.assertEqual(back.acad_release, target)
                self.assert_kept(original, saved)
                self.assertEqual(len(back.modelspace().query('INSERT[name=="KVNODE"]')),
                                 len(point_file(self.path("survey.asc"))))
                if source >= "R2007":
                    self.assertEqual(back.encoding, "cp1251")
                    self.assertEqual([t.dxf.text for t in back.modelspace().query("TEXT")], [cyrillic])
                    self.assertIn(cyrillic, back.layers)
                self.assert_saves_the_same(saved)
                if shutil.which("ogrinfo"):
                    info = subprocess.run(["ogrinfo", "-ro", "-al", "-so", saved], capture_output=True, text=True)
                    self.assertEqual(info.returncode, 0, info.stderr)
                    self.assertRegex(info.stdout, r"Feature Count: [1-9]")

    def test_malformed_drawings_are_mended_or_refused(self):
        """A sequence without its SEQEND and a repeated handle are mended with
        a note naming the line, and the saved drawing reads clean; what
        cannot be mended is refused with its line and nothing is saved."""
        status, _, err = run_host(self.folder, "--save", "template.dxf", script="QUIT\n")
        self.assertEqual(status, 0, err)
        with open(self.path("template.dxf")) as template:
            base = template.read()

        def entity(kind, more=""):
            return "  0\n%s\n  8\n0\n%s" % (kind, more)

        node = entity("INSERT", " 66\n1\n  2\nKVNODE\n 10\n1\n 20\n2\n 30\n0\n")
        line = entity("LINE", " 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n")

        def attrib(tag, value):
            return entity("ATTRIB", " 10\n1\n 20\n2\n 30\n0\n 40\n0.2\n  1\n%s\n  2\n%s\n 70\n0\n" % (value, tag))

        def handled(kind, handle):
            return entity(kind, "  5\n%s\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n" % handle)

        def drawing(body):
            return base.replace("ENTITIES\n  0\nENDSEC", "ENTITIES\n" + body + "  0\nENDSEC")

        table_handle = re.search(r"\n  2\nTABLES\n.*?\n  5\n([0-9A-F]+)\n", base, re.S).group(1)
        seed_at = base.index("$HANDSEED\n  5\n") + len("$HANDSEED\n  5\n")
        largest_seed = base[:seed_at] + "FFFFFFFFFFFFFFFF" + base[base.index("\n", seed_at):]
        polyline = (entity("POLYLINE", " 66\n1\n 10\n0\n 20\n0\n 30\n0\n") +
                    entity("VERTEX", " 10\n1\n 20\n2\n 30\n0\n") + entity("VERTEX", " 10\n3\n 20\n4\n 30\n0\n"))
        # name, text, the message, and for a mended drawing what model space
        # holds: each entity's type, an insert with its attribute values.
        mended = [
            ("insert_then_line", drawing(node + line),
             "has no SEQEND before the LINE here; one is added", [("INSERT", []), "LINE"]),
            ("attributes_not_closed", drawing(node + attrib("PNTNO", "1") + node + attrib("PNTNO", "2")),
             "has no SEQEND before the INSERT here; one is added", [("INSERT", ["1"]), ("INSERT", ["2"])]),
            ("polyline_not_closed", drawing(polyline + line),
             "the POLYLINE of line", ["POLYLINE", "LINE"]),
            ("repeated_handle", drawing(handled("CIRCLE", "7A") + handled("CIRCLE", "7A")),
             "handle 7A is held by an entity before; this one is given handle", ["CIRCLE", "CIRCLE"]),
            ("handle_zero", drawing(handled("CIRCLE", "0")),
             'handle "0" is not a hexadecimal number above 0; this one is given handle', ["CIRCLE"]),
            ("handle_not_hexadecimal", drawing(handled("CIRCLE", "XYZ")),
             'handle "XYZ" is not a hexadecimal number above 0', ["CIRCLE"]),
            ("handle_of_a_table_entry", drawing(handled("CIRCLE", table_handle)),
             "handle %s is held by an entity before" % table_handle, ["CIRCLE"]),
        ]
        refused = [
            ("stray_attrib", drawing(line + attrib("PNTNO", "1")),
             "an ATTRIB that follows no INSERT with attributes (66 1)"),
            ("largest_handle", drawing(handled("CIRCLE", "FFFFFFFFFFFFFFFF")),
             "handle FFFFFFFFFFFFFFFF is above FFFFFFFBFFFFFFFF and leaves no room"),
            ("largest_seed", largest_seed, "$HANDSEED FFFFFFFFFFFFFFFF leaves no room"),
        ]
        for name, text, message, held in mended:
            with open(self.path(name + ".dxf"), "w") as out:
                out.write(text)
            status, out, err = run_host(self.folder, name + ".dxf", "--save", name + "_saved.dxf", script="QUIT\n")
            self.assertEqual(status, 0, name + ": " + out + err)
            self.assertRegex(err, r"%s\.dxf line \d+: .*%s" % (name, message.replace("(", r"\(").replace(")", r"\)")))
            doc = read_clean(self, self.path(name + "_saved.dxf"))
            shown = [(e.dxftype(), [a.dxf.text for a in e.attribs]) if e.dxftype() == "INSERT" else e.dxftype()
                     for e in doc.modelspace()]
            self.assertEqual(shown, held, name)
            handles = [e.dxf.handle for e in doc.entitydb.values()]
            self.assertEqual(len(handles), len(set(handles)), name)
        for name, text, message in refused:
            with open(self.path(name + ".dxf"), "w") as out:
                out.write(text)
            status, out, err = run_host(self.folder, name + ".dxf", "--save", name + "_saved.dxf", script="QUIT\n")
            self.assertEqual(status, 3, name)
            self.assertRegex(err, r"%s\.dxf line \d+: " % name)
            self.assertIn(message, err, name)
            self.assertFalse(os.path.exists(self.path(name + "_saved.dxf")), name)

    def test_pointers_to_nothing_are_mended_and_the_saved_drawing_reads_clean(self):
        """An ezdxf drawing whose pointers point at nothing (a LEADER's 340,
        a reactor, an extension dictionary, a dictionary's entry, the owner
        of an object): each is mended with a note, every object stays, and
        the saved drawing audits clean where ezdxf deletes the object owned
        by nothing."""
        doc = ezdxf.new("R2018")
        msp = doc.modelspace()
        line = msp.add_line((0, 0), (1, 1))
        xdict = line.new_extension_dict().dictionary
        leader = msp.add_leader([(0, 0), (1, 1)])
        leader.dxf.annotation_handle = line.dxf.handle
        circle = msp.add_circle((0, 0), 1)
        doc.saveas(self.path("whole.dxf"))
        with open(self.path("whole.dxf")) as whole:
            text = whole.read()

        def replaced(old, new):
            nonlocal text
            self.assertEqual(text.count(old), 1, old)
            text = text.replace(old, new)

        replaced("340\n%s\n  0\nCIRCLE" % line.dxf.handle, "340\nFFF1\n  0\nCIRCLE")
        replaced("\n  0\nCIRCLE\n  5\n%s\n" % circle.dxf.handle,
                 "\n  0\nCIRCLE\n  5\n%s\n102\n{ACAD_REACTORS\n330\nFFF2\n102\n}\n"
                 "102\n{ACAD_XDICTIONARY\n360\nFFF3\n102\n}\n" % circle.dxf.handle)
        replaced("\n  5\n%s\n330\n%s\n" % (xdict.dxf.handle, line.dxf.handle),
                 "\n  5\n%s\n330\nFFF4\n" % xdict.dxf.handle)
        replaced("  3\nACAD_COLOR\n350\n", "  3\nGONE\n350\nFFF5\n  3\nACAD_COLOR\n350\n")
        with open(self.path("dangling.dxf"), "w") as out:
            out.write(text)
        status, out, err = run_host(self.folder, "dangling.dxf", "--save", "mended.dxf", script="QUIT\n")
        self.assertEqual(status, 0, out + err)
        for message in ('the LEADER here: its 340 points at "FFF1"', 'the CIRCLE here: its reactor "FFF2"',
                        'the CIRCLE here: its extension dictionary "FFF3"',
                        'the DICTIONARY here names owner "FFF4", which is nothing the drawing holds; it is given %s'
                        % line.dxf.handle,
                        'its entry "GONE" points at "FFF5"'):
            self.assertRegex(err, r"dangling\.dxf line \d+: .*" + re.escape(message))
        saved = read_clean(self, self.path("mended.dxf"))
        self.assertIsNotNone(saved.entitydb.get(xdict.dxf.handle), "the object owned by nothing stays")
        self.assertEqual(saved.entitydb.get(xdict.dxf.handle).dxf.owner, line.dxf.handle)
        self.assert_saves_the_same(self.path("mended.dxf"))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    HOST = os.path.abspath(sys.argv[1])
    EXAMPLES = os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
