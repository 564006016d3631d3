// A picture of a drawing as SVG, for a person to look at in a browser:
// model space with every insert drawn from its block's geometry at its
// position, scale and rotation, and the texts and attribute values beside
// their points, fitted to the drawing's extent.
#pragma once

#include <cstddef>
#include <string>

#include "hostsim/drawing/drawing.h"

namespace hostsim {

// The SVG text of the picture of drawing.
std::string svg_text(const Drawing& drawing);

// Writes the picture to path (complete or not at all, as save_dxf does).
// False with the reason in error.
bool save_svg(const Drawing& drawing, const std::string& path, std::string& error);

// The entities of model space up to which a browser shows the SVG in a
// few seconds: Chromium shows one of 5,000 survey points (some 33,000
// entities) in about 5 s, of 10,000 in 13 s, of 100,000 in minutes; the
// viewer page shows any of them in under a second.
constexpr std::size_t svg_quick_entities = 33000;

// What to tell a person who asks for the SVG of drawing: empty when the
// SVG suits it, else that the viewer page is the better picture.
std::string svg_advice(const Drawing& drawing);

}  // namespace hostsim
