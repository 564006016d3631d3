#!/usr/bin/python3
"""The pictures of a drawing in a real browser: headless Chromium over the
demo's viewer page and over a drawing written by python3-ezdxf.

    check_viewer.py HOST_BINARY EXAMPLES_DIR

- The demo session runs in a copy of examples/ and writes its drawing, its
  SVG and its viewer page. The page, loaded with a virtual time budget,
  reports the entities, inserts and points it drew; they must equal the
  drawing's as ezdxf counts them.
- Found by its number, a point's fields show: its attributes under their
  prompts and its x, y, z.
- Screenshots of the page centred on a point with no symbol: zoomed in,
  the point's pixel has the marker colour and its number's label beside it
  the label's colour; at a zoom where the label would be under 4 pixels
  high it is not drawn and that place stays white.
- A drawing from ezdxf with a red layer, a bulged polyline and a SOLID:
  in both the SVG and the page the solid's middle is its colour, the red
  line red and the top of the bulge's arc green.
- HATCH islands from ezdxf, in both the SVG and the page: a square with a
  hole leaves the hole empty; a style that ignores islands fills over
  one; the outermost style fills only the area outside the outermost
  islands.
- Driven as a person drives it (devtools.py): the points' labels never
  overlap, by the page's own record of where it put them, at three zooms;
  a measure between two points clicked and two typed, in degrees and in
  gons; the points found by a code, counted and ringed; the view kept in
  the URL restored in a new page; the PNG saved; the help naming every
  button's key; a layer switched off in its panel leaving no pixel of its
  colour; colour 7 and yellow shown for the ground in use.
- Drawings that strain the page: a line 1e10 long and nothing else (the
  spatial index stays as small as the drawing and the line shows); a
  SOLID inserted through a chain of 100 blocks (drawn, in the SVG and the
  page); blocks that insert each other twice over, 25 levels (the frame
  stops at its budget and says so).
- The address's fragment: values the page cannot use (a zoom of 0, an x
  that is no number, more bench frames than it times) are left out, named
  in the note, and the coordinates shown stay numbers.

- Every SVG written here passes `xmllint --noout`.

Exits 0 when every check passes, 1 naming those that failed, 2 when
Chromium or ezdxf is missing.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

import devtools

WIDTH, HEIGHT = 1000, 750
MARKER = (0xE0, 0x00, 0x00)


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def browser(program, scratch, url, *extra):
    """Runs headless Chromium once on url, with a profile of its own."""
    profile = tempfile.mkdtemp(prefix="profile-", dir=scratch)
    command = [program, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--hide-scrollbars", "--user-data-dir=" + profile, "--window-size=%d,%d" % (WIDTH, HEIGHT),
               "--virtual-time-budget=5000"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    command += list(extra) + [url]
    try:
        result = subprocess.run(command, capture_output=True, text=True, timeout=120)
        output = result.stdout
    except subprocess.TimeoutExpired:
        print("     (Chromium gave no answer in 120 s: %s)" % url)
        output = ""
    shutil.rmtree(profile, ignore_errors=True)
    return output


def screenshot(program, scratch, url, name):
    path = os.path.join(scratch, name)
    browser(program, scratch, url, "--screenshot=" + path)
    return read_png(path)


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG as rows of (r, g, b)."""
    with open(path, "rb") as data:
        raw = data.read()
    assert raw[:8] == b"\x89PNG\r\n\x1a\n", path + " is no PNG"
    at, chunks, header = 8, [], None
    while at < len(raw):
        length = int.from_bytes(raw[at:at + 4], "big")
        kind, body = raw[at + 4:at + 8], raw[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour, interlace = header[8], header[9], header[12]
    assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG format in " + path
    step = 3 if colour == 2 else 4
    stream = zlib.decompress(b"".join(chunks))
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = stream[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - step] if x >= step else 0
            up = previous[x]
            corner = previous[x - step] if x >= step else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(row[x:x + 3]) for x in range(0, stride, step)])
        previous = row
    return rows


def near(pixel, colour, tolerance=60):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def around(image, x, y, reach, test):
    """Whether any pixel within reach of (x, y) passes test."""
    for py in range(max(0, int(y) - reach), min(len(image), int(y) + reach + 1)):
        for px in range(max(0, int(x) - reach), min(len(image[0]), int(x) + reach + 1)):
            if test(image[py][px]):
                return True
    return False


