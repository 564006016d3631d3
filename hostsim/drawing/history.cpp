// The steps of UNDO.
#include "hostsim/drawing/history.h"

#include <utility>

namespace hostsim {

namespace {

// Undo rests on comparison: after() sets the drawing against the Before taken ahead of the command
// and keeps a step only when they differ; undo() then restores from the newest step backwards.
bool same(const Drawing::Mark& a, const Drawing::Mark& b) {
    return a.entities == b.entities && a.model == b.model && a.blocks == b.blocks && a.layers == b.layers &&
           a.applications == b.applications;
}

bool same(const Variable& a, const Variable& b) {
    return a.kind == b.kind && a.real == b.real && a.integer == b.integer && a.text == b.text;
}

bool same(const std::map<std::string, Variable>& a, const std::map<std::string, Variable>& b) {
    if (a.size() != b.size()) return false;
    // Maps iterate in key order and the sizes are equal here, so y needs no end check of its own.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first || !same(x->second, y->second)) return false;
    }
    return true;
}

}  // namespace

History::Before History::before(const Drawing& drawing) { return {drawing.mark(), drawing.variables()}; }

void History::after(const Drawing& drawing, Before before, std::string command) {
    if (same(before.mark, drawing.mark()) && same(before.variables, drawing.variables())) return;
    // Numbers are not reused: after undoing state 2 of 2, the next step gets 3.
    steps_.push_back({std::move(before), std::move(command), next_state_++});
}

std::vector<std::string> History::undo(Drawing& drawing, std::size_t count) {
    std::vector<std::string> undone;
    while (count-- > 0 && !steps_.empty()) {
        Step& step = steps_.back();
        drawing.roll_back(step.before.mark);
        // Moving is enough, as the step is popped below.
        drawing.variables() = std::move(step.before.variables);
        undone.push_back(std::move(step.command));
        steps_.pop_back();
    }
    // Runs once for the whole batch, after the last roll back.
    if (!undone.empty()) drawing.release_unused();
    return undone;
}

}  // namespace hostsim
