// Selection sets: the whole drawing (mode "X") or what the user selects at
// "Select objects:", through an optional filter, kept until the invocation
// returns.
#include <sstream>

#include "hostsim/drawing/geometry.h"
#include "hostsim/drawing/packed.h"
#include "hostsim/runtime/session.h"

namespace hostsim {

namespace {

struct Condition {
    int code;
    std::string text;  // upper case
};

// A filter of text groups (entity type, block name, layer ...), all of
// which must hold. False for a filter the host does not take.
bool read_filter(const sds_resbuf* filter, std::vector<Condition>& conditions) {
    for (const sds_resbuf* cell = filter; cell != nullptr; cell = cell->rbnext) {
        // A pointer's cell holds a name, not a text.
        if (cell->restype >= SDS_TYPE_END || kind_of(cell->restype) != Kind::text || names_pointer(cell->restype) ||
            cell->resval.rstring == nullptr) {
            return false;
        }
        conditions.push_back({cell->restype, upper(cell->resval.rstring)});
    }
    return true;
}

bool is_main(std::string_view type) { return type != "ATTRIB" && type != "SEQEND" && type != "VERTEX"; }

bool matches(const Drawing& drawing, EntityId id, const std::vector<Condition>& conditions) {
    if (!is_main(drawing.type_of(id))) return false;
    for (const Condition& condition : conditions) {
        const auto text = drawing.text_of(id, condition.code);
        if (!text || !same_upper(*text, condition.text)) return false;
    }
    return true;
}

// The filter of one selection, answered for most entities by their shape
// alone: a shape fixes the type and the block name of nearly every entity
// that has one, so what it says is found once a shape and kept for the
// walk. An entity kept without a shape, or whose shape leaves a value the
// filter asks of open, is read as matches() reads it. Shapes never change
// once made, so a verdict holds for as long as the drawing does.
class Filter {
public:
    Filter(const Drawing& drawing, const std::vector<Condition>& conditions)
        : drawing_(drawing), conditions_(conditions), verdicts_(drawing.shape_count() + 1, unknown) {
        verdicts_[0] = read;  // an entity kept without a shape
    }

    // Whether entity id, stored at data, passes: at a look at its shape's
    // verdict, for most entities.
    bool passes(EntityId id, const unsigned char* data) {
        const std::uint32_t shape = packed::Shapes::shape_of(data);
        if (shape < verdicts_.size()) {
            const std::uint8_t verdict = verdicts_[shape];
            if (verdict == taken) return true;
            if (verdict == left) return false;
        }
        return decide(id, data, shape);
    }

private:
    enum : std::uint8_t { unknown, taken, left, read };

    // passes() of an entity whose shape's verdict is not known yet, or says
    // that it is to be read.
    [[gnu::noinline]] bool decide(EntityId id, const unsigned char* data, std::uint32_t shape) {
        if (shape >= verdicts_.size()) verdicts_.resize(shape + 1, unknown);
        std::uint8_t& verdict = verdicts_[shape];
        if (verdict == unknown) verdict = verdict_of(data);
        if (verdict == read) return matches(drawing_, id, conditions_);
        return verdict == taken;
    }

    // What the shape of the entity stored at data says of every entity of it.
    std::uint8_t verdict_of(const unsigned char* data) const {
        using First = packed::Shapes::First;
        const packed::Shapes& shapes = drawing_.shapes();
        std::string_view text;
        // No type at all reads as an empty one, a main entity's.
        switch (shapes.first_fixed_text(data, group::entity_type, text)) {
            case First::none: break;
            case First::fixed:
                if (!is_main(text)) return left;
                break;
            case First::open: return read;
        }
        bool open = false;
        for (const Condition& condition : conditions_) {
            switch (shapes.first_fixed_text(data, condition.code, text)) {
                case First::none: return left;
                case First::fixed:
                    if (!same_upper(text, condition.text)) return left;
                    break;
                case First::open: open = true; break;
            }
        }
        return open ? read : taken;
    }

