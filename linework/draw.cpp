// Layers and polylines through the host's own commands.
#include "linework/draw.h"

#include "host/list.h"
#include "host/sds.h"

namespace linework {

namespace {

// True only when the host accepts the value; use_layer passes that answer on, while the destructor
// of HostState ignores it.
bool set_text_variable(const char* name, const std::string& value) {
    sds_resbuf cell{};
    cell.restype = SDS_TYPE_STRING;
    cell.resval.rstring = const_cast<char*>(value.c_str());  // read, not kept
    return sds_setvar(name, &cell) == SDS_NORMAL;
}

void set_echo(int value) {
    sds_resbuf cell{};
    cell.restype = SDS_TYPE_SHORT;
    cell.resval.rint = static_cast<std::int16_t>(value);
    sds_setvar("CMDECHO", &cell);
}

}  // namespace

// What cannot be read keeps its default: echo_ stays 1, and has_layer_ stays false so that no
// empty name is ever set as the layer.
HostState::HostState() {
    sds_resbuf cell{};
    if (sds_getvar("CMDECHO", &cell) == SDS_NORMAL && cell.restype == SDS_TYPE_SHORT) echo_ = cell.resval.rint;
    // A text cell's text is the caller's to release with the cell.
    host::List layer(sds_newrb(SDS_TYPE_STRING));
    if (layer && sds_getvar("CLAYER", layer.get()) == SDS_NORMAL && layer->restype == SDS_TYPE_STRING) {
        if (const auto text = host::text_of(layer.get())) {
            layer_ = *text;
            has_layer_ = true;
        }
    }
    // Echo goes off only after its old value has been read into echo_; the other way round, the
    // destructor would put back 0.
    set_echo(0);
}

HostState::~HostState() {
    if (has_layer_) set_text_variable("CLAYER", layer_);
    set_echo(echo_);
}

bool use_layer(const LineStyle& style) {
    host::List entry(sds_tblsearch("LAYER", style.layer.c_str(), 0));
    // A layer the drawing already has is only made current: its own colour and linetype stand,
    // whatever the library says.
    if (entry) return set_text_variable("CLAYER", style.layer);
    const std::string colour = std::to_string(style.colour);
    const char* layer = style.layer.c_str();
    // _Make creates the layer and makes it current; _Color and _Ltype each take a value and then
    // the layer it applies to. The empty string at the end is the Enter that leaves the command.
    return sds_command(SDS_TYPE_STRING, "._LAYER", SDS_TYPE_STRING, "_Make", SDS_TYPE_STRING, layer, SDS_TYPE_STRING,
                       "_Color", SDS_TYPE_STRING, colour.c_str(), SDS_TYPE_STRING, layer, SDS_TYPE_STRING, "_Ltype",
                       SDS_TYPE_STRING, style.linetype.c_str(), SDS_TYPE_STRING, layer, SDS_TYPE_STRING, "",
                       SDS_TYPE_END) == SDS_NORMAL;
}

int draw_string(const std::vector<LinePoint>& points, const LineString& string, bool flat) {
    host::List list(sds_newrb(SDS_TYPE_STRING));
    if (!list || !host::set_text(list.get(), flat ? "._PLINE" : "._3DPOLY")) return SDS_ERROR;
    sds_resbuf* tail = list.get();
    // Links a new cell after tail and steps onto it. On failure tail is null, so the caller has to
    // return at once.
    auto append = [&tail](int type) {
        tail->rbnext = sds_newrb(type);
        tail = tail->rbnext;
        return tail != nullptr;
    };
    for (const std::uint32_t index : string.points) {
        const LinePoint& p = points[index];
        if (!append(flat ? SDS_TYPE_POINT2D : SDS_TYPE_POINT3D)) return SDS_ERROR;
        tail->resval.rpoint[0] = p.x;
        tail->resval.rpoint[1] = p.y;
        tail->resval.rpoint[2] = flat ? 0.0 : p.z;
    }
    // Close ends the command as Enter does.
    if (!append(SDS_TYPE_STRING) || !host::set_text(tail, string.closed ? "_C" : "")) return SDS_ERROR;
    // The command goes out only once the whole list is built, so a failed allocation above draws
    // nothing. SDS_CANCEL comes back as it is, since kvlinetz treats it apart from other failures.
    return sds_cmd(list.get());
}

}  // namespace linework