def stats(dom):
    found = re.search(r'<output id="stats"[^>]*>', dom)
    return dict(re.findall(r'data-([a-z-]+)="([^"]*)"', found.group(0))) if found else {}


def page_data(path):
    """origin, decimals and extent of a viewer page's data."""
    with open(path, encoding="utf-8") as page:
        text = page.read()
    origin = [float(v) for v in re.search(r'"origin":\[([^\]]*)\]', text).group(1).split(",")]
    extent = [float(v) for v in re.search(r'"extent":\[([^\]]*)\]', text).group(1).split(",")]
    return origin, extent


def page_pixel(origin, extent, x, y, zoom=1.0, centre=None):
    """Where the page draws drawing point (x, y) at a zoom about centre."""
    w, h = extent[2] - extent[0], extent[3] - extent[1]
    k = min(WIDTH / (w * 1.06), HEIGHT / (h * 1.06)) * zoom
    cx, cy = centre if centre else (origin[0] + (extent[0] + extent[2]) / 2, origin[1] + (extent[1] + extent[3]) / 2)
    return WIDTH / 2 + (x - cx) * k, HEIGHT / 2 - (y - cy) * k


def svg_pixel(path, x, y, origin):
    """Where the SVG, fitted to the window, shows drawing point (x, y)."""
    with open(path, encoding="utf-8") as svg:
        vx, vy, vw, vh = (float(v) for v in re.search(r'viewBox="([^"]*)"', svg.read()).group(1).split())
    scale = min(WIDTH / vw, HEIGHT / vh)
    left, top = (WIDTH - vw * scale) / 2, (HEIGHT - vh * scale) / 2
    return left + ((x - origin[0]) - vx) * scale, top + (-(y - origin[1]) - vy) * scale


def overlapping(record):
    """The boxes of the page's record of its labels ("point:x0,y0,x1,y1"),
    and the pairs of them of two points that overlap: the labels of one
    point stand as the drawing lays them out."""
    boxes = [(int(point), tuple(float(v) for v in box.split(",")))
             for point, box in (entry.split(":") for entry in record.split())]
    pairs = [(a, b) for n, (p, a) in enumerate(boxes) for (q, b) in boxes[n + 1:]
             if p != q and a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]]
    return boxes, pairs


def dms(degrees):
    seconds = round(degrees * 3600) % 1296000
    return "%d\u00b0%02d'%02d\"" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def hash_view(hash_text):
    """centre and zoom of a page's view from its location's hash."""
    values = dict(part.split("=", 1) for part in hash_text.lstrip("#").split("&") if "=" in part)
    return (float(values["x"]), float(values["y"])), float(values["zoom"])


