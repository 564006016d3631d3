// Entity lists made from the plan of the entity's shape: the cells of the
// values the shape fixes are copied from the plan, and only the entity's
// own values are read, in the order the drawing stores them.
#include "hostsim/runtime/cell_plans.h"

#include <algorithm>
#include <cstring>

#include "hostsim/drawing/packed.h"
#include "hostsim/runtime/session.h"

namespace hostsim {

// Builds the plan of one shape: a Step for each slot before the extended data, holding either a
// finished cell or the way to fill it. Null means the plan would exceed most_steps, and
// list_in_shape then declines the entity. The result points into plans_, so a later make that
// clears or grows plans_ invalidates it.
const CellPlans::Plan* CellPlans::make(std::uint32_t drawing, const packed::Shapes& shapes, std::uint32_t shape) {
    // Shape numbers mean something within one drawing only, so plans made for another are dropped
    // together with their steps.
    if (drawing != drawing_) {
        plans_.clear();
        steps_.clear();
        drawing_ = drawing;
    }
    // Plans are indexed by shape: asking for shape 7 when there are 3 makes 8 entries, those
    // between left unmade. Widening before the addition keeps the largest 32-bit shape from
    // wrapping to 0 where size_t is 64 bits.
    if (shape >= plans_.size()) plans_.resize(std::size_t{shape} + 1);
    Plan& plan = plans_[shape];

    const std::vector<packed::Shapes::Slot>& slots = shapes.slots_of(shape);
    std::size_t count = 0;
    while (count < slots.size() && slots[count].tag.code != group::xdata) ++count;
    if (steps_.size() + count > most_steps) return nullptr;
    // Room for every step first, so that nothing below can fail half way;
    // grown by half at least, or every new plan would copy all the others.
    if (steps_.capacity() - steps_.size() < count) {
        // With 900 steps in a capacity of 1000 and 200 to add, this reserves max(1100, 1500) =
        // 1500.
        steps_.reserve(std::max(steps_.size() + count, steps_.capacity() + steps_.capacity() / 2));
    }
    // An index rather than a pointer, because steps_ moves when it grows.
    plan.first = static_cast<std::uint32_t>(steps_.size());
    plan.count = static_cast<std::uint32_t>(count);
    // Slots a, b, xdata, c give a count of 2 and extended true: the plan stops at the first
    // extended slot.
    plan.extended = count < slots.size();
    for (std::size_t k = 0; k < count; ++k) {
        const packed::Shapes::Slot& slot = slots[k];
        Step step;
        // Zeroing gives every cell a null rbnext and an empty value, and ends short texts with a
        // zero; list_in_shape relies on all three.
        std::memset(static_cast<void*>(&step), 0, sizeof step);
        step.cell.restype = static_cast<std::int16_t>(slot.tag.code);
        const bool open = slot.open != 0;
        // Asked before the kind, since such a value is stored as text but leaves the host as a
        // name.
        if (names_pointer(slot.tag.code)) {
            step.fill = Fill::pointer;
        } else {
            switch (slot.kind) {
                case Kind::text:
                    if (open) {
                        step.fill = Fill::open_text;
                    } else if (slot.tag.text.size() < text_room) {
                        step.fill = Fill::short_text;
                        if (!slot.tag.text.empty()) {
                            std::memcpy(step.text, slot.tag.text.data(), slot.tag.text.size());
                        }
                    } else {
                        step.fill = Fill::long_text;
                        // Borrowed, not copied: the slot's text must stay in place as long as the
                        // plan is used.
                        step.long_text.data = slot.tag.text.data();
                        step.long_text.size = slot.tag.text.size();
                    }
                    break;
                case Kind::real:
                    step.fill = open ? Fill::open_real : Fill::value;
                    step.cell.resval.rreal = slot.tag.real[0];
                    break;
                case Kind::point:
                    step.fill = open ? Fill::open_point : Fill::value;
                    for (int axis = 0; axis < 3; ++axis) step.cell.resval.rpoint[axis] = slot.tag.real[axis];
                    break;
                case Kind::int16:
                    step.fill = open ? Fill::open_int16 : Fill::value;
                    step.cell.resval.rint = static_cast<std::int16_t>(slot.tag.integer);
                    break;
                case Kind::int32:
                case Kind::int64:
                    step.fill = open ? Fill::open_long : Fill::value;
                    step.cell.resval.rlong = static_cast<std::int32_t>(slot.tag.integer);
                    break;
                case Kind::marker:
                // These cells carry their type and a zeroed value, with nothing to read from the
                // entity.
                case Kind::name: step.fill = Fill::value; break;
            }
        }
        steps_.push_back(step);
    }
    // Set last, once all the plan's steps are in place.
    plan.made = true;
    return &plan;
}

static_assert(CellPlans::text_room == CellPool::text_room, "a plan's short text fills the room beside a cell");

// False means the list cannot be made this way and list is untouched, so the caller must build it
// otherwise. True means the request was dealt with, and a null list then says that cells or text
// room ran out.
bool Session::list_in_shape(EntityId id, bool with_xdata, sds_resbuf*& list) {
    const Drawing& drawing = *drawing_;
    const unsigned char* at = nullptr;
    const std::uint32_t shape = packed::Shapes::shape_of(drawing.stored(id), at);
    // Shape 0 marks an entity stored without a shape, which has no plan.
    if (shape == 0) return false;
    const CellPlans::Plan* const planned = cell_plans_.of(drawing.id(), drawing.shapes(), shape);
    // The applications' groups are picked from the extended data by
    // list_from.
    if (planned == nullptr || (planned->extended && with_xdata)) return false;
    const CellPlans::Plan& plan = *planned;

    list = nullptr;
    // The entity's name comes first and is not in the plan, as it differs for every entity.
    sds_resbuf* head = new_cell(group::entity_name);
    if (head == nullptr) return true;
    name_of(id, head->resval.rlname);
    sds_resbuf* tail = head;
    const std::vector<packed::Shapes::Slot>& slots = drawing.shapes().slots_of(shape);
    const CellPlans::Step* const steps = cell_plans_.steps(plan);
    TagView value;
    for (std::uint32_t k = 0; k < plan.count; ++k) {
        const CellPlans::Step& step = steps[k];
        // The pool's cell, as new_cell would clear it and give it its type;
        // new_cell again when the pool has none, which says why.
        sds_resbuf* cell = cells_.take();
        if (cell == nullptr && (cell = new_cell(step.cell.restype)) == nullptr) {
            release(head);
            return true;
        }
        *cell = step.cell;
        // The copied cell has a null rbnext, so the chain is properly ended after each link and
        // can be released from head at any step.
        tail->rbnext = cell;
        tail = cell;
        // Fixed values are complete with the copy; the rest need the cell's own room or the
        // entity's stored data.
        if (step.fill == CellPlans::Fill::value) continue;
        const packed::Shapes::Slot& slot = slots[k];
        bool kept = true;
        switch (step.fill) {
            case CellPlans::Fill::value: break;
            case CellPlans::Fill::short_text: {
                char* const room = CellPool::text_of(cell);
                // Copies the whole room, closing zero included, which needs no length. rstring is
                // then set to this cell's room, as the plan cannot know its address.
                std::memcpy(room, step.text, CellPlans::text_room);
                cell->resval.rstring = room;
                break;
            }
            case CellPlans::Fill::long_text:
                kept = set_text(cell, std::string_view(step.long_text.data, step.long_text.size));
                break;
            case CellPlans::Fill::pointer:
                value.text = slot.tag.text;
                // at walks through the entity's open values, which lie one after another in slot
                // order. Each open slot must be read exactly once, even here, or all later ones
                // would be read from the wrong place.
                if (slot.open != 0) at = packed::Shapes::open_value(slot, at, value);
                pointer_name(value.text, cell->resval.rlname);
                break;
            case CellPlans::Fill::open_text:
                at = packed::Shapes::open_value(slot, at, value);
                // Strictly less, to leave room for the closing zero; a text of exactly text_room
                // characters goes to set_text.
                if (value.text.size() < CellPool::text_room) {
                    char* const room = CellPool::text_of(cell);
                    if (!value.text.empty()) std::memcpy(room, value.text.data(), value.text.size());
                    room[value.text.size()] = '\0';
                    cell->resval.rstring = room;
                } else {
                    kept = set_text(cell, value.text);
                }
                break;
            case CellPlans::Fill::open_real:
                at = packed::Shapes::open_value(slot, at, value);
                cell->resval.rreal = value.real[0];
                break;
            case CellPlans::Fill::open_point:
                // Only the coordinates its file wrote are stored; the rest are 0.
                value.real[0] = value.real[1] = value.real[2] = 0;
                at = packed::Shapes::open_value(slot, at, value);
                for (int axis = 0; axis < 3; ++axis) cell->resval.rpoint[axis] = value.real[axis];
                break;
            case CellPlans::Fill::open_int16:
                at = packed::Shapes::open_value(slot, at, value);
                cell->resval.rint = static_cast<std::int16_t>(value.integer);
                break;
            case CellPlans::Fill::open_long:
                at = packed::Shapes::open_value(slot, at, value);
                cell->resval.rlong = static_cast<std::int32_t>(value.integer);
                break;
        }
        if (!kept) {
            // The cell whose text failed is already linked, so releasing head frees it with the
            // others.
            release(head);
            return true;
        }
    }
    list = head;
    return true;
}

}  // namespace hostsim
