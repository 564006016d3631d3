// 3DPOLY and PLINE: a polyline from the points its prompts are given, drawn
// on the current layer. Undo takes back the last point, Close joins the last
// to the first and ends the command, Enter ends it; a cancel draws nothing.
// PLINE draws a flat polyline at the elevation of its first point.
#include <cstdint>
#include <cstring>
#include <vector>

#include "hostsim/drawing/packed.h"
#include "hostsim/runtime/prompter.h"
#include "hostsim/runtime/session.h"

namespace hostsim {

namespace {

namespace polyline_flag = ::host::polyline_flag;

struct Vertex {
    double at[3];
};

// The prompts of one polyline command.
struct PolylinePrompts {
    const char* first;     // the start point
    const char* one;       // the next point after one point
    const char* more;      // the next point after two or more
};

constexpr PolylinePrompts prompts_3d = {"Start point of polyline: ", "Endpoint of line or [Undo]: ",
                                        "Endpoint of line or [Close/Undo]: "};
constexpr PolylinePrompts prompts_flat = {"Start point: ", "Next point or [Undo]: ",
                                          "Next point or [Close/Undo]: "};

// Whether every coordinate of at is +0 or +1: the values a shape may fix
// in itself rather than hold open.
bool all_units(const double at[3]) {
    for (int axis = 0; axis < 3; ++axis) {
        std::uint64_t bits;
        std::memcpy(&bits, &at[axis], sizeof bits);
        if (bits != 0 && bits != 0x3FF0000000000000u) return false;
    }
    return true;
}

// The shape vertex id was stored in when it holds the vertex's point open,
// whole, and fixes its type, layer and flags; else 0. The vertices of one
// polyline share all but their points, so each later one whose point the
// shape holds open (any point but those of +0 and +1 alone) is of that
// shape, and is built in it from its coordinates.
std::uint32_t vertex_shape(const Drawing& drawing, EntityId id) {
    const std::uint32_t shape = drawing.shape_of(id);
    if (shape == 0) return 0;
    const std::vector<std::uint8_t> kinds = drawing.shape_slots(shape);
    return kinds == std::vector<std::uint8_t>{0, 0, 1, 0} ? shape : 0;
}

}  // namespace

int Session::run_polyline(Answers& answers, bool from_module, bool flat) {
    Prompter prompter(*this, answers, !from_module || echo_commands());
    const PolylinePrompts& prompts = flat ? prompts_flat : prompts_3d;
    std::vector<Vertex> vertices;
    Vertex next{};
    Got got = prompter.ask(prompts.first, [&](const CommandItem& item) { return point_answer(item, next.at); });
    if (got != Got::value) return status_of(got);
    vertices.push_back(next);
    bool closed = false;
    for (;;) {
        enum class Step { point, undo, close, done } step = Step::point;
        got = prompter.ask(vertices.size() < 2 ? prompts.one : prompts.more, [&](const CommandItem& item) {
            if (item.type == SDS_TYPE_STRING && trim(item.text).empty()) {
                step = Step::done;
                return Got::empty;
            }
            if (is_keyword(item, "Undo")) {
                step = Step::undo;
                return Got::value;
            }
            if (vertices.size() >= 2 && is_keyword(item, "Close")) {
                step = Step::close;
                return Got::value;
            }
            step = Step::point;
            return point_answer(item, next.at);
        });
        if (got == Got::cancel || got == Got::fail) return status_of(got);
        if (step == Step::done) break;
        if (step == Step::close) {
            closed = true;
            break;
        }
        if (step == Step::undo) {
            if (vertices.size() > 1) vertices.pop_back();
            else console_.message("Nothing to undo: the start point stays.");
            continue;
        }
        vertices.push_back(next);
    }
    if (vertices.size() < 2) return SDS_NORMAL;  // a start point alone draws nothing

    // All answers are in: the polyline on the current layer, which is made
    // when it is missing (a layer taken back with its command).
    Drawing& target = *drawing_;
    const std::string layer = current_layer();
    const double elevation = flat ? vertices.front().at[2] : 0.0;
    int flags = flat ? 0 : polyline_flag::three_d;
    if (closed) flags |= polyline_flag::closed;
    TagViews& tags = insert_views_;
    tags.clear();
    tags.push_back(TagView::of_text(group::entity_type, "POLYLINE"));
    tags.push_back(TagView::of_text(group::layer, layer));
    tags.push_back(TagView::of_int(group::attributes_follow, 1));
    tags.push_back(TagView::of_point(group::first_point, 0, 0, elevation));
    tags.push_back(TagView::of_int(group::flags, flags));
    target.append(model_space, tags);
    std::uint32_t shape = 0;  // that of the vertices, once one is stored in it
    for (const Vertex& vertex : vertices) {
        const double at[3] = {vertex.at[0], vertex.at[1], flat ? 0.0 : vertex.at[2]};
        const bool open = !all_units(at);
        if (shape != 0 && open) {
            unsigned char values[3 * sizeof(double)];
            for (int axis = 0; axis < 3; ++axis) packed::put<double>(values + axis * sizeof(double), at[axis]);
            target.append_in_shape(shape, values, sizeof values);
            continue;
        }
        tags.clear();
        tags.push_back(TagView::of_text(group::entity_type, "VERTEX"));
        tags.push_back(TagView::of_text(group::layer, layer));
        tags.push_back(TagView::of_point(group::first_point, at[0], at[1], at[2]));
        tags.push_back(TagView::of_int(group::flags, flat ? 0 : polyline_flag::vertex_3d));
        const EntityId id = target.append(model_space, tags);
        if (shape == 0 && open) shape = vertex_shape(target, id);
    }
    tags.clear();
    tags.push_back(TagView::of_text(group::entity_type, "SEQEND"));
    tags.push_back(TagView::of_text(group::layer, layer));
    target.append(model_space, tags);
    return SDS_NORMAL;
}

}  // namespace hostsim