def driven(chrome, check, scratch, page, inserts, origin, extent):
    """The demo's page as a person uses it: zooms, clicks, keys, typing."""
    points = {i.get_attrib_text("PNTNO"): i for i in inserts if i.attribs}

    def place(number):
        return points[number].dxf.insert

    # Labels at three zooms about point 150, where the points of the curb
    # and the edge of the pavement lie half a metre apart.
    centre = place("150")
    for zoom in (6, 8, 20):
        tab = chrome.open(page + "#x=%r&y=%r&zoom=%d" % (centre.x, centre.y, zoom))
        tab.ready()
        tab.settled()
        boxes, pairs = overlapping(tab.stats().get("labelBoxes", ""))
        shown = sum(1 for p in points.values()
                    if 0 <= page_pixel(origin, extent, p.dxf.insert.x, p.dxf.insert.y, zoom, (centre.x, centre.y))[0]
                    < WIDTH and 0 <= page_pixel(origin, extent, p.dxf.insert.x, p.dxf.insert.y, zoom,
                                                (centre.x, centre.y))[1] < HEIGHT)
        check(len(boxes) >= shown and not pairs, "zoom %d: %d labels of %d points in view, %d overlapping pairs"
              % (zoom, len(boxes), shown, len(pairs)))

    # Measuring between points 1 and 2, clicked at the full view, then 3
    # and 4 typed.
    tab = chrome.open(page)
    tab.ready()
    tab.key("m")
    for number in ("1", "2"):
        tab.click(*page_pixel(origin, extent, place(number).x, place(number).y))
    a, b = place("1"), place("2")
    distance = math.hypot(b.x - a.x, b.y - a.y)
    bearing = math.degrees(math.atan2(b.x - a.x, b.y - a.y)) % 360
    measured = tab.evaluate("document.getElementById('measured').textContent")
    want = "From point 1 to point 2\nDistance %.3f   Bearing %s   Height difference %+.3f" % (
        distance, dms(bearing), b.z - a.z)
    check(measured == want, "points 1 and 2 clicked: %r" % measured)
    tab.key("g")
    measured = tab.evaluate("document.getElementById('measured').textContent")
    check("Bearing %.4f gon" % (bearing / 0.9) in measured, "and in gons: %r" % measured)
    tab.evaluate("document.querySelector('#measure input').focus()")
    tab.type("3 4")
    tab.enter()
    figures = tab.stats()
    c, d = place("3"), place("4")
    check(abs(float(figures.get("distance", "nan")) - math.hypot(d.x - c.x, d.y - c.y)) < 1e-6
          and abs(float(figures.get("bearing", "nan")) - math.degrees(math.atan2(d.x - c.x, d.y - c.y)) % 360) < 1e-6,
          "points 3 and 4 typed: distance %s, bearing %s" % (figures.get("distance"), figures.get("bearing")))
    tab.key("Escape")
    check(tab.evaluate("document.getElementById('measured').textContent") == "" and "distance" not in tab.stats(),
          "Esc clears the measure")
    tab.key("m")

    # Finding the trees by their code: each found, counted and ringed.
    trees = [p for p in points.values() if re.search(r"(^|[^0-9a-z])tree", p.get_attrib_text("DESC").lower())]
    tab.key("/")
    tab.type("TREE")
    tab.enter()
    view = tab.evaluate("location.hash")
    check(tab.stats().get("matches") == str(len(trees)) and
          tab.evaluate("document.querySelector('#matches b').textContent").startswith("%d points: TREE" % len(trees)),
          "TREE finds the %d trees: %s" % (len(trees), tab.stats().get("matches")))
    shot = read_png(tab.screenshot(os.path.join(scratch, "trees.png")))
    middle, zoom = hash_view(view)
    panel = tab.evaluate("(function (r) { return [r.right, r.bottom]; })"
                         "(document.getElementById('matches').getBoundingClientRect())")
    blue = lambda p: p[2] > 200 and p[0] < 80 and 80 < p[1] < 150  # noqa: E731
    unringed = []
    for tree in trees:
        px, py = page_pixel(origin, extent, tree.dxf.insert.x, tree.dxf.insert.y, zoom, middle)
        if (px < panel[0] + 12 and py < panel[1] + 12) or not (12 <= px < WIDTH - 12 and 12 <= py < HEIGHT - 12):
            continue  # under the list, or at the edge
        if not around(shot, px, py, 11, blue):
            unringed.append(tree.get_attrib_text("PNTNO"))
    check(not unringed, "every tree in view is ringed (not: %s)" % unringed)
    tab.enter()
    first = trees[0].get_attrib_text("PNTNO")
    check(tab.evaluate("document.getElementById('tip').textContent").startswith("Point number: " + first),
          "Enter steps to the first tree, point %s" % first)

    # The view in the URL: a new page given it shows the same.
    tab.evaluate("document.getElementById('find').blur()")
    tab.key("+")
    tab.key("b")
    view = tab.evaluate("location.hash")
    drawn = tab.evaluate("document.getElementById('view').toDataURL()")
    again = chrome.open(page + view)
    again.ready()
    again.settled()
    check(again.evaluate("location.hash") == view and again.evaluate("document.getElementById('view').toDataURL()") == drawn,
          "the view %s restored in a new page" % view)

    # The PNG of what is on screen.
    saved = os.path.join(scratch, "saved")
    os.makedirs(saved)
    chrome.downloads_to(saved)
    again.key("s")
    again.wait("true")
    for _ in range(100):
        names = [n for n in os.listdir(saved) if n.endswith(".png")]
        if names:
            break
        again.settled()
    image = read_png(os.path.join(saved, names[0])) if names else []
    check(len(image) == HEIGHT and len(image[0]) == WIDTH and any(near(p, MARKER) for row in image for p in row),
          "S saved the screen as PNG: %s" % names)

    # Every button's key is in the help.
    again.key("?")
    help_text = again.evaluate("document.getElementById('help').hidden ? '' : document.getElementById('help').innerText")
    keys = again.evaluate("Array.from(document.querySelectorAll('#bar button')).map(function (b) {"
                          " return (/\\((.)\\)$/.exec(b.title) || [])[1]; })")
    missing = [key for key in keys if not key or not re.search(r"(^|\s)%s(\s|$)" % re.escape(key), help_text)]
    check(help_text and not missing, "? shows the help with every button's key (missing: %s)" % missing)


