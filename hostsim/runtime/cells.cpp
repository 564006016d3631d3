// The cell ledger: every cell the host hands out is counted until it is
// released, released cells are poisoned, and a release of a cell the host
// does not know is reported instead of freed. Also the conversions between
// entity tags and cell lists, entity names and fault injection.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hostsim/drawing/appending.h"
#include "hostsim/drawing/packed.h"
#include "hostsim/runtime/session.h"

namespace hostsim {

namespace {

// The interface's type of an angle, a real in radians.
constexpr int angle_type = 5004;

// The kind of value a cell of type holds: the 5000 codes first, then the
// DXF group codes of entity data.
Kind cell_kind(int type) {
    switch (type) {
        case SDS_TYPE_REAL: return Kind::real;
        case angle_type: return Kind::real;
        case SDS_TYPE_POINT2D:
        case SDS_TYPE_POINT3D: return Kind::point;
        case SDS_TYPE_SHORT: return Kind::int16;
        case SDS_TYPE_STRING: return Kind::text;
        case SDS_TYPE_ENAME:
        case SDS_TYPE_PICKSET: return Kind::name;
        case SDS_TYPE_LONG: return Kind::int32;
        default: break;
    }
    if (type >= SDS_TYPE_END) return Kind::marker;  // list markers and "no value"
    if (names_pointer(type)) return Kind::name;     // a pointer, as the name of what it points at
    return kind_of(type);
}

constexpr unsigned char poison = 0xDB;

// Copies text into the room beside cell, one of the pool's, when it fits
// there; false when it does not.
inline bool text_beside(sds_resbuf* cell, std::string_view text) {
    if (text.size() >= CellPool::text_room) return false;
    char* room = CellPool::text_of(cell);
    std::memcpy(room, text.data(), text.size());
    room[text.size()] = '\0';
    cell->resval.rstring = room;
    return true;
}

// Whether cell holds a text the host allocated or the module put there,
// which goes with the cell: not one kept beside it.
inline bool text_to_free(const sds_resbuf* cell) {
    const int type = cell->restype;
    // Most cells released hold entity data, whose codes are below the
    // interface's types.
    const Kind kind = type < SDS_TYPE_END && !names_pointer(type) ? kind_of(type) : cell_kind(type);
    return kind == Kind::text && cell->resval.rstring != CellPool::text_of(cell);
}

}  // namespace

bool Session::should_fail_counted(std::size_t k, const char* about) {
    const auto call = static_cast<Call>(k);
    if (recording_) recorded_.push_back(about != nullptr ? std::string(call_name(call)) + ' ' + about : call_name(call));
    if (fail_at_[k] <= 0) return false;
    if (--fail_at_[k] == 0) return true;
    return false;
}

sds_resbuf* Session::new_cell(int type) {
    sds_resbuf* cell = gave_up() ? nullptr : cells_.take();
    if (cell == nullptr) {
        out_of_memory("no result buffer cell could be had");
        return nullptr;
    }
    std::memset(static_cast<void*>(cell), 0, sizeof *cell);
    cell->restype = static_cast<std::int16_t>(type);
    return cell;
}

char* Session::new_text(std::string_view text) {
    char* copy = gave_up() ? nullptr : static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) {
        out_of_memory("no room for a text of a result buffer");
        return nullptr;
    }
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

bool Session::set_text(sds_resbuf* cell, std::string_view text) {
    if (text_beside(cell, text)) return true;
    cell->resval.rstring = new_text(text);
    return cell->resval.rstring != nullptr;
}

void Session::free_text(sds_resbuf* cell) {
    // A text the module put in the cell is its own allocation, and freed.
    if (cell->resval.rstring != CellPool::text_of(cell)) std::free(cell->resval.rstring);
}

int Session::release(sds_resbuf* list) {
    sds_resbuf* cell = list;
    while (cell != nullptr) {
        sds_resbuf* next = nullptr;
        const bool out = cells_.give_if_out(cell, [&](sds_resbuf* given) {
            next = given->rbnext;
            if (text_to_free(given)) std::free(given->resval.rstring);
            std::memset(static_cast<void*>(given), poison, sizeof *given);
        });
        if (!out) {
            note_misuse("sds_relrb was given a cell that the host did not hand out or that is released already");
            return SDS_ERROR;
        }
        cell = next;
    }
    return SDS_NORMAL;
}

void Session::reclaim_cells() {
    // Cells still out when the host ends were reported after their
    // invocation; the host takes them back one cell at a time, since the
    // lists they were in may be broken.
    cells_.take_all_back([](sds_resbuf* cell) {
        if (text_to_free(cell)) std::free(cell->resval.rstring);
    });
}

void Session::release_returned() {
    if (returned_.list != nullptr) release(returned_.list);
    returned_ = Returned{};
}

std::optional<std::uint64_t> Session::referent_of(const sds_name name) const {
    if (name == nullptr || name[0] != static_cast<std::int32_t>(drawing_->id()) || name[1] >= 0) return std::nullopt;
    const auto number = static_cast<std::uint32_t>(-(static_cast<std::int64_t>(name[1]) + 1));
    const auto handle = drawing_->handles().numbered(number);
    // A number whose holder was taken back names nothing, even when its
    // handle has been given again since.
    if (!handle || drawing_->handles().number_of(*handle) != number) return std::nullopt;
    return handle;
}

void Session::pointer_name(std::string_view handle, sds_name name) const {
    name[0] = name[1] = 0;
    std::uint64_t value = 0;
    if (!handle_value(handle, value) || value == 0) return;
    const HandleHolder holder = drawing_->holder_of(value);
    if (holder.kind == HandleHolder::Kind::entity) return name_of(holder.first, name);
    const auto number = drawing_->handles().number_of(value);
    if (!number || *number >= 0x7FFFFFFFu) return;
    name[0] = static_cast<std::int32_t>(drawing_->id());
    name[1] = -static_cast<std::int32_t>(*number) - 1;
}

bool Session::pointer_handle(const sds_name name, std::string& handle) const {
    if (name[0] == 0 && name[1] == 0) {
        handle = "0";
        return true;
    }
    if (const auto id = entity_of(name)) {
        const auto value = drawing_->handle_of(*id);
        if (!value) return false;  // made by the host: it has none until it is saved
        handle = handle_text(*value);
        return true;
    }
    const auto value = referent_of(name);
    if (!value) return false;
    handle = handle_text(*value);
    return true;
}

template <typename Walk>
sds_resbuf* Session::list_from(EntityId id, const Walk& walk, bool with_xdata, const std::vector<std::string>& apps,
                               bool all_apps) {
    sds_resbuf* head = new_cell(group::entity_name);
    if (head == nullptr) return nullptr;
    name_of(id, head->resval.rlname);
    sds_resbuf* tail = head;
    bool failed = false;
    // One cell for tag at the end of the list; false when there is no
    // memory for it, which ends the walk. This and the walk's step below
    // are built into the walk's loop: called out of line, as the compiler
    // chose to, their calls cost a third of what a cell did.
    auto add = [&](const auto& tag) __attribute__((always_inline)) {
        sds_resbuf* cell = new_cell(tag.code);
        if (cell == nullptr) return !(failed = true);
        tail->rbnext = cell;
        tail = cell;
        if (names_pointer(tag.code)) {
            pointer_name(tag.text, cell->resval.rlname);
            return true;
        }
        switch (kind_of(tag.code)) {
            case Kind::text:
                if (!text_beside(cell, tag.text) && !set_text(cell, tag.text)) return !(failed = true);
                break;
            case Kind::real: cell->resval.rreal = tag.real[0]; break;
            case Kind::int16: cell->resval.rint = static_cast<std::int16_t>(tag.integer); break;
            case Kind::int32:
            case Kind::int64: cell->resval.rlong = static_cast<std::int32_t>(tag.integer); break;
            case Kind::point:
                for (int k = 0; k < 3; ++k) cell->resval.rpoint[k] = tag.real[k];
                break;
            case Kind::marker:
            case Kind::name: break;
        }
        return true;
    };

    // The entity's own tags, then, when asked for, the groups of the
    // applications wanted from its extended data, each from its 1001 on,
    // after one marker. Without them the walk ends at the marker.
    bool in_xdata = false;
    bool wanted = false;
    bool marker_added = false;
    walk([&](const auto& tag) __attribute__((always_inline)) {
        if (!in_xdata) {
            if (tag.code != group::xdata) return add(tag);
            in_xdata = true;
            return with_xdata;
        }
        if (tag.code == group::xdata_app) {
            wanted = all_apps;
            for (std::size_t k = 0; k < apps.size() && !wanted; ++k) wanted = same_upper(tag.text, apps[k]);
            if (wanted && !marker_added) {
                marker_added = true;
                if (!add(TagView::of_marker())) return false;
            }
        }
        return !wanted || add(tag);
    });
    if (failed) {
        release(head);
        return nullptr;
    }
    return head;
}

namespace {

// A walk over a list of tags (TagList or TagViews), as list_from takes it.
template <typename Tags>
auto walk_of(const Tags& tags) {
    return [&tags](const auto& each) {
        for (const auto& tag : tags) {
            if (!each(tag)) return;
        }
    };
}

}  // namespace

sds_resbuf* Session::list_from_tags(EntityId id, const TagList& tags, bool with_xdata,
                                    const std::vector<std::string>& apps, bool all_apps) {
    return list_from(id, walk_of(tags), with_xdata, apps, all_apps);
}

sds_resbuf* Session::list_from_tags(EntityId id, const TagViews& tags, bool with_xdata,
                                    const std::vector<std::string>& apps, bool all_apps) {
    return list_from(id, walk_of(tags), with_xdata, apps, all_apps);
}

sds_resbuf* Session::list_from_tags(EntityId id, const TagView* tags, std::size_t count) {
    struct Range {
        const TagView* first;
        const TagView* last;
        const TagView* begin() const { return first; }
        const TagView* end() const { return last; }
    } const range{tags, tags + count};
    return list_from(id, walk_of(range), false, {}, false);
}

sds_resbuf* Session::list_from_entity(EntityId id, bool with_xdata, const std::vector<std::string>& apps,
                                      bool all_apps) {
    sds_resbuf* list = nullptr;
    if (list_in_shape(id, with_xdata, list)) return list;
    const Drawing& drawing = *drawing_;
    return list_from(
        id, [&drawing, id](const auto& each) { drawing.visit_tags(id, each); }, with_xdata, apps, all_apps);
}

namespace {

// Why a cell of group code is no entity data, told in error. Out of the way
// of the cells that are.
[[gnu::noinline]] bool refused(std::string& error, int code, const char* why) {
    error = (code >= SDS_TYPE_END ? "type code " : "group ") + std::to_string(code) + why;
    return false;
}

// The view of a cell of entity data whose code is no pointer into tag, as
// view_of makes it; false when the cell is none, which view_of tells why.
[[gnu::always_inline]] inline bool value_view(const sds_resbuf* cell, TagView& tag) {
    const int code = cell->restype;
    if (code >= SDS_TYPE_END) return false;
    // Only what the kind of code holds is read of a view.
    tag.code = code;
    tag.text = {};
    tag.dims = 3;
    switch (kind_of(code)) {
        case Kind::text:
            if (cell->resval.rstring == nullptr) return false;
            tag.text = cell->resval.rstring;
            return tag.text.size() <= longest_text;
        case Kind::real: tag.real[0] = cell->resval.rreal; break;
        case Kind::int16: tag.integer = cell->resval.rint; break;
        case Kind::int32:
        case Kind::int64: tag.integer = cell->resval.rlong; break;
        case Kind::point:
            for (int k = 0; k < 3; ++k) tag.real[k] = cell->resval.rpoint[k];
            break;
        case Kind::marker:
        case Kind::name: break;
    }
    return true;
}

// Whether text, ended by a NUL, is stored, read no further than its end.
inline bool same_text(const char* text, std::string_view stored) {
    for (std::size_t k = 0; k < stored.size(); ++k) {
        if (text[k] != stored[k] || text[k] == '\0') return false;
    }
    return text[stored.size()] == '\0';
}

// The entity data of a list, a cell at a time, as views_from_list would
// view it; entity names are passed over.
class CellTags final : public Drawing::NewTags {
public:
    CellTags(const Session& session, const sds_resbuf* list, std::deque<std::string>& pointers, std::string& error)
        : session_(session), cell_(list), pointers_(pointers), error_(error) {
        // Clearing a deque that is empty still costs some fifty instructions.
        if (!pointers_.empty()) pointers_.clear();
    }
    // Both are called once a tag, inline where append_extended_data is
    // made for this class.
    [[gnu::always_inline]] Next next(TagView& tag) override {
        const sds_resbuf* cell = take();
        if (cell == nullptr) return Next::end;
        if (!names_pointer(cell->restype) && value_view(cell, tag)) return Next::tag;
        return session_.view_of(cell, tag, pointers_, error_) ? Next::tag : Next::unfit;
    }
    // The cell compared with stored where it lies, as next's view of it
    // would be: only a pointer, given as a name, is viewed first.
    [[gnu::always_inline]] bool next_is(const TagView& stored) override {
        const sds_resbuf* cell = take();
        if (cell == nullptr) return false;
        const int code = cell->restype;
        if (code != stored.code || code >= SDS_TYPE_END) return false;
        if (names_pointer(code)) {
            TagView given;
            return session_.view_of(cell, given, pointers_, error_) && given.text == stored.text;
        }
        switch (kind_of(code)) {
            case Kind::text: return cell->resval.rstring != nullptr && same_text(cell->resval.rstring, stored.text);
            case Kind::real: return std::memcmp(&cell->resval.rreal, &stored.real[0], sizeof(double)) == 0;
            case Kind::point:
                // A list's point has three coordinates.
                return stored.dims == 3 && std::memcmp(cell->resval.rpoint, stored.real, sizeof stored.real) == 0;
            case Kind::int16: return cell->resval.rint == stored.integer;
            case Kind::int32:
            case Kind::int64: return cell->resval.rlong == stored.integer;
            case Kind::marker:
            case Kind::name: return true;
        }
        return false;
    }

private:
    // The next cell that is no entity name, taken; nullptr at the end.
    const sds_resbuf* take() {
        while (cell_ != nullptr &&
               (cell_->restype == group::entity_name || cell_->restype == group::first_block_entity)) {
            cell_ = cell_->rbnext;
        }
        const sds_resbuf* cell = cell_;
        if (cell != nullptr) cell_ = cell->rbnext;
        return cell;
    }

