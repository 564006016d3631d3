// 3DPOLY and PLINE: a polyline from the points its prompts are given, drawn
// on the current layer. Undo takes back the last point, Close joins the last
// to the first and ends the command, Enter ends it; a cancel draws nothing.
// PLINE draws a flat polyline at the elevation of its first point.
#include <vector>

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
    for (const Vertex& vertex : vertices) {
        tags.clear();
        tags.push_back(TagView::of_text(group::entity_type, "VERTEX"));
        tags.push_back(TagView::of_text(group::layer, layer));
        tags.push_back(TagView::of_point(group::first_point, vertex.at[0], vertex.at[1], flat ? 0.0 : vertex.at[2]));
        tags.push_back(TagView::of_int(group::flags, flat ? 0 : polyline_flag::vertex_3d));
        target.append(model_space, tags);
    }
    tags.clear();
    tags.push_back(TagView::of_text(group::entity_type, "SEQEND"));
    tags.push_back(TagView::of_text(group::layer, layer));
    target.append(model_space, tags);
    return SDS_NORMAL;
}

}  // namespace hostsim