def layered(chrome, check, scratch, page, origin, extent):
    """The other drawing's page: its layers switched in their panel, and its
    colours on either ground."""
    tab = chrome.open(page)
    tab.ready()
    shot = read_png(tab.screenshot(os.path.join(scratch, "dark.png")))
    ground = shot[5][WIDTH // 2]
    check(max(ground) < 40, "the ground is dark by default: %s" % (ground,))
    white, yellow = page_pixel(origin, extent, 14, 5.9), page_pixel(origin, extent, 14, 8.1)
    seven, two = shot[int(white[1])][int(white[0])], shot[int(yellow[1])][int(yellow[0])]
    check(min(seven) > 240 and near(two, (255, 255, 0), 10), "colour 7 is white on it, %s, and yellow %s" % (seven, two))
    tab.key("b")
    shot = read_png(tab.screenshot(os.path.join(scratch, "light.png")))
    seven, two = shot[int(white[1])][int(white[0])], shot[int(yellow[1])][int(yellow[0])]
    check(max(seven) < 15 and two[2] < 20 and abs(two[0] - two[1]) < 10 and 60 < two[0] < 180,
          "B: on a light ground colour 7 is black, %s, and yellow darkened to be seen, %s" % (seven, two))

    tab.key("l")
    rows = tab.evaluate("Array.from(document.querySelectorAll('#layers label')).map(function (l) { return l.textContent; })")
    check(any(row.split() == ["RED", "1"] for row in rows), "the layers panel lists RED with its one line: %s" % rows)
    box = tab.evaluate("(function () { var l = Array.from(document.querySelectorAll('#layers label')).find("
                       "function (l) { return l.textContent.indexOf('RED') === 0; });"
                       " var r = l.querySelector('input').getBoundingClientRect(); return [r.x + r.width / 2,"
                       " r.y + r.height / 2]; })()")
    tab.click(*box)
    tab.key("l")
    shot = read_png(tab.screenshot(os.path.join(scratch, "red_off.png")))
    reds = sum(1 for row in shot for p in row if p[0] > 180 and p[1] < 100 and p[2] < 100)
    check(reds == 0 and "off=RED" in tab.evaluate("location.hash"),
          "RED switched off: %d red pixels left, %s" % (reds, tab.evaluate("location.hash")))
def write_dxf(path, blocks, entities):
    """An R12 drawing of the given BLOCKS and ENTITIES section bodies."""
    with open(path, "w", encoding="ascii") as out:
        out.write("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
                  "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n"
                  "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n")


def dxf_line(x0, y0, x1, y1):
    return "0\nLINE\n8\n0\n10\n%r\n20\n%r\n30\n0\n11\n%r\n21\n%r\n31\n0\n" % (x0, y0, x1, y1)


def dxf_block(name, body):
    return "0\nBLOCK\n8\n0\n2\n%s\n70\n0\n10\n0\n20\n0\n30\n0\n%s0\nENDBLK\n8\n0\n" % (name, body)


def dxf_insert(name, x=0, y=0):
    return "0\nINSERT\n8\n0\n2\n%s\n10\n%r\n20\n%r\n30\n0\n" % (name, x, y)


def strained_drawings(host, scratch):
    """Writes the drawings that strain the page, with their SVGs and pages;
    returns their folder."""
    folder = os.path.join(scratch, "strained")
    os.makedirs(folder)
    solid = "0\nSOLID\n8\n0\n62\n6\n10\n0\n20\n0\n30\n0\n11\n10\n21\n0\n31\n0\n" \
            "12\n0\n22\n10\n32\n0\n13\n10\n23\n10\n33\n0\n"
    chain = dxf_block("C0", solid) + "".join(dxf_block("C%d" % n, dxf_insert("C%d" % (n - 1))) for n in range(1, 101))
    twice = dxf_block("T0", dxf_line(0, 0, 1000, 1000))
    twice += "".join(dxf_block("T%d" % n, dxf_insert("T%d" % (n - 1)) + dxf_insert("T%d" % (n - 1), 0.01))
                     for n in range(1, 26))
    drawings = {
        "long": ("", dxf_line(0, 0, 1e10, 0)),
        "chain": (chain, dxf_insert("C100") + dxf_line(0, 0, 0, 20) + dxf_line(0, 0, 20, 0)),
        "twice": (twice, dxf_insert("T25")),
    }
    for name, (blocks, entities) in drawings.items():
        write_dxf(os.path.join(folder, name + ".dxf"), blocks, entities)
        subprocess.run([host, name + ".dxf", "--script", "-", "--svg", name + ".svg", "--html", name + ".html"],
                       cwd=folder, input=b"QUIT\n", check=True, stdout=subprocess.DEVNULL)
    return folder


def well_formed(path):
    """What xmllint says of the file at path: empty when it is well-formed."""
    result = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    return (result.stdout + result.stderr).strip() or ("" if result.returncode == 0 else "exit %d" % result.returncode)


def note(dom):
    found = re.search(r'<div id="note">([^<]*)</div>', dom)
    return found.group(1) if found else ""


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_viewer.py HOST_BINARY EXAMPLES_DIR")
    host, examples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    program = chromium()
    if not program:
        print("browser tests: NOT RUN (no chromium)")
        return 2
    try:
        import ezdxf
    except ImportError:
        print("browser tests: NOT RUN (no python3-ezdxf)")
        return 2
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    scratch = tempfile.mkdtemp(prefix="tavrin-browser-")
    try:
        # The demo session, with its picture and page.
        demo = os.path.join(scratch, "demo")
        shutil.copytree(examples, demo)
        subprocess.run([host, "--drive-c", os.path.join(demo, "drive_c"), "--script", "demo.scr", "--save",
                        "survey.dxf", "--svg", "survey.svg", "--html", "survey.html"], cwd=demo, check=True,
                       stdout=subprocess.DEVNULL)
        drawing = ezdxf.readfile(os.path.join(demo, "survey.dxf"))
        msp = drawing.modelspace()
        inserts = list(msp.query("INSERT"))
        want = {"entities": len(msp), "inserts": len(inserts), "points": sum(1 for i in inserts if i.attribs)}
        page = "file://" + os.path.join(demo, "survey.html")
        figures = stats(browser(program, scratch, page, "--dump-dom"))
        for name, count in want.items():
            check(figures.get(name) == str(count), "the page drew %s %s of the drawing's %d"
                  % (figures.get(name), name, count))
        check(float(figures.get("first-frame-ms", "nan")) > 0, "the page timed its first frame (%s ms)"
              % figures.get("first-frame-ms"))

        # Finding point 3: centred, marked, and its fields shown.
        point = next(i for i in inserts if i.attribs and i.get_attrib_text("PNTNO") == "3")
        dom = browser(program, scratch, page + "#find=3", "--dump-dom")
        tip = re.search(r'<div id="tip"[^>]*>([^<]*)</div>', dom)
        shown = tip.group(1) if tip else ""
        check(stats(dom).get("found") == "yes", "point 3 is found by its number")
        fields = ["%s: %s" % (definition.dxf.prompt, point.get_attrib_text(definition.dxf.tag))
                  for definition in drawing.blocks.get("KVNODE").attdefs()]
        fields += ["N: %.3f" % point.dxf.insert.y, "E: %.3f" % point.dxf.insert.x, "Z: %.3f" % point.dxf.insert.z]
        check(shown.split("\n") == fields, "its number, elevation, description and N, E, Z are shown: %r" % shown)

        # Point 3 (CL) has no symbol: its dot, and its number's label
        # above right of it once the label is some 40 pixels high.
        number = point.get_attrib("PNTNO")
        x, y = point.dxf.insert.x, point.dxf.insert.y
        origin, extent = page_data(os.path.join(demo, "survey.html"))
        label = (number.dxf.insert.x + 0.5 * number.dxf.height * 0.6, number.dxf.insert.y + 0.5 * number.dxf.height)
        dark = lambda p: max(p) < 90  # noqa: E731
        for zoom, drawn in ((40, True), (4, False)):
            image = screenshot(program, scratch, page + "#x=%r&y=%r&zoom=%d&ground=light" % (x, y, zoom),
                               "point%d.png" % zoom)
            px, py = page_pixel(origin, extent, x, y, zoom, (x, y))
            lx, ly = page_pixel(origin, extent, label[0], label[1], zoom, (x, y))
            check(near(image[int(py)][int(px)], MARKER), "zoom %d: the point's pixel %s is the marker's colour"
                  % (zoom, image[int(py)][int(px)]))
            if drawn:
                check(around(image, lx, ly, 6, dark), "zoom %d: its label is drawn beside it" % zoom)
            else:
                check(not around(image, lx, ly, 1, dark), "zoom %d: no label where it would be too small" % zoom)

        with devtools.Browser(program, scratch, WIDTH, HEIGHT) as chrome:
            driven(chrome, check, scratch, page, inserts, origin, extent)
            # The SVG's labels, as the browser lays out their text: at a
            # hundred times the size, for the letters to be many pixels high.
            tab = chrome.open("file://" + os.path.join(demo, "survey.svg"))
            tab.wait("document.readyState === 'complete'")
            record = tab.evaluate(
                "document.documentElement.setAttribute('width', '100000px'),"
                "document.documentElement.setAttribute('height', '80000px'),"
                "Array.from(document.querySelectorAll('g[class^=\"s\"]')).map(function (g, n) {"
                " return Array.from(g.querySelectorAll('text')).map(function (t) { var b = t.getBBox();"
                " return n + ':' + [b.x, b.y, b.x + b.width, b.y + b.height].join(','); }).join(' '); }).join(' ')")
            boxes, pairs = overlapping(record)
            check(len(boxes) >= want["points"] and not pairs, "svg: %d labels, %d overlapping pairs %s"
                  % (len(boxes), len(pairs), pairs[:3]))
        # The demo's linework: each string drawn halfway between two of its
        # points in its layer's colour (CURB red, CENTRE blue and dashed).
        for layer, strong, weak in (("CURB", (0,), (1, 2)), ("CENTRE", (2,), (0, 1))):
            line = next(p for p in msp.query("POLYLINE") if p.dxf.layer == layer)
            (ax, ay, _), (bx, by, _) = [v.dxf.location for v in list(line.vertices)[:2]]
            mx, my = (ax + bx) / 2, (ay + by) / 2
            image = screenshot(program, scratch, page + "#x=%r&y=%r&zoom=8" % (mx, my), "line_%s.png" % layer)
            px, py = page_pixel(origin, extent, mx, my, 8, (mx, my))
            coloured = lambda p: min(p[k] for k in strong) > 180 and max(p[k] for k in weak) < 140  # noqa: E731
            check(around(image, px, py, 8, coloured),
                  "the %s string is drawn in its layer's colour between its points" % layer)

        # A drawing of another program's: a red layer, a bulged polyline, a SOLID.
        other = os.path.join(scratch, "other")
        os.makedirs(other)
        doc = ezdxf.new("R12")
        doc.layers.new("RED", dxfattribs={"color": 1})
        space = doc.modelspace()
        space.add_line((0, 0), (10, 0), dxfattribs={"layer": "RED"})
        arc = space.add_polyline2d([(0, 4), (10, 4)], dxfattribs={"color": 3})
        arc.vertices[0].dxf.bulge = -1.0  # a half circle over the chord, clockwise: its top at (5, 9)
        space.add_solid([(12, 0), (16, 0), (12, 4), (16, 4)], dxfattribs={"color": 6})
        space.add_solid([(12, 5), (16, 5), (12, 6.8), (16, 6.8)], dxfattribs={"color": 7})
        space.add_solid([(12, 7.2), (16, 7.2), (12, 9), (16, 9)], dxfattribs={"color": 2})
        doc.saveas(os.path.join(other, "other.dxf"))
        subprocess.run([host, "other.dxf", "--script", "-", "--svg", "other.svg", "--html", "other.html"],
                       cwd=other, input=b"QUIT\n", check=True, stdout=subprocess.DEVNULL)
        origin, extent = page_data(os.path.join(other, "other.html"))
        with devtools.Browser(program, scratch, WIDTH, HEIGHT) as chrome:
            layered(chrome, check, scratch, "file://" + os.path.join(other, "other.html"), origin, extent)
        with open(os.path.join(other, "other.svg"), encoding="utf-8") as svg:
            corner = re.search(r'<path d="M([-\d.]+),([-\d.]+)L', svg.read())
        svg_origin = (0 - float(corner.group(1)), 0 - float(corner.group(2)))  # the red line starts at (0, 0)
        shots = {
            "svg": (screenshot(program, scratch, "file://" + os.path.join(other, "other.svg"), "other_svg.png"),
                    lambda px, py: svg_pixel(os.path.join(other, "other.svg"), px, py, svg_origin)),
            "page": (screenshot(program, scratch, "file://" + os.path.join(other, "other.html"), "other_page.png"),
                     lambda px, py: page_pixel(origin, extent, px, py)),
        }
        for name in ("other.svg", os.path.join("..", "demo", "survey.svg")):
            said = well_formed(os.path.join(other, name))
            check(said == "", "xmllint finds %s well-formed %s" % (os.path.basename(name), said))
        for name, (image, place) in shots.items():
            sx, sy = place(14, 2)
            check(near(image[int(sy)][int(sx)], (255, 0, 255)), "%s: the SOLID is filled with its colour" % name)
            sx, sy = place(5, 0)
            # A line a pixel wide between two rows of pixels is half as bright in each.
            check(around(image, sx, sy, 2, lambda p: p[0] > 110 and p[0] - max(p[1], p[2]) > 100),
                  "%s: the line of the red layer is red" % name)
            sx, sy = place(5, 9)
            check(around(image, sx, sy, 2, lambda p: p[1] > 150 and p[0] < 140 and p[2] < 140),
                  "%s: the bulge is an arc through its top" % name)
            sx, sy = place(5, 4)
            check(not around(image, sx, sy, 2, lambda p: p[1] > 150 and p[0] < 140),
                  "%s: and no straight chord under it" % name)

        # HATCH islands, from ezdxf: a square with a hole (odd parity, every
        # loop external as ezdxf writes them), one whose island the style
        # ignores, and islands two deep of which the outermost style fills
        # only the outer area.
        hatched = os.path.join(scratch, "hatched")
        os.makedirs(hatched)
        doc = ezdxf.new("R2018")
        space = doc.modelspace()

        def square(x0, y0, x1, y1):
            return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]

        for style, loops in ((0, [(1, square(0, 0, 20, 20)), (1, square(6, 6, 14, 14))]),
                             (2, [(1, square(30, 0, 50, 20)), (16, square(36, 6, 44, 14))]),
                             (1, [(1, square(60, 0, 80, 20)), (16, square(63, 3, 77, 17)),
                                  (0, square(67, 7, 73, 13))])):
            hatch = space.add_hatch(color=5)
            hatch.dxf.hatch_style = style
            for flags, corners in loops:
                hatch.paths.add_polyline_path(corners, is_closed=True, flags=flags)
        doc.saveas(os.path.join(hatched, "hatched.dxf"))
        subprocess.run([host, "hatched.dxf", "--script", "-", "--svg", "hatched.svg", "--html", "hatched.html"],
                       cwd=hatched, input=b"QUIT\n", check=True, stdout=subprocess.DEVNULL)
        said = well_formed(os.path.join(hatched, "hatched.svg"))
        check(said == "", "xmllint finds hatched.svg well-formed %s" % said)
        origin, extent = page_data(os.path.join(hatched, "hatched.html"))
        blue = lambda p: p[2] > 150 and p[2] - p[0] > 80  # noqa: E731
        for name, place in (("hatched.svg", lambda x, y: svg_pixel(os.path.join(hatched, "hatched.svg"), x, y, (0, 0))),
                            ("hatched.html", lambda x, y: page_pixel(origin, extent, x, y))):
            image = screenshot(program, scratch, "file://" + os.path.join(hatched, name), name + ".png")
            for x, y, filled, what in ((3, 10, True, "a square with a hole: the square"),
                                       (10, 10, False, "the hole"),
                                       (40, 10, True, "an island ignored"),
                                       (61.5, 10, True, "the outermost style: the outer area"),
                                       (65, 10, False, "the ring inside the outermost island"),
                                       (70, 10, False, "the island within it")):
                px, py = place(x, y)
                pixel = image[int(py)][int(px)]
                check(blue(pixel) == filled, "%s: %s is %s (%s)" % (name, what, "filled" if filled else "empty", pixel))

        # Drawings that strain the page.
        strained = strained_drawings(host, scratch)
        url = lambda name: "file://" + os.path.join(strained, name)  # noqa: E731
        for name in ("long.svg", "chain.svg", "twice.svg"):
            said = well_formed(os.path.join(strained, name))
            check(said == "", "xmllint finds %s well-formed %s" % (name, said))
        dom = browser(program, scratch, url("long.html"), "--dump-dom")
        figures = stats(dom)
        check(figures.get("ready") == "yes" and int(figures.get("cells", "0")) <= 4,
              "a line 1e10 long: the page is ready with %s cells for its one entity" % figures.get("cells"))
        image = screenshot(program, scratch, url("long.html"), "long.png")
        check(around(image, WIDTH // 2, HEIGHT // 2, 2, lambda p: max(p) < 200), "and the line is drawn")
        origin, extent = page_data(os.path.join(strained, "chain.html"))
        for name, place in (("chain.svg", lambda: svg_pixel(os.path.join(strained, "chain.svg"), 5, 5, (0, 0))),
                            ("chain.html", lambda: page_pixel(origin, extent, 5, 5))):
            image = screenshot(program, scratch, url(name), name + ".png")
            px, py = place()
            check(near(image[int(py)][int(px)], (255, 0, 255)),
                  "%s: a SOLID 100 blocks deep is drawn (%s)" % (name, image[int(py)][int(px)]))
        dom = browser(program, scratch, url("twice.html"), "--dump-dom")
        figures = stats(dom)
        check(figures.get("whole") == "no" and int(figures.get("members", "0")) <= 250000,
              "blocks inserting each other twice over, 25 deep: the frame stops after %s members"
              % figures.get("members"))
        check("Not all of this view is drawn" in note(dom), "and says so: %r" % note(dom))

        # The fragment.
        dom = browser(program, scratch, page + "#zoom=0&x=abc&y=12e&bench=100000", "--dump-dom")
        coordinates = re.search(r'<span id="coords">([^<]*)</span>', dom)
        shown = coordinates.group(1) if coordinates else ""
        check(re.fullmatch(r"N -?[0-9.]+\s+E -?[0-9.]+", shown) is not None, "a bad fragment: the coordinates "
              "shown are numbers: %r" % shown)
        check(all(part in note(dom) for part in ("zoom=0", "x=abc", "y=12e", "bench=100000")),
              "and the note names what was left out: %r" % note(dom))
        check("bench-frames" not in stats(dom), "no bench frames beyond the most it times")
        # Timed to the animation frame after each, which wants real time.
        with devtools.Browser(program, scratch, WIDTH, HEIGHT) as chrome:
            tab = chrome.open(page + "#bench=3")
            tab.ready()
            timed = tab.stats()
        check(timed.get("benchFrames") == "3" and float(timed.get("frameMedianMs", "nan")) > 0 and
              float(timed.get("firstFrameMs", "nan")) > 0, "#bench=3 times 3 frames: %s ms, the first on screen "
              "at %s ms" % (timed.get("frameMedianMs"), timed.get("firstFrameMs")))

        # A later drawing with a paper space, an attributed title block and
        # MTEXT: fitted to model space, no point in it, the MTEXT drawn.
        later = os.path.join(scratch, "later")
        os.makedirs(later)
        doc = ezdxf.new("R2018")
        title = doc.blocks.new("TITLE")
        title.add_lwpolyline([(0, 0), (60, 0), (60, 20), (0, 20)], close=True)
        title.add_attdef("LOTNO", (2, 12), dxfattribs={"height": 3})
        space = doc.modelspace()
        space.add_blockref("TITLE", (0, 0)).add_auto_attribs({"LOTNO": "1"})
        space.add_mtext("{\\fArial|b1;Lot}\\P%%d 7", dxfattribs={"insert": (0, 40), "char_height": 4})
        doc.layout("Layout1").add_line((0, 0), (100000, 100000))
        doc.saveas(os.path.join(later, "later.dxf"))
        subprocess.run([host, "later.dxf", "--script", "-", "--html", "later.html"], cwd=later, input=b"QUIT\n",
                       check=True, stdout=subprocess.DEVNULL)
        origin, extent = page_data(os.path.join(later, "later.html"))
        check(max(extent) < 1000, "the later drawing is fitted to model space: %r" % (extent,))
        page = "file://" + os.path.join(later, "later.html")
        figures = stats(browser(program, scratch, page + "#find=1", "--dump-dom"))
        check(figures.get("points") == "0" and figures.get("found") == "no",
              "a title block's attributes are no point: %s points, found %s" % (figures.get("points"),
                                                                                figures.get("found")))
        image = screenshot(program, scratch, page, "later.png")
        sx, sy = page_pixel(origin, extent, 2, 38)
        check(around(image, sx, sy, 30, lambda p: max(p) < 90), "the MTEXT is drawn")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("browser tests: %d failed" % len(failures))
        return 1
    print("browser tests: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