    const Session& session_;
    const sds_resbuf* cell_;
    std::deque<std::string>& pointers_;
    std::string& error_;
};

}  // namespace

bool Session::view_of(const sds_resbuf* cell, TagView& tag, std::deque<std::string>& pointers,
                      std::string& error) const {
    const int code = cell->restype;
    if (code >= SDS_TYPE_END) return refused(error, code, " is not entity data");
    if (names_pointer(code)) {
        tag.code = code;
        tag.text = {};
        tag.dims = 3;
        // A deque keeps each text where it is as more are added.
        std::string& handle = pointers.emplace_back();
        if (!pointer_handle(cell->resval.rlname, handle)) {
            return refused(error, code, " names nothing in this drawing, or an entity without a handle");
        }
        tag.text = handle;
        return true;
    }
    if (value_view(cell, tag)) return true;
    if (cell->resval.rstring == nullptr) return refused(error, code, " holds no text");
    return refused(error, code, " holds a text longer than a DXF line may be");
}

std::optional<bool> Session::append_from_list(EntityId id, const sds_resbuf* list) {
    std::string error;
    CellTags cells(*this, list, wanted_pointers_, error);
    return drawing_->append_extended_data(id, cells, merged_views_);
}

bool Session::views_from_list(const sds_resbuf* list, TagViews& tags, std::deque<std::string>& pointers,
                              std::string& error) const {
    tags.clear();
    pointers.clear();
    for (const sds_resbuf* cell = list; cell != nullptr; cell = cell->rbnext) {
        if (cell->restype == group::entity_name || cell->restype == group::first_block_entity) continue;
        if (!view_of(cell, tags.emplace_back(), pointers, error)) return false;
    }
    return true;
}

sds_resbuf* Session::arguments_list() {
    sds_resbuf* head = nullptr;
    sds_resbuf* tail = nullptr;
    for (const Item& item : arguments_) {
        sds_resbuf* cell = new_cell(item.type);
        if (cell == nullptr) {
            release(head);
            return nullptr;
        }
        if (item.type == SDS_TYPE_STRING && !set_text(cell, item.text)) {
            release(head);
            release(cell);
            return nullptr;
        }
        if (item.type == SDS_TYPE_REAL) cell->resval.rreal = item.value[0];
        if (item.type == SDS_TYPE_LONG) cell->resval.rlong = static_cast<std::int32_t>(item.value[0]);
        if (item.type == SDS_TYPE_SHORT) cell->resval.rint = static_cast<std::int16_t>(item.value[0]);
        if (item.type == SDS_TYPE_POINT2D || item.type == SDS_TYPE_POINT3D) {
            for (int k = 0; k < 3; ++k) cell->resval.rpoint[k] = item.value[k];
        }
        (tail == nullptr ? head : tail->rbnext) = cell;
        tail = cell;
    }
    return head;
}

sds_resbuf* Session::build_list(int type, va_list& values) {
    sds_resbuf* head = nullptr;
    sds_resbuf* tail = nullptr;
    bool failed = false;
    while (type != SDS_TYPE_END && type != 0 && !failed) {
        sds_resbuf* cell = new_cell(type);
        if (cell == nullptr) {
            failed = true;
            break;
        }
        (tail == nullptr ? head : tail->rbnext) = cell;
        tail = cell;
        // A value type of the interface, or the kind of value a group
        // code's data holds.
        const bool value_type = type >= SDS_TYPE_END;
        const Kind kind = value_type ? Kind::marker : names_pointer(type) ? Kind::name : kind_of(type);
        if (type == SDS_TYPE_STRING || (!value_type && kind == Kind::text)) {
            const char* text = va_arg(values, const char*);
            if (!set_text(cell, text != nullptr ? text : "")) {
                failed = true;
                break;
            }
        } else if (type == SDS_TYPE_REAL || (!value_type && kind == Kind::real)) {
            cell->resval.rreal = va_arg(values, double);
        } else if (type == SDS_TYPE_POINT2D || type == SDS_TYPE_POINT3D || (!value_type && kind == Kind::point)) {
            const double* point = va_arg(values, const double*);
            if (point == nullptr) {
                failed = true;
                break;
            }
            cell->resval.rpoint[0] = point[0];
            cell->resval.rpoint[1] = point[1];
            cell->resval.rpoint[2] = type == SDS_TYPE_POINT2D ? 0.0 : point[2];
        } else if (type == SDS_TYPE_SHORT || (!value_type && kind == Kind::int16)) {
            cell->resval.rint = static_cast<std::int16_t>(va_arg(values, int));
        } else if (type == SDS_TYPE_LONG || (!value_type && (kind == Kind::int32 || kind == Kind::int64))) {
            cell->resval.rlong = va_arg(values, std::int32_t);
        } else if (type == SDS_TYPE_ENAME || type == SDS_TYPE_PICKSET || type == group::entity_name ||
                   type == group::first_block_entity || names_pointer(type)) {
            const std::int32_t* name = va_arg(values, const std::int32_t*);
            if (name == nullptr) {
                failed = true;
                break;
            }
            cell->resval.rlname[0] = name[0];
            cell->resval.rlname[1] = name[1];
        } else if (type == SDS_TYPE_LIST_BEGIN || type == SDS_TYPE_LIST_END || type == group::xdata) {
            // no value
        } else {
            failed = true;
            break;
        }
        type = va_arg(values, int);
    }
    if (failed) {
        release(head);
        return nullptr;
    }
    return head;
}

}  // namespace hostsim