    const Drawing& drawing_;
    const std::vector<Condition>& conditions_;
    std::vector<std::uint8_t> verdicts_;  // by shape number
};

bool read_corners(std::istream& words, double corners[4]) {
    std::string first;
    std::string second;
    if (!(words >> first >> second)) return false;
    std::string rest;
    if (words >> rest) return false;
    double a[3];
    double b[3];
    bool has_z = false;
    if (!parse_point(first, a, has_z) || !parse_point(second, b, has_z)) return false;
    corners[0] = a[0] < b[0] ? a[0] : b[0];
    corners[1] = a[1] < b[1] ? a[1] : b[1];
    corners[2] = a[0] < b[0] ? b[0] : a[0];
    corners[3] = a[1] < b[1] ? b[1] : a[1];
    return true;
}

}  // namespace

int Session::select(const char* mode, const void* /*p1*/, const void* /*p2*/, const sds_resbuf* filter,
                    sds_name set) {
    std::vector<Condition> conditions;
    if (!read_filter(filter, conditions)) return SDS_REJECT;

    std::vector<EntityId> members;
    Filter passing(*drawing_, conditions);
    const std::string how = mode != nullptr ? upper(mode) : "";
    if (how == "X") {
        drawing_->visit_model([&](EntityId id, const unsigned char* data) {
            if (passing.passes(id, data)) members.push_back(id);
        });
    } else if (how.empty()) {
        std::vector<bool> taken(drawing_->entity_count(), false);
        // Built into the walk of ALL, which calls it for every entity.
        auto take = [&](EntityId id, const unsigned char* data) __attribute__((always_inline)) {
            if (taken[id] || !passing.passes(id, data)) return 0;
            taken[id] = true;
            members.push_back(id);
            return 1;
        };
        for (;;) {
            const Answer answer = ask("Select objects: ");
            if (!answer.ok()) return SDS_CANCEL;
            std::istringstream words(answer.text);
            std::string word;
            if (!(words >> word)) break;  // Enter ends the selection
            const std::string option = upper(word);
            int found = 0;
            if (option == "ALL") {
                std::string rest;
                if (words >> rest) {
                    console_.print("*Invalid selection*\n");
                    continue;
                }
                drawing_->visit_model([&](EntityId id, const unsigned char* data) { found += take(id, data); });
            } else if (option == "L") {
                if (const auto last = drawing_->last_main()) found += take(*last, drawing_->stored(*last));
            } else if (option == "W" || option == "C") {
                double box[4] = {0, 0, 0, 0};
                if (!read_corners(words, box)) {
                    console_.print("*Invalid selection* Expects W x1,y1 x2,y2\n");
                    continue;
                }
                Extents measured(*drawing_);
                for (EntityId id : drawing_->model()) {
                    if (!is_main(drawing_->type_of(id))) continue;
                    const auto extents = measured.of(id);
                    if (!extents) continue;
                    const bool inside = extents->min_x >= box[0] && extents->max_x <= box[2] &&
                                        extents->min_y >= box[1] && extents->max_y <= box[3];
                    const bool crossing = extents->min_x <= box[2] && extents->max_x >= box[0] &&
                                          extents->min_y <= box[3] && extents->max_y >= box[1];
                    if (option == "W" ? inside : crossing) found += take(id, drawing_->stored(id));
                }
            } else {
                console_.print("*Invalid selection* Expects ALL, L, W x1,y1 x2,y2 or C x1,y1 x2,y2\n");
                continue;
            }
            console_.print(std::to_string(found) + " found\n");
        }
    } else {
        return SDS_REJECT;
    }
    if (members.empty()) return SDS_ERROR;
    const std::int32_t id = next_set_++;
    sets_[id] = std::move(members);
    set[0] = static_cast<std::int32_t>(drawing_->id() ^ 0x5e1ec7u);
    set[1] = id;
    return SDS_NORMAL;
}

const std::vector<EntityId>* Session::selection(const sds_name set) const {
    if (set == nullptr || set[0] != static_cast<std::int32_t>(drawing_->id() ^ 0x5e1ec7u)) return nullptr;
    const auto found = sets_.find(set[1]);
    return found == sets_.end() ? nullptr : &found->second;
}

}  // namespace hostsim
