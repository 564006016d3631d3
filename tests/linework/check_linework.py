#!/usr/bin/python3
"""The linework of generated road surveys, held against the strings the
generator knows, through tavrin-host and a DXF reader nobody here wrote
(Debian's python3-ezdxf).

    check_linework.py TAVRIN_HOST EXAMPLES_FOLDER

For each way a crew may type the codes (nothing beyond the code, string
numbers, B and E) a survey from examples/road_survey.py is imported, its
linework built with kvlinetz and the drawing saved. ezdxf must read it with
a clean audit, and its polylines must be the true strings point for point
and in order, on their code's layer with its colour and linetype, 3D or
flat as the line library says.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import ezdxf

HOST = None
EXAMPLES = None

LIBRARY = """; code  layer      colour  linetype  3D or 2D
EP      EDGE-PAVE  8       CONTINUOUS  3D
CURB.TOP  CURB     1       HIDDEN      3D
CL      CENTRE     5       DASHED      2D
"""
LAYERS = {"EP": ("EDGE-PAVE", 8, "CONTINUOUS", False), "CURB.TOP": ("CURB", 1, "HIDDEN", False),
          "CL": ("CENTRE", 5, "DASHED", True)}


class RoadSurveys(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tavrin-linework-")
        os.makedirs(os.path.join(self.folder, "drive_c", "vurovi", "dwglib"))
        for name, text in (("kvlines.lbr", LIBRARY), ("kvdestd.lbr", "")):
            with open(os.path.join(self.folder, "drive_c", "vurovi", "dwglib", name), "w") as out:
                out.write(text)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def linework_of(self, typed, drawing=None):
        """Generates the survey, runs the host (on drawing, a file name in
        the folder, when given); the truth, the points by number, the saved
        drawing and the transcript."""
        survey, truth = os.path.join(self.folder, "road.asc"), os.path.join(self.folder, "road.json")
        subprocess.run(["/usr/bin/python3", os.path.join(EXAMPLES, "road_survey.py"), survey, truth,
                        "--typed", typed], check=True)
        script = "kvimprtz1\nroad.asc\n1\nkvlinetz\nALL\n\n\nQUIT\n"
        opened = [drawing] if drawing else []
        done = subprocess.run([HOST, *opened, "--drive-c", "drive_c", "--script", "-", "--save", "road.dxf"],
                              cwd=self.folder, input=script, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        points = {}
        with open(survey) as lines:
            for line in lines:
                number, y, x, z, _ = line.rstrip("\n").split(",")
                points[int(number)] = (float(x), float(y), float(z))
        with open(truth) as data:
            strings = json.load(data)
        return strings, points, os.path.join(self.folder, "road.dxf"), done.stdout

    def check(self, typed, drawing=None):
        strings, points, path, transcript = self.linework_of(typed, drawing)
        doc = ezdxf.readfile(path)
        auditor = doc.audit()
        self.assertEqual([str(e.message) for e in auditor.errors], [])
        self.assertEqual([str(f.message) for f in auditor.fixes], [])
        by_place = {(round(x, 3), round(y, 3)): number for number, (x, y, _) in points.items()}
        drawn = []
        for polyline in doc.modelspace().query("POLYLINE"):
            layer = polyline.dxf.layer
            code = next(c for c, look in LAYERS.items() if look[0] == layer)
            _, colour, linetype, flat = LAYERS[code]
            entry = doc.layers.get(layer)
            self.assertEqual((entry.color, entry.dxf.linetype.upper()), (colour, linetype), layer)
            self.assertEqual(polyline.is_3d_polyline, not flat, layer)
            numbers = []
            for vertex in polyline.vertices:
                x, y, z = vertex.dxf.location
                number = by_place[(round(x, 3), round(y, 3))]
                self.assertAlmostEqual(z, 0.0 if flat else points[number][2], places=6)
                numbers.append(number)
            drawn.append({"code": code, "points": numbers})
        order = {"CL": 0, "CURB.TOP": 1, "EP": 2}
        drawn.sort(key=lambda s: (order[s["code"]], s["points"][0]))
        strings.sort(key=lambda s: (order[s["code"]], s["points"][0]))
        self.assertEqual(drawn, strings)
        joined = sum(len(s["points"]) for s in strings)
        self.assertIn("Joined %d points into %d strings of 3 codes; 0 points of line codes joined no string."
                      % (joined, len(strings)), transcript)

    def test_codes_alone(self):
        self.check("none")

    def test_string_numbers(self):
        self.check("numbers")

    def test_begin_and_end(self):
        self.check("marks")

    def test_in_a_drawing_of_a_later_version(self):
        # The layers and linetypes the host adds get their handles and
        # owners as the version wants.
        doc = ezdxf.new("R2018")
        doc.layers.new("EXISTING", dxfattribs={"color": 3})
        doc.saveas(os.path.join(self.folder, "site.dxf"))
        self.check("none", "site.dxf")


if __name__ == "__main__":
    HOST, EXAMPLES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
