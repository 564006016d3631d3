// The viewer of a drawing's page: draws the drawing held as JSON in the
// element #drawing, with the columns of its inserts as binary data (base64)
// in #columns, before this script, and the points' heights and attribute
// texts in #details, after it (their layout is described in
// hostsim/pictures/html_data.h), on a canvas that fills the window. The
// first frame is drawn as soon as this script runs, while the browser
// still reads the details; the viewer answers the keyboard and the mouse
// once it has them.
//
// It holds, in this order: the page's furniture (style, canvas, the bar,
// the panels, the help), the data made ready for drawing with the pens and
// layers, the spatial index, the view, the drawing of one frame with the
// colours of the ground, the labels placed where they are free,
// coordinates and finding (by number, by code, by northing and easting),
// measuring, the rings, the layers' panel, the PNG, the view kept in the
// location's hash, the interaction, and the first view with the page's
// figures. It stays one
// file: it is embedded whole, as written, as the page's one script
// (cmake/embed.cmake, with no build step), and its parts share the state
// of one closure (the data, the index, the view, the sprites), which a
// split would have to hand between files.
//
// Drag to pan, the wheel or a pinch to zoom, F (or the Fit button) to see
// the whole drawing; the cursor's northing and easting and a scale bar are
// shown; hovering or clicking a point shows its attributes and N, E, Z.
// Every control has a key, listed by ? (the help).
//
// A uniform grid over the drawing's extent holds every insert and entity,
// so that a frame visits only what is on screen. Geometry is gathered into
// one path per colour and dash pattern and stroked once; inserts and
// entities smaller than a pixel become a pixel, inserts a few pixels
// across are stamped from a sprite of their kind drawn once per zoom, and
// each point's dot is drawn last, above everything, so that markers show
// at any zoom. Labels are drawn only when they are at least a few pixels
// high, and only where they cover no other (placeAll).
//
// The page measures itself and writes the figures as data attributes of
// the element #stats: first-frame-ms (from the start of the page's
// loading to its first full frame on screen: the animation frame after
// it was drawn), parse-ms (to the columns read), index-ms (the data then
// made ready for the first frame), details-ms (from the start of loading
// to the details read), prepared-ms (from the start of loading to the
// boxes and cells made for the frames after it, once the first is on
// screen), full-frame-ms and frame-ms (the drawing of the first and the
// last frame, by the script: the browser shows it after), the counts
// of the first full-view frame: entities (inserts among them, attributes
// not), inserts and points drawn; not-drawn, the entities the page cannot
// draw by type (JSON, of model space and the blocks it inserts, as the
// note says too); found (yes or no) for #find, ready
// once all is done; cells (of the spatial index), members (block members
// the first full frame visited) and whole (no, when that frame ran out of
// its budget); and of the last frame: labels (how many) and, a moment
// after it, label-boxes (insert:x0,y0,x1,y1 of each, in device pixels);
// matches, distance, bearing and height-difference, ground, png (the bytes
// of the last saved). The location's hash sets the first view and keeps
// the view as it changes (readFragment says what it holds); #bench=N times
// N pan and zoom frames at the full view, each from the view's change, as
// an input event makes it, to the animation frame after the frame drawn,
// when it is on screen (frame-median-ms, frame-max-ms, bench-frames), and
// the median of their drawing alone, in the script (draw-median-ms). A value it cannot use is left out, and the note under the
// bar says so; the note also carries the writer's notes (data.notes) and
// says when a frame leaves blocks' members out.
(function () {
    "use strict";

    const data = JSON.parse(document.getElementById("drawing").textContent);
    // The binary data of the element with this id, base64
    // (Uint8Array.fromBase64 where the browser has it).
    function bytesOf(id) {
        const text = document.getElementById(id).textContent.trim();
        if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
        const binary = atob(text), bytes = new Uint8Array(binary.length);
        for (let b = 0; b < binary.length; ++b) bytes[b] = binary.charCodeAt(b);
        return bytes;
    }
    const columnBytes = bytesOf("columns");
    const parsedAt = performance.now();

    // --- the page's furniture
    const style = document.createElement("style");
    style.textContent =
        "html,body{margin:0;height:100%;overflow:hidden;font:13px DejaVu Sans,Arial,sans-serif}" +
        "#view{position:fixed;left:0;top:0;width:100%;height:100%;touch-action:none;cursor:crosshair}" +
        ".panel{position:fixed;padding:4px 8px;background:rgba(255,255,255,.9);color:#000;border:1px solid #999;" +
        "border-radius:4px;font-variant-numeric:tabular-nums}" +
        "#bar{left:8px;top:8px;display:flex;gap:6px;align-items:center;flex-wrap:wrap;max-width:calc(100% - 40px)}" +
        "#bar input{width:10em}#coords{min-width:17em}button.on{background:#bde}" +
        "#tip{display:none;pointer-events:none;background:#ffffe8;white-space:pre}" +
        "#matches,#layers{left:8px;top:48px;max-height:60%;overflow:auto;white-space:pre}" +
        "#matches div,#layers label{display:block;cursor:pointer}#matches .at{background:#bde}" +
        "#layers .swatch{display:inline-block;width:.8em;height:.8em;margin:0 6px;border:1px solid #666}" +
        "#measure{left:8px;bottom:46px;white-space:pre}#measure input{width:9em}" +
        "#help{left:50%;top:50%;transform:translate(-50%,-50%);padding:10px 16px;background:#fff}" +
        "#help .key{font-weight:bold;padding-right:16px;white-space:nowrap}" +
        "#note{position:fixed;left:8px;top:48px;max-width:60%;padding:4px 8px;background:#fff3d6;color:#000;" +
        "border:1px solid #c90;border-radius:3px;white-space:pre-line}#note:empty{display:none}";
    document.head.appendChild(style);
    const canvas = document.createElement("canvas");
    canvas.id = "view";
    function element(tag, id, className, text) {
        const e = document.createElement(tag);
        if (id) e.id = id;
        if (className) e.className = className;
        if (text) e.textContent = text;
        return e;
    }
    function button(text, title) {
        const b = element("button", null, null, text);
        b.title = title;
        return b;
    }
    const bar = element("div", "bar", "panel");
    const fitButton = button("Fit", "See the whole drawing (F)");
    const findBox = element("input", "find");
    findBox.placeholder = "Number, code or N,E";
    findBox.title = "Find a point by its number, points by their code or description, or go to a northing, easting (/)";
    const measureButton = button("Measure", "Distance, bearing and height between two points (M)");
    const layersButton = button("Layers", "Switch layers on and off (L)");
    const groundButton = button("Ground", "A light or a dark ground (B)");
    const pngButton = button("PNG", "Save what is on screen as a PNG picture (S)");
    const helpButton = button("?", "The keys (?)");
    const coords = element("span", "coords");
    bar.append(fitButton, findBox, measureButton, layersButton, groundButton, pngButton, helpButton, coords);
    const tip = element("div", "tip", "panel");
    const matchPanel = element("div", "matches", "panel");
    const layerPanel = element("div", "layers", "panel");
    const measurePanel = element("div", "measure", "panel");
    const measureBox = element("input");
    measureBox.placeholder = "two point numbers";
    measureBox.title = "Two point numbers to measure between, then Enter";
    const measureText = element("span", "measured");
    measurePanel.append("Click two places or points, or type ", measureBox, "\n", measureText);
    const helpPanel = element("div", "help", "panel");
    const helpTable = element("table");
    for (const line of [
        ["Drag", "pan"], ["Wheel, pinch", "zoom about the cursor"], ["+  -", "zoom in, out"], ["Arrows", "pan"],
        ["F  Home", "the whole drawing"], ["Click", "a point's card"],
        ["/", "the find box: a point's number, a code or a word of a description, or N,E"],
        ["Enter  Shift+Enter", "in the find box: the next, the previous match"],
        ["N  Shift+N", "the next, the previous match"], ["M", "measure: two clicks, or two point numbers"],
        ["G", "bearings in degrees-minutes-seconds or in gons"], ["L", "the layers"],
        ["B", "a dark or a light ground"], ["S", "save what is on screen as PNG"],
        ["Esc", "clear the card, the marks and the measure"], ["?", "this help"]]) {
        const tr = element("tr");
        tr.append(element("td", null, "key", line[0]), element("td", null, null, line[1]));
        helpTable.append(tr);
    }
    helpPanel.append(helpTable);
    for (const panel of [matchPanel, layerPanel, measurePanel, helpPanel]) panel.hidden = true;
    const note = element("div", "note");
    const stats = element("output", "stats");
    stats.hidden = true;
    document.body.append(canvas, bar, tip, note, matchPanel, layerPanel, measurePanel, helpPanel, stats);
    // The note's lines: the writer's, those about the fragment, and the
    // last frame's.
    const writerNotes = Array.isArray(data.notes) ? data.notes.map(String) : [];
    let fragmentNotes = [], frameNote = "";
    function showNote() {
        const lines = writerNotes.concat(fragmentNotes, frameNote ? [frameNote] : []);
        const text = lines.join("\n");
        if (note.textContent !== text) note.textContent = text;
    }
    // Drawn on the processor: frames are read back to time them, and the
    // pixels of small things are written straight into an image.
    const ctx = canvas.getContext("2d", { alpha: false, willReadFrequently: true });

    // --- the data, made ready for drawing: the parts of model space joined,
    // their tables one after another and their entries moved to match
    const originX = data.origin[0], originY = data.origin[1];
    const decimals = data.decimals;
    const extent = data.extent;
    const blocks = data.blocks;
    // Attribute tags by name, one index each whichever table they came from.
    const tags = [], tagByName = new Map();
    function tagOf(name) {
        let t = tagByName.get(name);
        if (t === undefined) {
            t = tags.length;
            tags.push(name);
            tagByName.set(name, t);
        }
        return t;
    }
    const defTags = data.defs.tags.map(tagOf);
    for (const block of blocks) if (block) for (const def of block.attdefs) def[0] = defTags[def[0]];
    const penList = [];
    function addPens(table) {
        const offset = penList.length;
        for (const p of table.pens) penList.push([p[0], p[1] >= 0 ? table.dashes[p[1]] : p[1], p[2]]);
        return offset;
    }
    addPens(data.defs);
    const kinds = [], layouts = [], shapes = [];
    for (const part of data.parts) {
        const penOffset = addPens(part), partTags = part.tags.map(tagOf);
        for (const kd of part.kinds) kinds.push([kd[0], kd[1], kd[2], kd[3], kd[4] + penOffset]);
        for (const l of part.layouts) {
            layouts.push(l.map(function (e) { return [partTags[e[0]], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8] + penOffset]; }));
        }
        for (let s = 0; s < part.shapes.length; ++s) {
            const shape = part.shapes[s];
            shape[1] += penOffset;
            shapes.push(shape);
        }
    }
    // The inserts' columns, typed arrays over the binary data as it is
    // (html_data.h): kinds and layouts already count through the parts'
    // tables joined as above.
    const columns = data.columns, insertCount = columns.inserts;
    const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
    function columnOf(spec, count, bytes) {
        const type = spec[0], offset = spec[1];
        const Type = type === "u8" ? Uint8Array : type === "u16" ? Uint16Array : type === "i32" ? Int32Array : Float64Array;
        if (littleEndian || Type === Uint8Array) return new Type(bytes.buffer, bytes.byteOffset + offset, count);
        // A big-endian machine reads each value the other way round.
        const view = new DataView(bytes.buffer, bytes.byteOffset + offset), values = new Type(count);
        const get = type === "u16" ? "getUint16" : type === "i32" ? "getInt32" : "getFloat64";
        for (let i = 0; i < count; ++i) values[i] = view[get](i * Type.BYTES_PER_ELEMENT, true);
        return values;
    }
    // The loops over every insert or text run as work(from, to) over
    // slices of count in turn: a function called again and again is
    // compiled to fast code after a few calls, where one long loop run
    // once would mostly be interpreted.
    const SLICE = 1 << 16;
    function inSlices(count, work) {
        for (let from = 0; from < count; from += SLICE) work(from, Math.min(count, from + SLICE));
    }
    // Each insert's kind (ik), 1 + its layout or 0 (il), and whether it
    // stands where the one before it does (samePlace), from its class.
    function indexArray(largest, count) {
        return largest <= 0xff ? new Uint8Array(count) : largest <= 0xffff ? new Uint16Array(count) : new Int32Array(count);
    }
    const ik = indexArray(kinds.length, insertCount), il = indexArray(layouts.length, insertCount);
    const samePlace = new Uint8Array(insertCount);
    {
        const classes = columns.classes, ic = columnOf(columns.ic, insertCount, columnBytes);
        const classKind = new Int32Array(classes.length), classLayout = new Int32Array(classes.length);
        const classSame = new Uint8Array(classes.length);
        for (let c = 0; c < classes.length; ++c) {
            classKind[c] = classes[c][0];
            classLayout[c] = classes[c][1];
            classSame[c] = classes[c][2];
        }
        inSlices(insertCount, function (from, to) {
            for (let i = from; i < to; ++i) {
                const c = ic[i];
                ik[i] = classKind[c];
                il[i] = classLayout[c];
                samePlace[i] = classSame[c];
            }
        });
    }
    // Places as numbers, each insert's: units of the last decimal turned
    // back into the values the drawing holds, and an insert that stands
    // where the one before it does given that one's.
    const unit = Math.pow(10, decimals);
    function places(spec) {
        const out = new Float64Array(insertCount);
        if (spec[0] === "dv") {
            // The differences added up as they are read.
            let at = spec[1], value = 0;
            inSlices(insertCount, function (from, to) {
                const b = columnBytes, same = samePlace, scale = unit;
                let a = at, v = value;
                for (let i = from; i < to; ++i) {
                    if (same[i] && i > 0) { out[i] = out[i - 1]; continue; }
                    let byte = b[a++], z = byte & 0x7f, weight = 128;
                    while (byte & 0x80) {
                        byte = b[a++];
                        z += (byte & 0x7f) * weight;
                        weight *= 128;
                    }
                    // Zigzag back: even z is z / 2, odd -(z + 1) / 2.
                    v += z % 2 === 0 ? z / 2 : -(z + 1) / 2;
                    out[i] = v / scale;
                }
                at = a;
                value = v;
            });
            return out;
        }
        const values = columnOf(spec, columns.places, columnBytes), scale = spec[0] === "f64" ? 1 : unit;
        let p = -1;
        inSlices(insertCount, function (from, to) {
            let q = p;
            for (let i = from; i < to; ++i) out[i] = samePlace[i] && i > 0 ? out[i - 1] : values[++q] / scale;
            p = q;
        });
        return out;
    }
    const ix = places(columns.ix), iy = places(columns.iy);
    // The details, read once the page is (readDetails): z, of the points
    // alone; the attributes' texts, UTF-8, each ended by a line feed: text
    // t's bytes from textAt[t] to the line feed before textAt[t + 1]; and
    // the texts of insert i, textOf(textStart[i]) onwards. The texts are
    // made one string when a text is first wanted (a label, a card, a
    // search).
    let iz = null, textBytes = null, textAt = null, textStart = null;
    function readDetails() {
        const bytes = bytesOf("details");
        iz = new Float64Array(insertCount);
        const values = columnOf(columns.iz, columns.points, bytes), scale = columns.iz[0] === "f64" ? 1 : unit;
        let p = 0;
        inSlices(insertCount, function (from, to) {
            let q = p;
            for (let i = from; i < to; ++i) if (il[i] > 0) iz[i] = values[q++] / scale;
            p = q;
        });
        textBytes = new Uint8Array(bytes.buffer, bytes.byteOffset + columns.text[0], columns.text[1]);
        textAt = new Uint32Array(columns.texts + 1);
        let t = 0;
        inSlices(textBytes.length, function (from, to) {
            const text = textBytes, at = textAt;
            let u = t;
            for (let b = from; b < to; ++b) if (text[b] === 10) at[++u] = b + 1;
            t = u;
        });
        textStart = new Uint32Array(insertCount + 1);
        const counts = new Int32Array(layouts.length + 1);
        for (let l = 0; l < layouts.length; ++l) counts[l + 1] = layouts[l].length;
        let at = 0;
        inSlices(insertCount, function (from, to) {
            let a = at;
            for (let i = from; i < to; ++i) {
                textStart[i] = a;
                a += counts[il[i]];
                textStart[i + 1] = a;
            }
            at = a;
        });
    }
    let allTexts = null, stringAt = null;  // the string, and where each text starts in it
    function textOf(t) {
        if (allTexts === null) {
            allTexts = new TextDecoder().decode(textBytes);
            if (allTexts.length === textBytes.length) {
                stringAt = textAt;  // all ASCII: a byte is a character
            } else {
                stringAt = new Uint32Array(columns.texts + 1);
                for (let u = 0, at = 0; u < columns.texts; ++u) stringAt[u + 1] = at = allTexts.indexOf("\n", at) + 1;
            }
        }
        return allTexts.substring(stringAt[t], stringAt[t + 1] - 1);
    }
    // Its length in bytes, as the boxes of labels estimate it.
    function textLength(t) { return textAt[t + 1] - textAt[t] - 1; }
    const CAP = 0.72;       // a text's height is that of its capitals
    const LEGIBLE = 3.5;    // the least height in pixels of a label drawn
    const POINT_COLOUR = "#e00000";

    function rgbaOf(colour) {
        const n = parseInt(colour.slice(1), 16);
        return (0xff000000 | ((n & 0xff) << 16) | (n & 0xff00) | ((n >> 16) & 0xff)) >>> 0;
    }
    // Each pen: its indexed colour (0 by block), shown in the colour and
    // pixel of the ground in use (paint); its dashes and its layer.
    const pens = penList.map(function (p) {
        return { index: p[0], colour: null, rgba: 0, dash: Array.isArray(p[1]) ? p[1] : null,
                 byBlockDash: p[1] === -2, layer: p[2] };
    });
    // The layers, and which are off: off[layer + 1], so that -1 (the
    // insert's) is never off.
    const layers = data.layers;
    const off = new Uint8Array(layers.length + 1);
    for (let l = 0; l < layers.length; ++l) off[l + 1] = layers[l][2];
    // The ground in use (0 light, 1 dark), its colour, and the ink of
    // colour 7 on it.
    let ground = 1, groundColour = "", INK = "", INK_RGBA = 0;

    // A box [x0, y0, x1, y1] about the origin of box b turned by angle
    // (degrees) and scaled.
    function placedBox(b, sx, sy, angle) {
        const r = angle * Math.PI / 180, c = Math.cos(r), s = Math.sin(r);
        let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
        const xs = [b[0] * sx, b[2] * sx], ys = [b[1] * sy, b[3] * sy];
        for (const u of xs) for (const v of ys) {
            const x = u * c - v * s, y = u * s + v * c;
            if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y;
        }
        return [x0, y0, x1, y1];
    }
    function textBox(x, y, h, angle, width, align, valign, n) {
        const length = h * 0.6 * width * n;
        const left = align === 2 ? -length : (align === 1 || align === 4) ? -length / 2 : 0;
        const below = valign === 3 ? -h : (valign === 2 || align === 4) ? -h / 2 : -0.3 * h;
        const b = placedBox([left, below, left + length, below + 1.3 * h], 1, 1, angle);
        return [b[0] + x, b[1] + y, b[2] + x, b[3] + y];
    }
    function grow(box, b) {
        if (b[0] < box[0]) box[0] = b[0]; if (b[1] < box[1]) box[1] = b[1];
        if (b[2] > box[2]) box[2] = b[2]; if (b[3] > box[3]) box[3] = b[3];
    }

    // Each kind of insert: its block's box placed, relative to the
    // insertion point.
    const kindBoxes = kinds.map(function (k) {
        const block = blocks[k[0]];
        return block && block.box ? placedBox(block.box, k[1], k[2], k[3]) : null;
    });
    // Each kind's size on paper (the longer side of its box, 0 when its
    // block draws nothing), its colour as a pixel (paint) and its layer.
    const kindSize = new Float64Array(kinds.length), kindRgba = new Uint32Array(kinds.length);
    const kindLayer = new Int32Array(kinds.length);
    for (let n = 0; n < kinds.length; ++n) {
        const b = kindBoxes[n];
        kindSize[n] = b ? Math.max(b[2] - b[0], b[3] - b[1], 1e-300) : 0;
        kindLayer[n] = pens[kinds[n][4]].layer + 1;
    }
    // The tallest label of each layout: below the legible size none is drawn.
    const tallest = new Float64Array(layouts.length);
    for (let l = 0; l < layouts.length; ++l) {
        for (const e of layouts[l]) if (e[3] > tallest[l]) tallest[l] = e[3];
    }

    // Grows box by the n vertices (x, y, bulge) of s from s[first], an
    // arc by its circle.
    function verticesBox(box, s, first, n) {
        for (let v = 0; v < n; ++v) {
            const x = s[first + 3 * v], y = s[first + 1 + 3 * v], b = s[first + 2 + 3 * v];
            grow(box, [x, y, x, y]);
            if (b !== 0) {
                const w = (v + 1) % n, dx = s[first + 3 * w] - x, dy = s[first + 1 + 3 * w] - y;
                const off = (1 - b * b) / (4 * b), r = Math.hypot(dx, dy) * (1 + b * b) / (4 * Math.abs(b));
                const cx = x + dx / 2 - dy * off, cy = y + dy / 2 + dx * off;
                grow(box, [cx - r, cy - r, cx + r, cy + r]);
            }
        }
    }
    function shapeBox(s) {
        switch (s[0]) {
            case 0: {
                const box = [Infinity, Infinity, -Infinity, -Infinity];
                verticesBox(box, s, 3, (s.length - 3) / 3);
                return box;
            }
            case 1: case 2: return [s[2] - s[4], s[3] - s[4], s[2] + s[4], s[3] + s[4]];
            case 3: case 7: {
                const box = [Infinity, Infinity, -Infinity, -Infinity];
                for (let k = 2; k + 1 < s.length; k += 2) grow(box, [s[k], s[k + 1], s[k], s[k + 1]]);
                return box;
            }
            case 8: {
                const box = [Infinity, Infinity, -Infinity, -Infinity];
                for (let p = 3; p < s.length; p += 1 + 3 * s[p]) verticesBox(box, s, p + 1, s[p], true);
                return box;
            }
            case 4: return textBox(s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9].length);
            case 5: return [s[2], s[3], s[2], s[3]];
            case 6: {
                const block = blocks[s[2]];
                if (!block || !block.box) return [s[3], s[4], s[3], s[4]];
                const b = placedBox(block.box, s[5], s[6], s[7]);
                return [b[0] + s[3], b[1] + s[4], b[2] + s[3], b[3] + s[4]];
            }
        }
        return null;
    }

    // --- the spatial index: items 0 .. insertCount-1 are the inserts, the
    // rest the shapes of model space
    const itemCount = insertCount + shapes.length;
    const boxes = new Float64Array(4 * itemCount);
    // The inserts' boxes, made when a frame first meets an insert whose
    // point is out of its view, or the cells are listed: a frame of the
    // whole drawing needs none. They need the labels' texts: before the
    // details are read, none is made (false) and every insert is drawn,
    // as what lies off the canvas shows nothing.
    let insertBoxes = false;
    function boxesMade() {
        if (insertBoxes) return true;
        if (!textAt) return false;
        insertBoxes = true;
        for (let i = 0; i < insertCount; ++i) {
            const x = ix[i], y = iy[i], kb = kindBoxes[ik[i]];
            // The insertion point is in the box too, so that an insert whose
            // point is in view is, whatever its block's extent.
            let x0 = x, y0 = y, x1 = x, y1 = y;
            if (kb) { x0 += Math.min(kb[0], 0); y0 += Math.min(kb[1], 0); x1 += Math.max(kb[2], 0); y1 += Math.max(kb[3], 0); }
            if (il[i] > 0) {
                // The labels, as textBox measures them, without making arrays.
                const entries = layouts[il[i] - 1], t = textStart[i];
                for (let e = 0; e < entries.length; ++e) {
                    const en = entries[e], h = en[3], align = en[6], valign = en[7];
                    const length = h * 0.6 * en[5] * textLength(t + e);
                    const left = align === 2 ? -length : (align === 1 || align === 4) ? -length / 2 : 0;
                    const below = valign === 3 ? -h : (valign === 2 || align === 4) ? -h / 2 : -0.3 * h;
                    const px = x + en[1], py = y + en[2];
                    if (en[4] === 0) {
                        if (px + left < x0) x0 = px + left;
                        if (px + left + length > x1) x1 = px + left + length;
                        if (py + below < y0) y0 = py + below;
                        if (py + below + 1.3 * h > y1) y1 = py + below + 1.3 * h;
                    } else {
                        const b = textBox(px, py, h, en[4], en[5], align, valign, textLength(t + e));
                        if (b[0] < x0) x0 = b[0]; if (b[1] < y0) y0 = b[1]; if (b[2] > x1) x1 = b[2]; if (b[3] > y1) y1 = b[3];
                    }
                }
            }
            boxes[4 * i] = x0; boxes[4 * i + 1] = y0; boxes[4 * i + 2] = x1; boxes[4 * i + 3] = y1;
        }
        return true;
    }
    for (let s = 0; s < shapes.length; ++s) {
        const b = shapeBox(shapes[s]) || [0, 0, 0, 0];
        boxes.set(b, 4 * (insertCount + s));
    }
    const gridW = Math.max(extent[2] - extent[0], 1e-9), gridH = Math.max(extent[3] - extent[1], 1e-9);
    // Some four items a cell, the cells as near square as the extent
    // allows: a drawing with no height is one row, never more cells than
    // items whatever its proportions.
    const targetCells = Math.max(1, Math.min(1 << 20, Math.floor(itemCount / 4)));
    const nx = Math.min(targetCells, Math.max(1, Math.round(Math.sqrt(targetCells * gridW / gridH))));
    const ny = Math.min(targetCells, Math.max(1, Math.round(targetCells / nx)));
    const cellW = gridW / nx, cellH = gridH / ny;
    function cellX(x) { return Math.min(nx - 1, Math.max(0, Math.floor((x - extent[0]) / cellW))); }
    function cellY(y) { return Math.min(ny - 1, Math.max(0, Math.floor((y - extent[1]) / cellH))); }
    const WIDE = 64;  // an item over more cells than this is kept apart
    // The cells' items, listed when a frame or a search first needs them:
    // a frame of the whole drawing visits every item in turn instead, so
    // that the first frame does not wait for them.
    let wide = null, cellCount = null, cellItems = null;
    function cellsListed() {
        if (cellItems) return;
        boxesMade();
        wide = [];
        cellCount = new Uint32Array(nx * ny + 1);
        for (let i = 0; i < itemCount; ++i) {
            const a = cellX(boxes[4 * i]), b = cellY(boxes[4 * i + 1]), c = cellX(boxes[4 * i + 2]), d = cellY(boxes[4 * i + 3]);
            if ((c - a + 1) * (d - b + 1) > WIDE) { wide.push(i); continue; }
            for (let y = b; y <= d; ++y) for (let x = a; x <= c; ++x) ++cellCount[y * nx + x + 1];
        }
        for (let c = 1; c <= nx * ny; ++c) cellCount[c] += cellCount[c - 1];
        cellItems = new Uint32Array(cellCount[nx * ny]);
        const fillAt = cellCount.slice(0, nx * ny);
        for (let i = 0; i < itemCount; ++i) {
            const a = cellX(boxes[4 * i]), b = cellY(boxes[4 * i + 1]), c = cellX(boxes[4 * i + 2]), d = cellY(boxes[4 * i + 3]);
            if ((c - a + 1) * (d - b + 1) > WIDE) continue;
            for (let y = b; y <= d; ++y) for (let x = a; x <= c; ++x) cellItems[fillAt[y * nx + x]++] = i;
        }
    }
    const seen = new Uint32Array(itemCount);
    let stamp = 0;
    const indexedAt = performance.now();

    // --- the view: centre (cx, cy) in data coordinates, k device pixels a unit
    let W = 1, H = 1, dpr = 1, cx = 0, cy = 0, k = 1, fitK = 1;
    let pixels = null, pixelWords = null, pixelCanvas = null, pixelCtx = null, dotOffsets = null;
    function resize() {
        dpr = window.devicePixelRatio || 1;
        W = Math.max(1, Math.round(window.innerWidth * dpr));
        H = Math.max(1, Math.round(window.innerHeight * dpr));
        canvas.width = W;
        canvas.height = H;
        pixelCanvas = document.createElement("canvas");
        pixelCanvas.width = W;
        pixelCanvas.height = H;
        pixelCtx = pixelCanvas.getContext("2d", { willReadFrequently: true });
        pixels = pixelCtx.createImageData(W, H);
        pixelWords = new Uint32Array(pixels.data.buffer);
        dotOffsets = null;
        fitK = Math.min(W / (gridW * 1.06), H / (gridH * 1.06));
    }
    function fit() {
        k = fitK;
        cx = (extent[0] + extent[2]) / 2;
        cy = (extent[1] + extent[3]) / 2;
    }

    // --- drawing one frame
    let buckets = new Map();   // colour|dash -> {path, colour, dash, fill}
    let labels = [];           // texts to draw after the geometry
    let pixelsUsed = false;
    // The screen places of the points drawn, x and y of each of the first
    // dotCount / 2 of them; and of those drawVisited draws, the pixel of
    // each of the first pixelDotCount, packed: x + 2 in the low 16 bits,
    // y + 2 in the high (a dot whose middle is further off the canvas
    // shows nothing).
    let dots = new Float64Array(1024), dotCount = 0;
    let pixelDots = new Int32Array(1024), pixelDotCount = 0;
    let drawn = { entities: 0, inserts: 0, points: 0 };  // counts of the last frame
    let marked = -1;           // the insert found, drawn with a ring

    function bucket(colour, dash, filled) {
        const key = (filled ? "f" : "s") + colour + (dash ? dash.join(",") : "");
        let b = buckets.get(key);
        if (!b) {
            b = { path: new Path2D(), colour: colour, dash: dash, fill: filled };
            buckets.set(key, b);
        }
        return b.path;
    }
    // The paths gathered, each stroked or filled once, onto c.
    function strokeBuckets(c) {
        c.lineWidth = 1;
        c.lineJoin = "round";
        for (const bk of buckets.values()) {
            if (bk.fill) {
                c.fillStyle = bk.colour;
                c.fill(bk.path);
            } else {
                c.strokeStyle = bk.colour;
                c.setLineDash(bk.dash ? bk.dash.map(function (v) { return Math.max(Math.abs(v) * k, 1); }) : []);
                c.stroke(bk.path);
            }
        }
        c.setLineDash([]);
    }
    // A pixel of something smaller than one; while a sprite is drawn, a
    // dot of its path.
    let spriteMode = false;
    function plot(x, y, rgba) {
        x = Math.floor(x + 0.5); y = Math.floor(y + 0.5);
        if (spriteMode) {
            bucket("#" + ((rgba & 0xff) << 16 | (rgba & 0xff00) | ((rgba >> 16) & 0xff)).toString(16).padStart(6, "0"),
                   null, true).rect(x, y, 1, 1);
            return;
        }
        if (x < 0 || y < 0 || x >= W || y >= H) return;
        pixelWords[y * W + x] = rgba;
        pixelsUsed = true;
    }

    // Inserts a few pixels across are stamped from a sprite of their kind,
    // drawn once at the zoom of the frame: its pixels that are mostly
    // covered, as offsets from the insertion point, with their colours.
    const SPRITE = 16;  // pixels: the largest insert stamped
    const sprites = new Map();
    let spriteW = -1;
    const spriteCanvas = document.createElement("canvas");
    const spriteCtx = spriteCanvas.getContext("2d", { willReadFrequently: true });
    // Sprites are kept per kind and per step of zoom (steps 1/16 of a
    // doubling apart, some 4%, too little to see at this size), so that
    // zooming back and forth draws none again.
    function spriteOf(kd) {
        if (spriteW !== W || sprites.size > 4096) { sprites.clear(); spriteW = W; }
        const step = Math.round(Math.log2(k) * 16);
        const key = kd * 8192 + 4096 + step;  // steps lie well within 4096 of 0
        let sprite = sprites.get(key);
        if (sprite) return sprite;
        const sk = Math.pow(2, step / 16);
        const kb = kindBoxes[kd], kind = kinds[kd], pen = pens[kind[4]];
        const left = Math.floor(kb[0] * sk) - 2, top = Math.floor(-kb[3] * sk) - 2;
        const w = Math.ceil(kb[2] * sk) + 2 - left, h = Math.ceil(-kb[1] * sk) + 2 - top;
        spriteCanvas.width = w;
        spriteCanvas.height = h;
        const r = kind[3] * Math.PI / 180, cr = Math.cos(r), sr = Math.sin(r);
        const m = [sk * cr * kind[1], -sk * sr * kind[1], -sk * sr * kind[2], -sk * cr * kind[2], -left, -top];
        const keptBuckets = buckets, keptLabels = labels;
        buckets = new Map();
        labels = [];
        spriteMode = true;
        const whole = drawBlock(blocks[kind[0]], m, pen.colour || INK, pen.dash);
        strokeBuckets(spriteCtx);
        spriteMode = false;
        buckets = keptBuckets;
        labels = keptLabels;
        const image = spriteCtx.getImageData(0, 0, w, h).data;
        const dx = [], dy = [], rgba = [];
        for (let y = 0; y < h; ++y) {
            for (let x = 0; x < w; ++x) {
                const p = 4 * (y * w + x);
                if (image[p + 3] < 96) continue;
                dx.push(x + left);
                dy.push(y + top);
                rgba.push((0xff000000 | (image[p + 2] << 16) | (image[p + 1] << 8) | image[p]) >>> 0);
            }
        }
        const offsets = new Int32Array(dx.length);
        for (let j = 0; j < dx.length; ++j) offsets[j] = dy[j] * W + dx[j];
        sprite = { dx: Int32Array.from(dx), dy: Int32Array.from(dy), rgba: Uint32Array.from(rgba), offsets: offsets,
                   reach: Math.max(-left, -top, w + left, h + top), whole: whole };
        // One drawn short of the budget is drawn again in a later frame.
        if (whole) sprites.set(key, sprite);
        return sprite;
    }
    // The colours of ground g (0 light, 1 dark) on every pen, kind and
    // sprite.
    function paint(g) {
        ground = g;
        const palette = data.palettes[g];
        groundColour = data.grounds[g];
        INK = palette[7];
        INK_RGBA = rgbaOf(INK);
        for (const p of pens) {
            p.colour = p.index ? palette[p.index] : null;
            p.rgba = p.colour ? rgbaOf(p.colour) : 0;
        }
        for (let n = 0; n < kinds.length; ++n) kindRgba[n] = pens[kinds[n][4]].rgba || INK_RGBA;
        sprites.clear();
        document.body.style.background = groundColour;
        stats.dataset.ground = g ? "dark" : "light";
    }
    function stampSprite(sprite, x, y) {
        if (!sprite.whole) frameWhole = false;
        x = (x + 0.5) | 0;
        y = (y + 0.5) | 0;
        const reach = sprite.reach, n = sprite.rgba.length;
        if (x >= reach && y >= reach && x < W - reach && y < H - reach) {
            const at = y * W + x, offsets = sprite.offsets, rgba = sprite.rgba;
            for (let j = 0; j < n; ++j) pixelWords[at + offsets[j]] = rgba[j];
        } else {
            for (let j = 0; j < n; ++j) {
                const px = x + sprite.dx[j], py = y + sprite.dy[j];
                if (px >= 0 && py >= 0 && px < W && py < H) pixelWords[py * W + px] = sprite.rgba[j];
            }
        }
        pixelsUsed = true;
    }
    // A point's dot: a disc five pixels across, or smaller where the
    // points crowd so that they do not run together: the drawing's area
    // shared among its points gives their spacing.
    const DOTS = [2, 1, 0].map(function (reach) {
        const offsets = [];
        for (let dy = -reach; dy <= reach; ++dy) {
            for (let dx = -reach; dx <= reach; ++dx) if (dx * dx + dy * dy <= reach * reach + 1) offsets.push(dx, dy);
        }
        return offsets;
    });
    const pointCount = columns.points;  // the inserts with attributes
    const spacing = pointCount > 0 ? Math.sqrt(gridW * gridH / pointCount) : Infinity;
    let DOT = DOTS[0];
    function chooseDot() {
        const wanted = spacing * k >= 10 ? DOTS[0] : spacing * k >= 5 ? DOTS[1] : DOTS[2];
        if (wanted === DOT && dotOffsets) return;
        DOT = wanted;
        dotOffsets = new Int32Array(DOT.length / 2);
        for (let d = 0; d < DOT.length; d += 2) dotOffsets[d / 2] = DOT[d + 1] * W + DOT[d];
    }
    const DOT_RGBA = rgbaOf(POINT_COLOUR);
    // Every point's dot of the frame: those placed, then those kept as
    // their pixel (drawVisited's), unless drawVisited wrote them as it
    // went and nothing else was written into the pixels since the frame
    // began, so that none can lie over a dot.
    let dotsWritten = false;
    function drawDots() {
        const w = W, h = H, words = pixelWords, offsets = dotOffsets, n = offsets.length, places = dots, count = dotCount;
        const packedDone = dotsWritten && !pixelsUsed;
        for (let d = 0; d < count; d += 2) {
            const x = Math.floor(places[d] + 0.5), y = Math.floor(places[d + 1] + 0.5);
            if (x >= 2 && y >= 2 && x < w - 2 && y < h - 2) {
                const at = y * w + x;
                for (let o = 0; o < n; ++o) words[at + offsets[o]] = DOT_RGBA;
            } else {
                dot(x, y);
            }
        }
        const packed = pixelDots, packedCount = packedDone ? 0 : pixelDotCount, single = n === 1 && offsets[0] === 0;
        for (let d = 0; d < packedCount; ++d) {
            const v = packed[d], x = (v & 0xffff) - 2, y = (v >>> 16) - 2;
            if (x >= 2 && y >= 2 && x < w - 2 && y < h - 2) {
                const at = y * w + x;
                if (single) { words[at] = DOT_RGBA; continue; }
                for (let o = 0; o < n; ++o) words[at + offsets[o]] = DOT_RGBA;
            } else {
                dot(x, y);
            }
        }
        if (dotCount > 0 || pixelDotCount > 0) pixelsUsed = true;
    }
    function dot(x, y) {
        x = Math.floor(x + 0.5); y = Math.floor(y + 0.5);
        if (x >= 2 && y >= 2 && x < W - 2 && y < H - 2) {
            // Wholly inside: no pixel to check.
            const at = y * W + x;
            for (let d = 0; d < dotOffsets.length; ++d) pixelWords[at + dotOffsets[d]] = DOT_RGBA;
        } else {
            for (let d = 0; d < DOT.length; d += 2) {
                const px = x + DOT[d], py = y + DOT[d + 1];
                if (px >= 0 && py >= 0 && px < W && py < H) pixelWords[py * W + px] = DOT_RGBA;
            }
        }
        pixelsUsed = true;
    }

    // The pen of a shape drawn in an insert whose colour and dashes are
    // inherited (by block).
    function colourOf(pen, inherited) { return pen.colour || inherited; }
    function dashOf(pen, inherited) { return pen.byBlockDash ? inherited : pen.dash; }

    // Draws shape s through the matrix m = [a, b, c, d, e, f] (device
    // pixels from the shape's coordinates) into the buckets.
    function drawShape(s, m, colour, dash) {
        const pen = pens[s[1]];
        const col = colourOf(pen, colour), ds = dashOf(pen, dash);
        const a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
        const det = a * d - b * c;
        const uniform = Math.abs(Math.hypot(a, b) - Math.hypot(c, d)) < 1e-9 * Math.hypot(a, b) && Math.abs(a * c + b * d) < 1e-9 * (a * a + b * b);
        const unit = Math.sqrt(Math.abs(det));
        switch (s[0]) {
            case 0:
                verticesPath(bucket(col, ds, false), s, 3, 3, (s.length - 3) / 3, s[2] === 1, m, uniform, det);
                return;
            case 7:
                verticesPath(bucket(col, null, false), s, 2, 2, (s.length - 2) / 2, true, m, uniform, det);
                return;
            case 8: {
                const path = bucket(col, s[2] === 1 ? null : ds, s[2] === 1);
                for (let p = 3; p < s.length; p += 1 + 3 * s[p]) verticesPath(path, s, p + 1, 3, s[p], true, m, uniform, det);
                return;
            }
            case 1: case 2: {
                const path = bucket(col, ds, false);
                const from = s[0] === 1 ? 0 : s[5] * Math.PI / 180;
                let to = s[0] === 1 ? 2 * Math.PI : s[6] * Math.PI / 180;
                while (to <= from) to += 2 * Math.PI;
                const sx = a * (s[2] + s[4] * Math.cos(from)) + c * (s[3] + s[4] * Math.sin(from)) + e;
                const sy = b * (s[2] + s[4] * Math.cos(from)) + d * (s[3] + s[4] * Math.sin(from)) + f;
                path.moveTo(sx, sy);
                arcPath(path, m, s[2], s[3], s[4], from, to, uniform, det);
                return;
            }
            case 3: {
                const path = bucket(col, null, true);
                path.moveTo(a * s[2] + c * s[3] + e, b * s[2] + d * s[3] + f);
                for (let p = 4; p + 1 < s.length; p += 2) path.lineTo(a * s[p] + c * s[p + 1] + e, b * s[p] + d * s[p + 1] + f);
                path.closePath();
                return;
            }
            case 4: {
                const h = s[4] * unit;
                if (h < LEGIBLE) return;
                // The text's direction through the matrix.
                const r = s[5] * Math.PI / 180, ux = Math.cos(r), uy = Math.sin(r);
                labels.push({ x: a * s[2] + c * s[3] + e, y: b * s[2] + d * s[3] + f, h: h,
                              angle: Math.atan2(b * ux + d * uy, a * ux + c * uy), width: s[6],
                              align: s[7], valign: s[8], colour: col, text: s[9] });
                return;
            }
            case 5: {
                const x = a * s[2] + c * s[3] + e, y = b * s[2] + d * s[3] + f;
                bucket(col, null, true).rect(x - 1, y - 1, 2, 2);
                return;
            }
        }
    }

    // The n vertices of s from s[first], step apart (x, y, and a bulge
    // when step is 3), through m into path.
    function verticesPath(path, s, first, step, n, closed, m, uniform, det) {
        const a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
        path.moveTo(a * s[first] + c * s[first + 1] + e, b * s[first] + d * s[first + 1] + f);
        const segments = closed ? n : n - 1;
        for (let v = 0; v < segments; ++v) {
            const p = first + step * v, q = first + step * ((v + 1) % n);
            const bulge = step === 3 ? s[p + 2] : 0;
            const x1 = s[q], y1 = s[q + 1];
            if (bulge === 0) { path.lineTo(a * x1 + c * y1 + e, b * x1 + d * y1 + f); continue; }
            const x0 = s[p], y0 = s[p + 1], dx = x1 - x0, dy = y1 - y0;
            const off = (1 - bulge * bulge) / (4 * bulge);
            const ccx = x0 + dx / 2 - dy * off, ccy = y0 + dy / 2 + dx * off;
            const r = Math.hypot(dx, dy) * (1 + bulge * bulge) / (4 * Math.abs(bulge));
            const from = Math.atan2(y0 - ccy, x0 - ccx), sweep = 4 * Math.atan(bulge);
            arcPath(path, m, ccx, ccy, r, from, from + sweep, uniform, det);
        }
        if (closed) path.closePath();
    }

    // An arc of centre (x, y) and radius r from angle a0 to a1 (radians,
    // counter-clockwise when a1 > a0), through m.
    function arcPath(path, m, x, y, r, a0, a1, uniform, det) {
        const a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
        if (uniform) {
            const px = a * x + c * y + e, py = b * x + d * y + f, pr = r * Math.sqrt(Math.abs(det));
            const sx0 = a * Math.cos(a0) + c * Math.sin(a0), sy0 = b * Math.cos(a0) + d * Math.sin(a0);
            const sx1 = a * Math.cos(a1) + c * Math.sin(a1), sy1 = b * Math.cos(a1) + d * Math.sin(a1);
            const b0 = Math.atan2(sy0, sx0), b1 = Math.atan2(sy1, sx1);
            // The y axis of the screen points down: a turn that is
            // counter-clockwise in the drawing is anticlockwise there
            // unless the matrix mirrors it back.
            const counter = (a1 > a0) === (det < 0);
            if (Math.abs(a1 - a0) >= 2 * Math.PI - 1e-12) {
                path.arc(px, py, pr, b0, b0 + (counter ? -2 : 2) * Math.PI, counter);
            } else {
                path.arc(px, py, pr, b0, b1, counter);
            }
            return;
        }
        // Scaled unevenly: short chords.
        const n = Math.max(8, Math.min(256, Math.ceil(Math.abs(a1 - a0) * Math.sqrt(r * Math.sqrt(Math.abs(det))) )));
        for (let s = 1; s <= n; ++s) {
            const t = a0 + (a1 - a0) * s / n, ux = x + r * Math.cos(t), uy = y + r * Math.sin(t);
            path.lineTo(a * ux + c * uy + e, b * ux + d * uy + f);
        }
    }

    // Draws the shapes of block through m, and the blocks its inserts
    // insert, walking them with a stack of its own so that nesting of any
    // depth is drawn. Each member visited takes one from the frame's
    // budget; once that is spent the walk ends and the frame is not whole,
    // so that blocks that insert others many times over cannot stall the
    // page; nested inserts off the canvas are passed over, so that zooming
    // in brings the rest into the budget. False when the block was not
    // drawn whole.
    const MEMBER_BUDGET = 250000;
    let memberBudget = MEMBER_BUDGET;  // block members a frame may still visit
    let frameWhole = true;             // the frame has drawn everything in view
    // Whether box b through m meets the canvas (or the sprite being drawn).
    function onScreen(b, m) {
        if (spriteMode) return true;
        let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
        for (let c = 0; c < 4; ++c) {
            const u = c & 1 ? b[2] : b[0], v = c & 2 ? b[3] : b[1];
            const x = m[0] * u + m[2] * v + m[4], y = m[1] * u + m[3] * v + m[5];
            if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y;
        }
        return x1 >= -1 && y1 >= -1 && x0 <= W + 1 && y0 <= H + 1;
    }
    function drawBlock(block, m, colour, dash) {
        const stack = [{ list: block.shapes, at: 0, m: m, colour: colour, dash: dash }];
        while (stack.length > 0) {
            const top = stack[stack.length - 1];
            if (top.at >= top.list.length) { stack.pop(); continue; }
            if (memberBudget <= 0) { frameWhole = false; return false; }
            --memberBudget;
            const s = top.list[top.at++], t = top.m;
            if (off[pens[s[1]].layer + 1]) continue;
            if (s[0] !== 6) { drawShape(s, t, top.colour, top.dash); continue; }
            const inner = blocks[s[2]];
            if (!inner || !inner.box) continue;
            const pen = pens[s[1]];
            // A nested insert smaller than a pixel is a pixel.
            const size = Math.max(inner.box[2] - inner.box[0], inner.box[3] - inner.box[1]) *
                         Math.max(Math.abs(s[5]), Math.abs(s[6])) * Math.sqrt(Math.abs(t[0] * t[3] - t[1] * t[2]));
            if (size < 1.5) {
                plot(t[0] * s[3] + t[2] * s[4] + t[4], t[1] * s[3] + t[3] * s[4] + t[5], rgbaOf(colourOf(pen, top.colour)));
                continue;
            }
            // The insert's matrix: translate, rotate, scale, after t.
            const r = s[7] * Math.PI / 180, cr = Math.cos(r), sr = Math.sin(r);
            const ia = cr * s[5], ib = sr * s[5], ic = -sr * s[6], id = cr * s[6];
            const into = [t[0] * ia + t[2] * ib, t[1] * ia + t[3] * ib, t[0] * ic + t[2] * id, t[1] * ic + t[3] * id,
                          t[0] * s[3] + t[2] * s[4] + t[4], t[1] * s[3] + t[3] * s[4] + t[5]];
            if (!onScreen(inner.box, into)) continue;
            stack.push({ list: inner.shapes, at: 0, m: into, colour: colourOf(pen, top.colour), dash: dashOf(pen, top.dash) });
        }
        return true;
    }

    let drawnEntities = 0, drawnInserts = 0, drawnPoints = 0;
    let labelled = new Int32Array(1024), labelledCount = 0;  // points whose labels are legible, to place
    // How each kind of insert is drawn in the frame under way: off (its
    // layer is), a pixel, a sprite stamped, its block drawn, or nothing
    // (a block that draws nothing).
    const OFF = 0, PIXEL = 1, STAMP = 2, BLOCK = 3, NOTHING = 4;
    const kindMode = new Uint8Array(kinds.length);
    // Per layout, whether its labels are legible in the frame, and whether
    // any is; whether the frame may draw through drawVisited.
    const legible = new Uint8Array(layouts.length);
    let anyLegible = false, visiting = false;
    function chooseModes() {
        for (let n = 0; n < kinds.length; ++n) {
            const size = kindSize[n] * k;
            kindMode[n] = off[kindLayer[n]] ? OFF : size <= 0 ? NOTHING : size < 1.5 ? PIXEL : size < SPRITE ? STAMP : BLOCK;
        }
        anyLegible = false;
        for (let l = 0; l < layouts.length; ++l) {
            legible[l] = tallest[l] * k >= LEGIBLE ? 1 : 0;
            if (legible[l]) anyLegible = true;
        }
        visiting = !anyLegible && W + 4 <= 0xffff && H + 4 <= 0xffff;
        for (let n = 0; n < kinds.length && visiting; ++n) {
            if ((underKinds[n] && kindMode[n] !== PIXEL) || (overKinds[n] && kindMode[n] === OFF)) visiting = false;
        }
    }
    // A point's labels to place and its dot to draw.
    function pointDrawn(i, l, sxp, syp) {
        ++drawnPoints;
        if (legible[l - 1]) {
            if (labelledCount === labelled.length) {
                const more = new Int32Array(2 * labelled.length);
                more.set(labelled);
                labelled = more;
            }
            labelled[labelledCount++] = i;
        }
        // Dotted once everything else is down, so that no marker or
        // symbol stamped later covers it.
        if (dotCount === dots.length) {
            const more = new Float64Array(2 * dots.length);
            more.set(dots);
            dots = more;
        }
        dots[dotCount++] = sxp;
        dots[dotCount++] = syp;
    }
    function drawInsert(i) {
        const kd = ik[i], mode = kindMode[kd];
        if (mode === OFF) return;
        const sxp = k * (ix[i] - cx) + W / 2, syp = H / 2 - k * (iy[i] - cy);
        ++drawnInserts;
        if (mode === PIXEL) {
            // Smaller than a pixel: a pixel.
            const px = (sxp + 0.5) | 0, py = (syp + 0.5) | 0;
            if (px >= 0 && py >= 0 && px < W && py < H) { pixelWords[py * W + px] = kindRgba[kd]; pixelsUsed = true; }
        } else if (mode === STAMP) {
            stampSprite(spriteOf(kd), sxp, syp);
        } else if (mode === BLOCK && memberBudget > 0) {
            const kind = kinds[kd], pen = pens[kind[4]];
            const r = kind[3] * Math.PI / 180, cr = Math.cos(r), sr = Math.sin(r);
            // view matrix times the insert's: translate, rotate, scale
            const m = [k * cr * kind[1], -k * sr * kind[1], -k * sr * kind[2], -k * cr * kind[2], sxp, syp];
            drawBlock(blocks[kind[0]], m, pen.colour || INK, pen.dash);
        } else if (mode === BLOCK) {
            // Past the frame's budget: its insertion point alone.
            frameWhole = false;
            plot(sxp, syp, kindRgba[kd]);
        }
        const l = il[i];
        if (l > 0) pointDrawn(i, l, sxp, syp);
    }
    // Of each insert that is no point, the point it stands at, just
    // before or after it in drawing order (a node's marker, its symbol), or
    // -1: a pixel of it would lie under that point's dot.
    // Besides, per point the number of inserts it so covers, per kind
    // whether an insert of it is covered (underKinds) or covers one
    // (overKinds), and the inserts covered by none, in order (visit).
    const dotted = new Int32Array(insertCount).fill(-1), covered = new Uint8Array(insertCount);
    const underKinds = new Uint8Array(kinds.length), overKinds = new Uint8Array(kinds.length);
    // Of the points within two of an insert that stand where it does,
    // the last is its.
    let visitCount = insertCount;
    inSlices(insertCount, function (from, to) {
        const xs = ix, ys = iy, layoutsOf = il, last = insertCount - 1;
        let uncovered = visitCount;
        for (let j = from; j < to; ++j) {
            if (layoutsOf[j] !== 0) continue;
            const x = xs[j], y = ys[j];
            for (let p = Math.min(last, j + 2); p >= j - 2 && p >= 0; --p) {
                if (layoutsOf[p] !== 0 && xs[p] === x && ys[p] === y) {
                    dotted[j] = p;
                    ++covered[p];
                    --uncovered;
                    break;
                }
            }
        }
        visitCount = uncovered;
    });
    // Beside them, read in order: their places, kinds, and what each is
    // (visitWhat: the inserts it covers, and 8 for a point).
    const visit = new Int32Array(visitCount), visitX = new Float64Array(visitCount), visitY = new Float64Array(visitCount);
    const visitKind = new ik.constructor(visitCount), visitWhat = new Uint8Array(visitCount);
    let visited = 0;
    inSlices(insertCount, function (from, to) {
        let n = visited;
        for (let i = from; i < to; ++i) {
            if (dotted[i] < 0) {
                visitX[n] = ix[i];
                visitY[n] = iy[i];
                visitKind[n] = ik[i];
                visitWhat[n] = covered[i] | (il[i] > 0 ? 8 : 0);
                visit[n++] = i;
                continue;
            }
            underKinds[ik[i]] = 1;
            overKinds[ik[dotted[i]]] = 1;
        }
        visited = n;
    });
    // Every insert whose box meets [x0, x1] x [y0, y1], in drawing order:
    // drawInsert with the pixels of the smallest written here, as most of
    // a whole drawing's are, and none that its point's dot covers. The
    // arrays are taken into locals, and the points' dots and labels
    // gathered here as pointDrawn would, for the loop to stay tight.
    function drawAllInserts(x0, y0, x1, y1) {
        const w = W, h = H, hw = W / 2, hh = H / 2, kk = k, ccx = cx, ccy = cy, words = pixelWords;
        const xs = ix, ys = iy, kindsOf = ik, layoutsOf = il, box = boxes, modes = kindMode, under = dotted;
        const colours = kindRgba, readable = legible, count = insertCount;
        if (dots.length < 2 * pointCount) dots = new Float64Array(2 * pointCount);
        if (labelled.length < pointCount) labelled = new Int32Array(pointCount);
        const places = dots, listed = labelled;
        let inserts = 0, points = 0, pixelled = false, placed = dotCount, labelling = labelledCount;
        for (let i = 0; i < count; ++i) {
            const x = xs[i], y = ys[i];
            if (x < x0 || x > x1 || y < y0 || y > y1) {
                const q = 4 * i;
                if ((insertBoxes || boxesMade()) &&
                    (box[q] > x1 || box[q + 2] < x0 || box[q + 1] > y1 || box[q + 3] < y0)) continue;
            }
            const kd = kindsOf[i], mode = modes[kd];
            if (mode !== PIXEL) {
                if (mode === OFF) continue;
                dotCount = placed;
                labelledCount = labelling;
                drawInsert(i);
                placed = dotCount;
                labelling = labelledCount;
                continue;
            }
            ++inserts;
            const p = under[i];
            if (p >= 0 && modes[kindsOf[p]] !== OFF) continue;
            const sxp = kk * (x - ccx) + hw, syp = hh - kk * (y - ccy);
            const l = layoutsOf[i];
            if (l > 0) {
                // A point: its dot covers its pixel.
                ++points;
                if (readable[l - 1]) listed[labelling++] = i;
                places[placed++] = sxp;
                places[placed++] = syp;
                continue;
            }
            const px = (sxp + 0.5) | 0, py = (syp + 0.5) | 0;
            if (px >= 0 && py >= 0 && px < w && py < h) { words[py * w + px] = colours[kd]; pixelled = true; }
        }
        dotCount = placed;
        labelledCount = labelling;
        drawnInserts += inserts;
        drawnPoints += points;
        if (pixelled) pixelsUsed = true;
    }
    // drawAllInserts for a frame with no label legible and every insert
    // under a point's dot a pixel that the dot covers (visiting), as the
    // frames of the whole of a big drawing are: only the inserts of visit,
    // those covered counted with their point, and the dot of a point
    // drawn as a pixel kept as that pixel, packed, rather than its place.
    // A dot of one pixel is written at once as well (dotsWritten), for
    // drawDots to leave.
    // The loop runs over slices of visit (inSlices).
    const visitView = new Float64Array(4);  // x0, y0, x1, y1 of the frame under way
    function drawVisited(x0, y0, x1, y1) {
        if (pixelDots.length < pointCount) pixelDots = new Int32Array(pointCount);
        visitView[0] = x0; visitView[1] = y0; visitView[2] = x1; visitView[3] = y1;
        inSlices(visitCount, visitSlice);
        if (dotOffsets.length === 1 && dotOffsets[0] === 0) dotsWritten = true;
    }
    function visitSlice(from, to) {
        const x0 = visitView[0], y0 = visitView[1], x1 = visitView[2], y1 = visitView[3];
        const w = W, h = H, hw = W / 2, hh = H / 2, kk = k, ccx = cx, ccy = cy, words = pixelWords;
        const xs = visitX, ys = visitY, kindsOf = visitKind, whats = visitWhat, box = boxes, modes = kindMode;
        const list = visit, colours = kindRgba;
        const packed = pixelDots, single = dotOffsets.length === 1 && dotOffsets[0] === 0;
        let inserts = 0, points = 0, pixelled = false, placed = pixelDotCount;
        for (let n = from; n < to; ++n) {
            const x = xs[n], y = ys[n];
            if (x < x0 || x > x1 || y < y0 || y > y1) {
                const q = 4 * list[n];
                if ((insertBoxes || boxesMade()) &&
                    (box[q] > x1 || box[q + 2] < x0 || box[q + 1] > y1 || box[q + 3] < y0)) continue;
            }
            const kd = kindsOf[n], mode = modes[kd], what = whats[n];
            inserts += what & 7;
            if (mode !== PIXEL) {
                if (mode !== OFF) drawInsert(list[n]);
                continue;
            }
            ++inserts;
            const sxp = kk * (x - ccx) + hw, syp = hh - kk * (y - ccy);
            if (what & 8) {
                // A point: its dot covers its pixel.
                ++points;
                const px = Math.floor(sxp + 0.5), py = Math.floor(syp + 0.5);
                if (px >= -2 && py >= -2 && px < w + 2 && py < h + 2) {
                    packed[placed++] = ((py + 2) << 16) | (px + 2);
                    if (single && px >= 0 && py >= 0 && px < w && py < h) words[py * w + px] = DOT_RGBA;
                }
                continue;
            }
            const px = (sxp + 0.5) | 0, py = (syp + 0.5) | 0;
            if (px >= 0 && py >= 0 && px < w && py < h) { words[py * w + px] = colours[kd]; pixelled = true; }
        }
        pixelDotCount = placed;
        drawnInserts += inserts;
        drawnPoints += points;
        if (pixelled) pixelsUsed = true;
    }

    // --- labels placed where they are free. Each point's labels, as its
    // attributes stand about it, are moved as one to the first of the
    // usual places around the point where they cover no label placed
    // before and no point's dot: where the drawing puts them, then above
    // right, above left, below right, below left, right, left, above,
    // below. Where none is free, its last label is left out (the
    // description, then the elevation) and the places tried again; a point
    // with no room even for its number shows none. The found point goes
    // first, then the current match, then the others in drawing order, so
    // that panning does not shuffle them. Other texts are drawn where they
    // stand and are kept clear of as well.
    const CELL = 48;  // device pixels: the cells of the grid of boxes taken
    let cellCols = 0, cellRows = 0, cells = [], cellStamps = null, placeStamp = 0;
    let taken = new Float64Array(4096), takenCount = 0;  // x0, y0, x1, y1 of each box taken
    let placedBoxes = [];  // the points' labels of the last frame: [insert, x0, y0, x1, y1]

    function startPlacing() {
        const cols = Math.ceil(W / CELL) + 1, rows = Math.ceil(H / CELL) + 1;
        if (cols !== cellCols || rows !== cellRows) {
            cellCols = cols;
            cellRows = rows;
            cells = [];
            for (let c = 0; c < cols * rows; ++c) cells.push([]);
            cellStamps = new Uint32Array(cols * rows);
            placeStamp = 0;
        }
        ++placeStamp;
        takenCount = 0;
    }
    function column(x) { return Math.min(cellCols - 1, Math.max(0, Math.floor(x / CELL))); }
    function row(y) { return Math.min(cellRows - 1, Math.max(0, Math.floor(y / CELL))); }
    function isFree(x0, y0, x1, y1) {
        const a = column(x0), b = row(y0), c = column(x1), d = row(y1);
        for (let r = b; r <= d; ++r) {
            for (let col = a; col <= c; ++col) {
                const cell = r * cellCols + col;
                if (cellStamps[cell] !== placeStamp) continue;
                const list = cells[cell];
                for (let j = 0; j < list.length; ++j) {
                    const q = 4 * list[j];
                    if (taken[q] < x1 && taken[q + 2] > x0 && taken[q + 1] < y1 && taken[q + 3] > y0) return false;
                }
            }
        }
        return true;
    }
    function take(x0, y0, x1, y1) {
        if (4 * takenCount === taken.length) {
            const more = new Float64Array(2 * taken.length);
            more.set(taken);
            taken = more;
        }
        const n = takenCount++, q = 4 * n;
        taken[q] = x0; taken[q + 1] = y0; taken[q + 2] = x1; taken[q + 3] = y1;
        const a = column(x0), b = row(y0), c = column(x1), d = row(y1);
        for (let r = b; r <= d; ++r) {
            for (let col = a; col <= c; ++col) {
                const cell = r * cellCols + col;
                if (cellStamps[cell] !== placeStamp) { cellStamps[cell] = placeStamp; cells[cell].length = 0; }
                cells[cell].push(n);
            }
        }
    }

    // The widths of characters, measured once each at a size of 100 pixels.
    const measurer = document.createElement("canvas").getContext("2d");
    measurer.font = "100px DejaVu Sans, Arial, sans-serif";
    const asciiWidths = new Float64Array(128).fill(-1), otherWidths = new Map();
    // The width of text at a font size of one pixel.
    function textWidth(text) {
        let w = 0;
        for (let c = 0; c < text.length; ++c) {
            const code = text.charCodeAt(c);
            if (code < 128) {
                if (asciiWidths[code] < 0) asciiWidths[code] = measurer.measureText(text[c]).width;
                w += asciiWidths[code];
            } else {
                let width = otherWidths.get(code);
                if (width === undefined) { width = measurer.measureText(text[c]).width; otherWidths.set(code, width); }
                w += width;
            }
        }
        return w / 100;
    }
    // The box on screen of a label as drawLabels draws it, a pixel to
    // spare, into box[0..3].
    const box4 = new Float64Array(4);
    function labelBox(l) {
        const size = l.h / CAP, length = textWidth(l.text) * size * l.width;
        const left = l.align === 2 ? -length : (l.align === 1 || l.align === 4) ? -length / 2 : 0;
        // The baseline below the anchor, for each of drawLabels' baselines;
        // the box from the accents' height to the descenders' depth.
        const base = l.valign === 3 ? 0.93 * size : (l.valign === 2 || l.align === 4) ? 0.35 * size
                   : l.valign === 1 ? -0.24 * size : 0;
        const top = base - 0.8 * size - 1, bottom = base + 0.25 * size + 1;
        const x = l.x, y = l.y;
        if (l.angle === 0) {
            box4[0] = x + left - 1; box4[1] = y + top; box4[2] = x + left + length + 1; box4[3] = y + bottom;
            return box4;
        }
        const c = Math.cos(l.angle), s = Math.sin(l.angle);
        box4[0] = box4[1] = Infinity;
        box4[2] = box4[3] = -Infinity;
        for (const u of [left - 1, left + length + 1]) {
            for (const v of [top, bottom]) {
                const px = x + c * u - s * v, py = y + s * u + c * v;
                if (px < box4[0]) box4[0] = px; if (px > box4[2]) box4[2] = px;
                if (py < box4[1]) box4[1] = py; if (py > box4[3]) box4[3] = py;
            }
        }
        return box4;
    }

    // The legible labels of insert i drawn at (sxp, syp), as they stand.
    function labelsOf(i, sxp, syp) {
        const entries = layouts[il[i] - 1], t = textStart[i], list = [];
        const colour = pens[kinds[ik[i]][4]].colour || INK;
        for (let e = 0; e < entries.length; ++e) {
            const en = entries[e];
            const h = en[3] * k, p = pens[en[8]];
            if (h < LEGIBLE || off[p.layer + 1]) continue;
            list.push({ x: sxp + en[1] * k, y: syp - en[2] * k, h: h, angle: -en[4] * Math.PI / 180,
                        width: en[5], align: en[6], valign: en[7], colour: p.colour || colour,
                        text: textOf(t + e) });
        }
        return list;
    }

    const GAP = 4;  // pixels between a point and its labels moved about it
    // Places the labels of insert i where they are free, or fewer of them.
    function placeLabels(i) {
        const sxp = k * (ix[i] - cx) + W / 2, syp = H / 2 - k * (iy[i] - cy);
        const list = labelsOf(i, sxp, syp);
        const boxes = list.map(function (l) { return Array.from(labelBox(l)); });
        for (let n = list.length; n > 0; --n) {
            let ux0 = Infinity, uy0 = Infinity, ux1 = -Infinity, uy1 = -Infinity;
            for (let e = 0; e < n; ++e) {
                const b = boxes[e];
                if (b[0] < ux0) ux0 = b[0]; if (b[1] < uy0) uy0 = b[1]; if (b[2] > ux1) ux1 = b[2]; if (b[3] > uy1) uy1 = b[3];
            }
            const right = sxp + GAP - ux0, left = sxp - GAP - ux1, middle = sxp - (ux0 + ux1) / 2;
            const above = syp - GAP - uy1, below = syp + GAP - uy0, level = syp - (uy0 + uy1) / 2;
            const places = [0, 0, right, above, left, above, right, below, left, below,
                            right, level, left, level, middle, above, middle, below];
            for (let p = 0; p < places.length; p += 2) {
                const dx = places[p], dy = places[p + 1];
                let free = true;
                for (let e = 0; e < n && free; ++e) {
                    const b = boxes[e];
                    free = isFree(b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy);
                }
                if (!free) continue;
                for (let e = 0; e < n; ++e) {
                    const b = boxes[e], l = list[e];
                    take(b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy);
                    placedBoxes.push([i, b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy]);
                    l.x += dx;
                    l.y += dy;
                    labels.push(l);
                }
                return;
            }
        }
    }

    // Every legible label of the frame placed: the texts drawn where they
    // stand, the points' dots and the panels over the drawing first, then
    // the points' labels.
    function placeAll() {
        placedBoxes = [];
        if (labelledCount === 0) return;
        startPlacing();
        for (const panel of [bar, note, matchPanel, layerPanel, measurePanel]) {
            if (panel.hidden || !panel.textContent) continue;
            const r = panel.getBoundingClientRect();
            take(r.left * dpr, r.top * dpr, r.right * dpr, r.bottom * dpr);
        }
        for (const l of labels) {
            const b = labelBox(l);
            take(b[0], b[1], b[2], b[3]);
        }
        for (let d = 0; d < dotCount; d += 2) take(dots[d] - 3, dots[d + 1] - 3, dots[d] + 3, dots[d + 1] + 3);
        const order = labelled.subarray(0, labelledCount).sort();
        const first = [marked, currentMatch()];
        for (const i of first) if (i >= 0 && order.indexOf(i) >= 0) placeLabels(i);
        for (let n = 0; n < order.length; ++n) {
            const i = order[n];
            if (i !== first[0] && i !== first[1]) placeLabels(i);
        }
    }

    function drawShapeItem(s) {
        const shape = shapes[s];
        if (off[pens[shape[1]].layer + 1]) return;
        ++drawnEntities;
        const view = [k, 0, 0, -k, W / 2 - k * cx, H / 2 + k * cy];
        const si = 4 * (insertCount + s);
        const size = Math.max(boxes[si + 2] - boxes[si], boxes[si + 3] - boxes[si + 1]) * k;
        if (size < 1 && shape[0] !== 4) {
            plot(k * ((boxes[si] + boxes[si + 2]) / 2 - cx) + W / 2, H / 2 - k * ((boxes[si + 1] + boxes[si + 3]) / 2 - cy),
                 pens[shape[1]].rgba || INK_RGBA);
            return;
        }
        drawShape(shape, view, INK, null);
    }

    function drawItem(i, x0, y0, x1, y1) {
        if (seen[i] === stamp) return;
        seen[i] = stamp;
        const b = 4 * i;
        if (boxes[b] > x1 || boxes[b + 2] < x0 || boxes[b + 1] > y1 || boxes[b + 3] < y0) return;
        if (i < insertCount) drawInsert(i);
        else drawShapeItem(i - insertCount);
    }

    function drawLabels() {
        let font = "";
        for (const l of labels) {
            const size = Math.round(l.h / CAP * 10) / 10;
            const wanted = size + "px DejaVu Sans, Arial, sans-serif";
            if (wanted !== font) { ctx.font = wanted; font = wanted; }
            ctx.fillStyle = l.colour;
            ctx.textAlign = l.align === 1 || l.align === 4 ? "center" : l.align === 2 ? "right" : "left";
            ctx.textBaseline = l.valign === 3 ? "top" : (l.valign === 2 || l.align === 4) ? "middle"
                             : l.valign === 1 ? "bottom" : "alphabetic";
            const c = Math.cos(l.angle), s = Math.sin(l.angle);
            ctx.setTransform(c * l.width, s * l.width, -s, c, l.x, l.y);
            ctx.fillText(l.text, 0, 0);
        }
        ctx.setTransform(1, 0, 0, 1, 0, 0);
    }

    function niceLength(target) {
        const p = Math.pow(10, Math.floor(Math.log10(target)));
        for (const m of [1, 2, 5, 10]) if (m * p >= target) return m * p;
        return 10 * p;
    }
    function drawScaleBar() {
        const length = niceLength(120 / k), px = length * k;
        const x = 16 * dpr, y = H - 20 * dpr;
        ctx.strokeStyle = INK;
        ctx.lineWidth = 2 * dpr;
        ctx.beginPath();
        ctx.moveTo(x, y - 6 * dpr); ctx.lineTo(x, y); ctx.lineTo(x + px, y); ctx.lineTo(x + px, y - 6 * dpr);
        ctx.stroke();
        ctx.fillStyle = INK;
        ctx.font = (12 * dpr) + "px DejaVu Sans, Arial, sans-serif";
        ctx.textAlign = "center";
        ctx.textBaseline = "bottom";
        ctx.fillText(String(+length.toPrecision(6)), x + px / 2, y - 3 * dpr);
    }

    function frame() {
        const start = performance.now();
        ++stamp;
        if (stamp === 0xffffffff) { seen.fill(0); stamp = 1; }
        buckets = new Map();
        labels = [];
        drawnEntities = drawnInserts = drawnPoints = 0;
        memberBudget = MEMBER_BUDGET;
        frameWhole = true;
        dotCount = 0;
        pixelDotCount = 0;
        dotsWritten = false;
        labelledCount = 0;
        chooseModes();
        chooseDot();
        if (pixelsUsed) { pixelWords.fill(0); pixelsUsed = false; }
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.fillStyle = groundColour;
        ctx.fillRect(0, 0, W, H);
        const x0 = cx - W / 2 / k, x1 = cx + W / 2 / k, y0 = cy - H / 2 / k, y1 = cy + H / 2 / k;
        const a = cellX(x0), b = cellY(y0), c = cellX(x1), d = cellY(y1);
        if ((c - a + 1) * (d - b + 1) * 2 >= nx * ny) {
            // Most of the drawing in view: every item in turn is quicker
            // than the cells, and needs no marks against a second visit.
            if (visiting) drawVisited(x0, y0, x1, y1);
            else drawAllInserts(x0, y0, x1, y1);
            for (let i = insertCount; i < itemCount; ++i) {
                const q = 4 * i;
                if (boxes[q] > x1 || boxes[q + 2] < x0 || boxes[q + 1] > y1 || boxes[q + 3] < y0) continue;
                drawShapeItem(i - insertCount);
            }
        } else {
            cellsListed();
            for (let y = b; y <= d; ++y) {
                for (let x = a; x <= c; ++x) {
                    const cell = y * nx + x;
                    for (let p = cellCount[cell]; p < cellCount[cell + 1]; ++p) drawItem(cellItems[p], x0, y0, x1, y1);
                }
            }
            for (const i of wide) drawItem(i, x0, y0, x1, y1);
        }
        drawn = { entities: drawnEntities + drawnInserts, inserts: drawnInserts, points: drawnPoints,
                  members: MEMBER_BUDGET - memberBudget, whole: frameWhole };
        frameNote = frameWhole ? "" : "Not all of this view is drawn: its blocks hold more than " +
            MEMBER_BUDGET.toLocaleString("en") + " members to draw. Zoom in to see the rest.";
        showNote();
        drawDots();
        strokeBuckets(ctx);
        placeAll();
        drawLabels();
        if (pixelsUsed) {
            pixelCtx.putImageData(pixels, 0, 0);
            ctx.drawImage(pixelCanvas, 0, 0);
        }
        drawMarks();
        drawScaleBar();
        const took = performance.now() - start;
        stats.dataset.frameMs = took.toFixed(1);
        stats.dataset.labels = placedBoxes.length;
        settle();
        return took;
    }

    let pending = false;
    let onDrawn = null;  // called once, when the frame asked for is drawn
    function redraw() {
        if (pending) return;
        pending = true;
        requestAnimationFrame(function () {
            pending = false;
            frame();
            const drawnNow = onDrawn;
            onDrawn = null;
            if (drawnNow) drawnNow();
        });
    }

    // --- coordinates, points under the cursor, finding
    function toData(px, py) { return [cx + (px * dpr - W / 2) / k, cy - (py * dpr - H / 2) / k]; }
    // A coordinate as a surveyor reads it: to the millimetre when the data
    // holds that much.
    function fixed(v) { return v.toFixed(Math.min(decimals, 3)); }
    // A place in data coordinates as northing and easting.
    function northEast(x, y) { return "N " + fixed(y + originY) + "   E " + fixed(x + originX); }

    // The point (an insert with attributes) nearest (px, py) css pixels
    // within radius css pixels, or -1.
    function pointNear(px, py, radius) {
        const at = toData(px, py), reach = radius * dpr / k;
        const a = cellX(at[0] - reach), b = cellY(at[1] - reach), c = cellX(at[0] + reach), d = cellY(at[1] + reach);
        let best = -1, bestD = reach * reach;
        cellsListed();
        function consider(i) {
            if (i >= insertCount || il[i] === 0 || off[kindLayer[ik[i]]]) return;
            const dx = ix[i] - at[0], dy = iy[i] - at[1], dd = dx * dx + dy * dy;
            if (dd <= bestD) { bestD = dd; best = i; }
        }
        for (let y = b; y <= d; ++y) for (let x = a; x <= c; ++x) {
            const cell = y * nx + x;
            for (let p = cellCount[cell]; p < cellCount[cell + 1]; ++p) consider(cellItems[p]);
        }
        for (const i of wide) consider(i);
        return best;
    }

    // The attributes of insert i by tag.
    function attributes(i) {
        const values = new Map();
        if (il[i] > 0) {
            const entries = layouts[il[i] - 1];
            for (let e = 0; e < entries.length; ++e) values.set(entries[e][0], textOf(textStart[i] + e));
        }
        return values;
    }
    function describe(i) {
        const block = blocks[kinds[ik[i]][0]], values = attributes(i);
        const lines = [];
        const defs = block && block.attdefs.length ? block.attdefs : Array.from(values.keys()).map(function (t) { return [t, ""]; });
        for (const def of defs) lines.push((def[1] || tags[def[0]]) + ": " + (values.get(def[0]) || ""));
        lines.push("N: " + fixed(iy[i] + originY), "E: " + fixed(ix[i] + originX), "Z: " + fixed(iz[i]));
        return lines.join("\n");
    }
    let pinned = -1;
    function showTip(i, px, py) {
        if (i < 0) { tip.style.display = "none"; return; }
        tip.textContent = describe(i);
        tip.style.display = "block";
        const left = Math.min(px + 16, window.innerWidth - tip.offsetWidth - 4);
        const top = Math.min(py + 16, window.innerHeight - tip.offsetHeight - 4);
        tip.style.left = Math.max(0, left) + "px";
        tip.style.top = Math.max(0, top) + "px";
    }
    function showTipInMiddle(i) {
        const r = canvas.getBoundingClientRect();
        showTip(i, r.width / 2, r.height / 2);
    }

    // The tag of the point's number: its block's first attribute.
    function numberTag(i) {
        const block = blocks[kinds[ik[i]][0]];
        return block && block.attdefs.length ? block.attdefs[0][0] : layouts[il[i] - 1][0] && layouts[il[i] - 1][0][0];
    }
    function numberOf(i) { return (attributes(i).get(numberTag(i)) || "").trim(); }
    let numbers = null;
    function find(text) {
        const wanted = String(text).trim();
        if (!wanted) return -1;
        if (!numbers) {
            numbers = new Map();
            for (let i = 0; i < insertCount; ++i) {
                if (il[i] === 0) continue;
                const value = numberOf(i);
                if (!numbers.has(value)) numbers.set(value, i);
            }
        }
        const i = numbers.get(wanted);
        return i === undefined ? -1 : i;
    }
    // The points with a word of an attribute other than their number (the
    // code, the description) that begins with text, in any case: "TREE"
    // finds "TREE 12IN OAK" and "TREE.DEAD", "OAK" the oaks, "MH.SAN" the
    // sanitary manholes.
    function findText(text) {
        const wanted = String(text).trim().toLowerCase(), found = [];
        if (!wanted) return found;
        for (let i = 0; i < insertCount; ++i) {
            if (il[i] === 0) continue;
            const entries = layouts[il[i] - 1], t = textStart[i], number = numberTag(i);
            for (let e = 0; e < entries.length; ++e) {
                if (entries[e][0] !== number && beginsWord(textOf(t + e).toLowerCase(), wanted)) {
                    found.push(i);
                    break;
                }
            }
        }
        return found;
    }
    function beginsWord(text, wanted) {
        for (let at = text.indexOf(wanted); at >= 0; at = text.indexOf(wanted, at + 1)) {
            if (at === 0 || !/[0-9a-z]/.test(text[at - 1])) return true;
        }
        return false;
    }
    function goTo(i) {
        marked = i;
        spot = null;
        cx = ix[i];
        cy = iy[i];
        // Near enough that its labels can be read.
        const entries = il[i] > 0 ? layouts[il[i] - 1] : [];
        const tallest = entries.reduce(function (t, e) { return Math.max(t, e[3]); }, 0);
        if (tallest > 0) k = Math.max(k, 14 * dpr / tallest);
    }

    // The points found by their code or description: listed, ringed, and
    // stepped through; matchAt is the one shown (-1: none yet).
    let matches = [], matchAt = -1, matchQuery = "";
    let spot = null;  // a place gone to by its northing and easting, ringed
    function currentMatch() { return matchAt >= 0 ? matches[matchAt] : -1; }
    function setMatches(query, list) {
        matches = list;
        matchAt = -1;
        matchQuery = list.length ? query : "";
        stats.dataset.matches = list.length;
        showMatches();
    }
    const LISTED = 500;  // rows of the list of matches at most
    function showMatches() {
        matchPanel.hidden = matches.length === 0;
        matchPanel.textContent = "";
        if (!matches.length) return;
        matchPanel.append(element("b", null, null, matches.length + (matches.length === 1 ? " point: " : " points: ") +
                                  matchQuery + "   (Enter, N: the next)"));
        for (let m = 0; m < Math.min(matches.length, LISTED); ++m) {
            const i = matches[m], values = attributes(i), number = numberTag(i);
            const words = [];
            for (const [tag, value] of values) if (tag !== number) words.push(value);
            const rowText = numberOf(i) + "  " + words.join("  ") + "   " + northEast(ix[i], iy[i]) + "   Z " + fixed(iz[i]);
            const line = element("div", null, m === matchAt ? "at" : null, rowText);
            line.addEventListener("click", function () { stepTo(m); });
            matchPanel.append(line);
        }
        if (matches.length > LISTED) matchPanel.append(element("div", null, null, "and " + (matches.length - LISTED) + " more"));
        const at = matchPanel.querySelector(".at");
        if (at) at.scrollIntoView({ block: "nearest" });
    }
    function stepTo(m) {
        matchAt = m;
        const i = matches[m];
        goTo(i);
        pinned = i;
        showTipInMiddle(i);
        showMatches();
        redraw();
    }
    function step(by) {
        if (matches.length) stepTo(((matchAt < 0 && by < 0 ? 0 : matchAt) + by + matches.length) % matches.length);
    }
    // The view about every match.
    function fitMatches() {
        let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
        for (const i of matches) {
            if (ix[i] < x0) x0 = ix[i]; if (ix[i] > x1) x1 = ix[i];
            if (iy[i] < y0) y0 = iy[i]; if (iy[i] > y1) y1 = iy[i];
        }
        cx = (x0 + x1) / 2;
        cy = (y0 + y1) / 2;
        k = Math.min(fitK * 1e6, Math.max(fitK, Math.min(W / ((x1 - x0) * 1.2 || 1), H / ((y1 - y0) * 1.2 || 1))));
        marked = -1;
        spot = null;
    }
    // What the find box holds: a northing and an easting ("N,E"), a point's
    // number, or words of codes and descriptions. False when nothing fits.
    function search(text) {
        text = String(text).trim();
        const place = /^(-?\d+(?:\.\d*)?)\s*,\s*(-?\d+(?:\.\d*)?)$/.exec(text);
        const i = find(text);
        if (place && i < 0) {
            setMatches("", []);
            marked = -1;
            spot = [parseFloat(place[2]) - originX, parseFloat(place[1]) - originY];
            cx = spot[0];
            cy = spot[1];
            return true;
        }
        if (i >= 0) {
            setMatches("", []);
            goTo(i);
            pinned = i;
            return true;
        }
        const list = findText(text);
        setMatches(text, list);
        if (list.length === 1) stepTo(0);
        else if (list.length) fitMatches();
        return list.length > 0;
    }

    // --- measuring: two ends, each a point (its number, its elevation) or
    // a place clicked
    let measuring = false, inGons = false;
    let ends = [];  // {x, y, point: the insert or -1}
    function setMeasuring(on) {
        measuring = on;
        measurePanel.hidden = !on;
        measureButton.className = on ? "on" : "";
        if (!on) ends = [];
        showMeasure();
    }
    function endName(end) { return end.point >= 0 ? "point " + numberOf(end.point) : northEast(end.x, end.y); }
    function twoDigits(n) { return (n < 10 ? "0" : "") + n; }
    // An angle in degrees as degrees, minutes and whole seconds.
    function dms(degrees) {
        const seconds = Math.round(degrees * 3600) % 1296000;
        return Math.floor(seconds / 3600) + "\u00b0" + twoDigits(Math.floor(seconds / 60) % 60) + "'" +
               twoDigits(seconds % 60) + "\"";
    }
    function showMeasure() {
        for (const name of ["distance", "bearing", "heightDifference"]) delete stats.dataset[name];
        if (ends.length < 2) {
            measureText.textContent = ends.length ? "From " + endName(ends[0]) + ": the second end?" : "";
            return;
        }
        const a = ends[0], b = ends[1], de = b.x - a.x, dn = b.y - a.y;
        const distance = Math.hypot(de, dn);
        // The bearing from grid north, clockwise.
        let bearing = Math.atan2(de, dn) * 180 / Math.PI;
        if (bearing < 0) bearing += 360;
        const height = a.point >= 0 && b.point >= 0 ? iz[b.point] - iz[a.point] : NaN;
        measureText.textContent = "From " + endName(a) + " to " + endName(b) + "\n" +
            "Distance " + fixed(distance) + "   Bearing " +
            (inGons ? (bearing / 0.9).toFixed(4) + " gon" : dms(bearing)) + "   Height difference " +
            (isNaN(height) ? "-" : (height >= 0 ? "+" : "") + fixed(height));
        stats.dataset.distance = distance.toFixed(6);
        stats.dataset.bearing = bearing.toFixed(6);
        if (!isNaN(height)) stats.dataset.heightDifference = height.toFixed(6);
    }
    function addEnd(end) {
        if (ends.length >= 2) ends = [];
        ends.push(end);
        showMeasure();
    }
    function pointEnd(i) { return { x: ix[i], y: iy[i], point: i }; }
    // Two point numbers, or ends written as endText writes them; false
    // when one is not found.
    function measureBetween(text) {
        const words = String(text).trim().split(/[\s,;]+/);
        if (words.length !== 2) return false;
        const found = words.map(function (w) {
            const place = /^@(-?\d+(?:\.\d*)?)\/(-?\d+(?:\.\d*)?)$/.exec(w);
            if (place) return { x: parseFloat(place[2]) - originX, y: parseFloat(place[1]) - originY, point: -1 };
            const i = find(w);
            return i >= 0 ? pointEnd(i) : null;
        });
        if (!found[0] || !found[1]) return false;
        ends = found;
        showMeasure();
        return true;
    }
    // An end as the location's hash keeps it: the point's number, or
    // @northing/easting.
    function endText(end) {
        return end.point >= 0 ? numberOf(end.point) : "@" + (end.y + originY) + "/" + (end.x + originX);
    }

    // Rings about the found point, the matches and a place gone to, and
    // the line measured.
    function ring(x, y, radius, width, colour) {
        ctx.strokeStyle = colour;
        ctx.lineWidth = width * dpr;
        ctx.beginPath();
        ctx.arc(k * (x - cx) + W / 2, H / 2 - k * (y - cy), radius * dpr, 0, 2 * Math.PI);
        ctx.stroke();
    }
    function drawMarks() {
        const reach = 12 * dpr / k, x0 = cx - W / 2 / k - reach, x1 = cx + W / 2 / k + reach;
        const y0 = cy - H / 2 / k - reach, y1 = cy + H / 2 / k + reach;
        for (const i of matches) {
            if (ix[i] >= x0 && ix[i] <= x1 && iy[i] >= y0 && iy[i] <= y1 && i !== marked) ring(ix[i], iy[i], 9, 2, "#0070ff");
        }
        if (marked >= 0) ring(ix[marked], iy[marked], 12, 3, "#0070ff");
        if (spot) ring(spot[0], spot[1], 12, 3, "#0070ff");
        if (!ends.length) return;
        ctx.strokeStyle = "#ff8c00";
        ctx.lineWidth = 2 * dpr;
        ctx.beginPath();
        for (const end of ends) ctx.lineTo(k * (end.x - cx) + W / 2, H / 2 - k * (end.y - cy));
        ctx.stroke();
        for (const end of ends) ring(end.x, end.y, 6, 2, "#ff8c00");
    }

    // --- the layers: a panel of them with their colours and counts
    const layerCounts = new Uint32Array(layers.length + 1);
    for (let i = 0; i < insertCount; ++i) ++layerCounts[kindLayer[ik[i]]];
    for (const shape of shapes) ++layerCounts[pens[shape[1]].layer + 1];
    function showLayers() {
        layerPanel.textContent = "";
        layers.forEach(function (layer, l) {
            const label = element("label");
            const box = element("input");
            box.type = "checkbox";
            box.checked = !off[l + 1];
            box.disabled = layer[2] === 1;
            box.addEventListener("change", function () { switchLayer(l, box.checked); });
            const swatch = element("span", null, "swatch");
            swatch.style.background = data.palettes[ground][layer[1]];
            label.append(box, swatch, layer[0] + "   " + layerCounts[l + 1] + (layer[2] ? "   off in the drawing" : ""));
            layerPanel.append(label);
        });
    }
    function switchLayer(l, on) {
        off[l + 1] = on ? 0 : 1;
        sprites.clear();
        redraw();
    }
    function toggleLayers() {
        layerPanel.hidden = !layerPanel.hidden;
        matchPanel.hidden = !layerPanel.hidden || matches.length === 0;
        layersButton.className = layerPanel.hidden ? "" : "on";
        if (!layerPanel.hidden) showLayers();
    }
    function setGround(g) {
        paint(g);
        if (!layerPanel.hidden) showLayers();
        redraw();
    }

    // --- what is on screen saved as PNG
    function savePng() {
        canvas.toBlob(function (blob) {
            const link = element("a");
            link.href = URL.createObjectURL(blob);
            link.download = (document.title || "drawing") + ".png";
            document.body.append(link);
            link.click();
            link.remove();
            setTimeout(function () { URL.revokeObjectURL(link.href); }, 60000);
            stats.dataset.png = blob.size;
        }, "image/png");
    }

    // --- the view kept in the location's hash:
    //   x, y, zoom   the centre in drawing coordinates; zoom 1 the whole drawing
    //   find         a point's number, or the code or words matched
    //   at           the number of the match stepped to
    //   off          a layer switched off (one for each)
    //   ground       light (dark when absent)
    //   measure      the two ends: point numbers, or @northing/easting
    //   bearings     gon (degrees-minutes-seconds when absent)
    //   bench        N frames timed (see the top)
    // Each only when it holds a value the viewer can use; what it cannot
    // use is named in the note.
    const BENCH_FRAMES = 1000;  // the most frames #bench times
    function readFragment(fragment) {
        const fields = new URLSearchParams(String(fragment).replace(/^#/, ""));
        const view = {}, refused = [];
        // A plain decimal number: Number() alone takes "", "0x10" and "Infinity".
        function number(name) {
            if (!fields.has(name)) return undefined;
            const text = fields.get(name).trim();
            const value = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(text) ? Number(text) : NaN;
            if (Number.isFinite(value)) return value;
            refused.push(name + "=" + fields.get(name));
            return undefined;
        }
        view.x = number("x");
        view.y = number("y");
        const zoom = number("zoom");
        // Within the zooms the wheel reaches.
        if (zoom !== undefined && zoom >= 0.01 && zoom <= 1e6) view.zoom = zoom;
        else if (zoom !== undefined) refused.push("zoom=" + fields.get("zoom") + " (from 0.01 to 1000000)");
        if (fields.has("find") && fields.get("find").trim() !== "") view.find = fields.get("find").trim();
        if (fields.has("at")) view.at = fields.get("at").trim();
        const bench = number("bench");
        if (bench !== undefined && Number.isInteger(bench) && bench >= 1 && bench <= BENCH_FRAMES) view.bench = bench;
        else if (bench !== undefined) refused.push("bench=" + fields.get("bench") + " (a whole number from 1 to " + BENCH_FRAMES + ")");
        if (fields.has("measure")) view.measure = fields.get("measure");
        for (const name of Object.keys(view)) if (view[name] === undefined) delete view[name];
        view.off = fields.getAll("off");
        const shade = fields.get("ground");
        if (shade !== null && shade !== "light" && shade !== "dark") refused.push("ground=" + shade + " (light or dark)");
        view.ground = shade === "light" ? 0 : 1;
        view.gons = fields.get("bearings") === "gon";
        fragmentNotes = refused.length ? ["Left out of the address, as the viewer cannot use it: " + refused.join(", ")] : [];
        return view;
    }
    function applyView(view) {
        if (view.ground !== ground) paint(view.ground);
        off.fill(0);
        for (let l = 0; l < layers.length; ++l) off[l + 1] = layers[l][2] || view.off.indexOf(layers[l][0]) >= 0 ? 1 : 0;
        sprites.clear();
        inGons = view.gons;
        marked = -1;
        spot = null;
        pinned = -1;
        setMatches("", []);
        if (view.find !== undefined) {
            const found = search(view.find);
            stats.dataset.found = found ? "yes" : "no";
            findBox.value = view.find;
            const at = matches.findIndex(function (i) { return numberOf(i) === view.at; });
            if (at >= 0) stepTo(at);
        }
        if (view.x !== undefined) cx = view.x - originX;
        if (view.y !== undefined) cy = view.y - originY;
        if (view.zoom !== undefined) k = fitK * view.zoom;
        const measured = view.measure !== undefined && measureBetween(view.measure);
        setMeasuring(measured);
        if (view.measure !== undefined && !measured) {
            fragmentNotes = fragmentNotes.concat(["No two points or places to measure between in measure=" + view.measure]);
        }
        if (!layerPanel.hidden) showLayers();
    }
    function viewText() {
        const p = new URLSearchParams();
        const digits = Math.min(9, Math.max(0, Math.ceil(Math.log10(k)) + 1));
        p.set("x", (cx + originX).toFixed(digits));
        p.set("y", (cy + originY).toFixed(digits));
        p.set("zoom", String(+(k / fitK).toPrecision(6)));
        if (matchQuery) p.set("find", matchQuery);
        else if (marked >= 0) p.set("find", numberOf(marked));
        if (matchAt >= 0) p.set("at", numberOf(matches[matchAt]));
        for (let l = 0; l < layers.length; ++l) if (off[l + 1] && !layers[l][2]) p.append("off", layers[l][0]);
        if (ground === 0) p.set("ground", "light");
        if (ends.length === 2) p.set("measure", ends.map(endText).join(","));
        if (inGons) p.set("bearings", "gon");
        return "#" + p.toString();
    }
    // A moment after the last frame: the view into the location, and the
    // boxes of the points' labels into the figures.
    let settling = 0, keepView = true;
    function settle() {
        clearTimeout(settling);
        settling = setTimeout(function () {
            stats.dataset.labelBoxes = placedBoxes.map(function (b) {
                return b[0] + ":" + b.slice(1).map(function (v) { return v.toFixed(1); }).join(",");
            }).join(" ");
            if (!keepView) return;
            try {
                history.replaceState(null, "", viewText());
            } catch (e) {
                keepView = false;  // a page that may not change its location
            }
        }, 250);
    }

    // --- interaction, once the details are read (ready): until then the
    // first frame stands and input is let go by
    let ready = false;
    function listen(target, type, handler, options) {
        target.addEventListener(type, function (ev) { if (ready) handler.call(this, ev); }, options);
    }
    const pointers = new Map();
    let moved = false;
    listen(canvas, "pointerdown", function (ev) {
        canvas.setPointerCapture(ev.pointerId);
        pointers.set(ev.pointerId, [ev.clientX, ev.clientY]);
        moved = false;
    });
    listen(canvas, "pointermove", function (ev) {
        const at = toData(ev.clientX, ev.clientY);
        coords.textContent = northEast(at[0], at[1]);
        const before = pointers.get(ev.pointerId);
        if (!before) {
            if (pinned < 0) showTip(pointNear(ev.clientX, ev.clientY, 8), ev.clientX, ev.clientY);
            return;
        }
        if (pointers.size === 1) {
            const dx = ev.clientX - before[0], dy = ev.clientY - before[1];
            if (Math.abs(dx) + Math.abs(dy) > 2) moved = true;
            cx -= dx * dpr / k;
            cy += dy * dpr / k;
        } else if (pointers.size === 2) {
            // Pinch: the two fingers' middle moves the view, their spread zooms it.
            const other = Array.from(pointers.entries()).find(function (e) { return e[0] !== ev.pointerId; })[1];
            const d0 = Math.hypot(before[0] - other[0], before[1] - other[1]);
            const d1 = Math.hypot(ev.clientX - other[0], ev.clientY - other[1]);
            const m0 = [(before[0] + other[0]) / 2, (before[1] + other[1]) / 2];
            const m1 = [(ev.clientX + other[0]) / 2, (ev.clientY + other[1]) / 2];
            if (d0 > 0 && d1 > 0) zoomAbout(m0[0], m0[1], d1 / d0);
            cx -= (m1[0] - m0[0]) * dpr / k;
            cy += (m1[1] - m0[1]) * dpr / k;
            moved = true;
        }
        pointers.set(ev.pointerId, [ev.clientX, ev.clientY]);
        redraw();
    });
    function release(ev) {
        if (!pointers.has(ev.pointerId)) return;
        pointers.delete(ev.pointerId);
        if (moved || ev.type !== "pointerup") return;
        if (measuring) {
            // A click near a point measures from the point itself.
            const i = pointNear(ev.clientX, ev.clientY, 10), at = toData(ev.clientX, ev.clientY);
            addEnd(i >= 0 ? pointEnd(i) : { x: at[0], y: at[1], point: -1 });
            redraw();
            return;
        }
        pinned = pointNear(ev.clientX, ev.clientY, 8);
        showTip(pinned, ev.clientX, ev.clientY);
    }
    listen(canvas, "pointerup", release);
    listen(canvas, "pointercancel", release);
    function zoomAbout(px, py, factor) {
        const at = toData(px, py);
        k = Math.min(Math.max(k * factor, fitK / 100), fitK * 1e6);
        // Keep the point under the cursor where it is.
        cx = at[0] - (px * dpr - W / 2) / k;
        cy = at[1] + (py * dpr - H / 2) / k;
    }
    listen(canvas, "wheel", function (ev) {
        ev.preventDefault();
        const lines = ev.deltaMode === 1 ? 16 : ev.deltaMode === 2 ? 400 : 1;
        zoomAbout(ev.clientX, ev.clientY, Math.exp(-ev.deltaY * lines * 0.0015));
        redraw();
    }, { passive: false });
    function clearMarks() {
        pinned = -1;
        marked = -1;
        spot = null;
        showTip(-1);
        setMatches("", []);
        ends = [];
        showMeasure();
    }
    listen(fitButton, "click", function () { fit(); marked = -1; spot = null; redraw(); });
    listen(measureButton, "click", function () { setMeasuring(!measuring); redraw(); });
    listen(layersButton, "click", toggleLayers);
    listen(groundButton, "click", function () { setGround(1 - ground); });
    listen(pngButton, "click", savePng);
    listen(helpButton, "click", function () { helpPanel.hidden = !helpPanel.hidden; });
    listen(findBox, "keydown", function (ev) {
        if (ev.key === "Escape") { findBox.blur(); return; }
        if (ev.key !== "Enter") return;
        let found = true;
        if (matches.length && findBox.value.trim() === matchQuery) step(ev.shiftKey ? -1 : 1);
        else found = search(findBox.value);
        findBox.style.background = found ? "" : "#fdd";
        if (found && pinned >= 0) showTipInMiddle(pinned);
        redraw();
    });
    listen(measureBox, "keydown", function (ev) {
        if (ev.key !== "Enter") return;
        const found = measureBetween(measureBox.value);
        measureBox.style.background = found ? "" : "#fdd";
        // Measured: the keys are the view's again.
        if (found) measureBox.blur();
        redraw();
    });
    listen(window, "keydown", function (ev) {
        if (ev.target === findBox || ev.target === measureBox || ev.ctrlKey || ev.metaKey || ev.altKey) return;
        const step60 = 60 * dpr / k, key = ev.key;
        if (key === "f" || key === "F" || key === "Home") { fit(); marked = -1; spot = null; }
        else if (key === "+" || key === "=") zoomAbout(window.innerWidth / 2, window.innerHeight / 2, 1.25);
        else if (key === "-") zoomAbout(window.innerWidth / 2, window.innerHeight / 2, 0.8);
        else if (key === "ArrowLeft") cx -= step60;
        else if (key === "ArrowRight") cx += step60;
        else if (key === "ArrowUp") cy += step60;
        else if (key === "ArrowDown") cy -= step60;
        else if (key === "/") { ev.preventDefault(); findBox.focus(); findBox.select(); return; }
        else if (key === "n") step(1);
        else if (key === "N") step(-1);
        else if (key === "m" || key === "M") setMeasuring(!measuring);
        else if (key === "g" || key === "G") { inGons = !inGons; showMeasure(); }
        else if (key === "l" || key === "L") toggleLayers();
        else if (key === "b" || key === "B") paint(1 - ground);
        else if (key === "s" || key === "S") { savePng(); return; }
        else if (key === "?") { helpPanel.hidden = !helpPanel.hidden; return; }
        else if (key === "Escape") { clearMarks(); helpPanel.hidden = true; }
        else return;
        if (!layerPanel.hidden) showLayers();
        redraw();
    });
    listen(window, "resize", function () {
        const scale = k / fitK;
        resize();
        k = fitK * scale;
        redraw();
    });
    listen(window, "hashchange", function () {
        applyView(readFragment(location.hash));
        if (pinned >= 0) showTipInMiddle(pinned);
        redraw();
    });

    // --- the first view, and the figures
    resize();
    fit();
    const view = readFragment(location.hash);
    paint(view.ground);
    // Labels legible in the whole view need the texts: then the first
    // frame waits for the details.
    let labelsAtFirst = false;
    for (let l = 0; l < layouts.length; ++l) if (tallest[l] * k >= LEGIBLE) labelsAtFirst = true;
    function firstFrame() {
        const full = frame(), fullCounts = drawn;
        Object.assign(stats.dataset, {
            parseMs: parsedAt.toFixed(1), indexMs: (indexedAt - parsedAt).toFixed(1),
            fullFrameMs: full.toFixed(1), entities: fullCounts.entities, inserts: fullCounts.inserts,
            points: fullCounts.points, cells: nx * ny, members: fullCounts.members, whole: fullCounts.whole ? "yes" : "no",
            notDrawn: JSON.stringify(data.notDrawn || {}),
        });
        requestAnimationFrame(function () { stats.dataset.firstFrameMs = performance.now().toFixed(1); });
    }
    function detailsRead() {
        readDetails();
        stats.dataset.detailsMs = performance.now().toFixed(1);
        if (labelsAtFirst) firstFrame();
        setTimeout(prepare, 0);
    }
    if (!labelsAtFirst) firstFrame();
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", detailsRead);
    else detailsRead();
    // The details read: the boxes and cells are made for the frames and
    // searches to come, the view asked for is shown, and the viewer
    // answers.
    function prepare() {
        boxesMade();
        cellsListed();
        stats.dataset.preparedMs = performance.now().toFixed(1);
        const fullView = viewText();
        applyView(view);
        const viewMoved = viewText() !== fullView;
        ready = true;
        // A window resized while the page was read.
        if (Math.round(window.innerWidth * (window.devicePixelRatio || 1)) !== W ||
            Math.round(window.innerHeight * (window.devicePixelRatio || 1)) !== H) {
            const scale = k / fitK;
            resize();
            k = fitK * scale;
            redraw();
        }
        if (view.bench !== undefined) {
            bench(view.bench, finish);
            return;
        }
        if (viewMoved) frame();
        finish();
    }
    function finish() {
        if (pinned >= 0) showTipInMiddle(pinned);
        const middle = toData(window.innerWidth / 2, window.innerHeight / 2);
        coords.textContent = northEast(middle[0], middle[1]);
        stats.dataset.ready = "yes";
    }
    // n frames at the full view, each a small pan or zoom from the last,
    // made as an input event makes it (a task of its own, then redraw),
    // and timed from there to the animation frame after the frame drawn;
    // then the view as it was, and done. Input comes at any moment of a
    // display's frame: the changes are made 0, 2, ... 14 ms after the
    // last frame was on screen, in turn, so that the median is that of
    // input spread over a frame of 60 a second, not of the worst moment.
    function bench(n, done) {
        const times = [], drawing = [], keep = [cx, cy, k];
        stats.dataset.benchFrames = n;
        fit();
        let f = 0;
        function next() {
            if (f === n) {
                times.sort(function (p, q) { return p - q; });
                drawing.sort(function (p, q) { return p - q; });
                stats.dataset.frameMedianMs = times[Math.floor(times.length / 2)].toFixed(1);
                stats.dataset.frameMaxMs = times[times.length - 1].toFixed(1);
                stats.dataset.drawMedianMs = drawing[Math.floor(drawing.length / 2)].toFixed(1);
                cx = keep[0]; cy = keep[1]; k = keep[2];
                frame();
                done();
                return;
            }
            const start = performance.now();
            if (f % 2 === 0) cx += 7 / k; else k *= f % 4 === 1 ? 1.05 : 1 / 1.05;
            ++f;
            onDrawn = function () {
                drawing.push(Number(stats.dataset.frameMs));
                requestAnimationFrame(function () {
                    times.push(performance.now() - start);
                    setTimeout(next, 2 * (f % 8));
                });
            };
            redraw();
        }
        setTimeout(next, 0);
    }
})();
