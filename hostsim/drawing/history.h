// The steps that UNDO takes back: one for each command at "Command:" that
// changed the drawing, holding what the drawing held before it (its mark
// and its variables), so that rolling back to it takes the command back
// whole, an import of a million points as one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hostsim/drawing/drawing.h"

namespace hostsim {

class History {
public:
    // What the drawing holds before a command runs.
    struct Before {
        Drawing::Mark mark;
        std::map<std::string, Variable> variables;
    };
    static Before before(const Drawing& drawing);

    // Keeps a step for command (its name as the user sees it) when the
    // drawing differs from before: something was added, or a variable set.
    void after(const Drawing& drawing, Before before, std::string command);

    // Takes the last count steps back (all there are, when fewer) and gives
    // the names of their commands, the last first.
    std::vector<std::string> undo(Drawing& drawing, std::size_t count);

    // Forgets every step, for a drawing of its own (another was opened).
    void clear() { steps_.clear(); }

    // A number for the drawing's present state that no other state of it
    // has had: 0 before any step, and again once every step is undone. A
    // save notes it, so that a changed drawing can be told from the one
    // saved.
    std::uint64_t state() const { return steps_.empty() ? 0 : steps_.back().state; }

private:
    struct Step {
        Before before;
        std::string command;
        std::uint64_t state;  // the state the command led to
    };
    std::vector<Step> steps_;
    std::uint64_t next_state_ = 1;
};

}  // namespace hostsim
