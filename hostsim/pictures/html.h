// The viewer page of a drawing: one self-contained HTML file, with no
// network access and no other file, that draws the drawing on a canvas
// from compact data in the page (each block once, each insert as a
// reference to its block, the attribute texts, the entities of model
// space) with the viewer's script (hostsim/pictures/viewer.js) embedded.
//
//   std::string error;
//   if (!hostsim::save_html(drawing, "site.html", error)) ...   // error says why
#pragma once

#include <string>

#include "hostsim/drawing/drawing.h"

namespace hostsim {

// The page of drawing, titled title.
std::string html_text(const Drawing& drawing, const std::string& title);

// Writes the page to path (complete or not at all, as save_dxf does),
// titled with the file's name. False with the reason in error.
bool save_html(const Drawing& drawing, const std::string& path, std::string& error);

// The viewer's script, as embedded in every page.
std::string_view viewer_script();

}  // namespace hostsim
