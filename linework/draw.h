// The strings drawn through the host as any host takes them: each code's
// layer made with the host's LAYER command when the drawing lacks it, then
// one polyline a string with its 3DPOLY command (PLINE for a flat one).
#pragma once

#include <string>
#include <vector>

#include "linework/library.h"
#include "linework/strings.h"

namespace linework {

// Keeps the host's current layer and command echo as they were when made,
// and puts them back when it ends; command echo is off meanwhile.
class HostState {
public:
    HostState();
    ~HostState();
    HostState(const HostState&) = delete;
    HostState& operator=(const HostState&) = delete;

private:
    std::string layer_;
    bool has_layer_ = false;
    int echo_ = 1;
};

// Makes style's layer current, making it with its colour and linetype when
// the drawing lacks it. False when the host refused (it has said why).
bool use_layer(const LineStyle& style);

// Draws one string of two or more points on the current layer: a 3D
// polyline, or a flat one at elevation 0; closed when the string is. The
// host's result: SDS_NORMAL, or why it drew nothing.
int draw_string(const std::vector<LinePoint>& points, const LineString& string, bool flat);

}  // namespace linework
