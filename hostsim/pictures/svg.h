// A picture of a drawing as SVG, for a person to look at in a browser:
// model space with every insert drawn from its block's geometry at its
// position, scale and rotation, and the texts and attribute values beside
// their points, fitted to the drawing's extent.
#pragma once

#include <string>

#include "hostsim/drawing/drawing.h"

namespace hostsim {

// The SVG text of the picture of drawing.
std::string svg_text(const Drawing& drawing);

// Writes the picture to path (complete or not at all, as save_dxf does).
// False with the reason in error.
bool save_svg(const Drawing& drawing, const std::string& path, std::string& error);

}  // namespace hostsim
