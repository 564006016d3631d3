// Changing an entity's data as a whole list of tags, with its extended data
// merged by application, and reading a table entry as tags: the drawing's
// side of sds_entmod and sds_tblsearch.
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>

#include "hostsim/drawing/appending.h"
#include "hostsim/drawing/drawing.h"
#include "hostsim/drawing/packed.h"

namespace hostsim {

namespace {

// A tag's place among the first tags, before the extended data; the size
// of tags when it is not there.
template <typename Tags>
std::size_t first_of(const Tags& tags, int code) {
    for (std::size_t k = 0; k < tags.size(); ++k) {
        if (tags[k].code == group::xdata) break;
        if (tags[k].code == code) return k;
    }
    return tags.size();
}

// One application's extended data as a range of tags, from its 1001 on.
struct Group {
    bool fresh;  // from the new list, else from the entity as it was
    std::size_t begin, end;
};

// Splits tags at their extended data: main_end is where the first tags
// end, groups one range per application. False when the extended data
// does not begin with its application.
template <typename Tags>
bool split(const Tags& tags, bool fresh, std::size_t& main_end, std::vector<Group>& groups) {
    main_end = tags.size();
    for (std::size_t k = 0; k < tags.size(); ++k) {
        const int code = tags[k].code;
        if (main_end == tags.size()) {
            if (code == group::xdata) main_end = k;
        } else if (code == group::xdata_app) {
            if (!groups.empty()) groups.back().end = k;
            groups.push_back({fresh, k, tags.size()});
        } else if (code != group::xdata && groups.empty()) {
            return false;
        }
    }
    return true;
}

// Whether a tag given back holds what the stored one does, as it would be
// packed: the same code, and the same text, the same bits of its reals (a
// -0 is no 0), the same integer or the same point in as many dimensions.
bool same_tag(const TagView& given, const TagView& stored) {
    if (given.code != stored.code) return false;
    switch (kind_of(given.code)) {
        case Kind::text: return given.text == stored.text;
        case Kind::real: return std::memcmp(&given.real[0], &stored.real[0], sizeof given.real[0]) == 0;
        case Kind::point:
            return given.dims == stored.dims && std::memcmp(given.real, stored.real, sizeof given.real) == 0;
        case Kind::int16:
        case Kind::int32:
        case Kind::int64: return given.integer == stored.integer;
        case Kind::marker:
        case Kind::name: return true;
    }
    return false;
}

// The tags of a list already turned into views.
class ViewedTags final : public Drawing::NewTags {
public:
    explicit ViewedTags(const TagViews& tags) : tags_(tags) {}
    Next next(TagView& tag) override {
        if (at_ == tags_.size()) return Next::end;
        tag = tags_[at_++];
        return Next::tag;
    }

private:
    const TagViews& tags_;
    std::size_t at_ = 0;
};

// The owner tag of tags: the first 330 outside any application's group,
// before the extended data; the size of tags when there is none.
template <typename Tags>
std::size_t owner_of(const Tags& tags) {
    bool in_group = false;
    for (std::size_t k = 0; k < tags.size(); ++k) {
        const int code = tags[k].code;
        if (code == group::xdata) break;
        if (code == group::control_string) in_group = opens_group(tags[k].text);
        if (code == group::owner && !in_group) return k;
    }
    return tags.size();
}

// The handle and the owner of an entity are the drawing's, not the list's:
// whatever merged (the first tags of the new list) says of them, the
// entity keeps those of current, in the place the list gives them or, when
// it gives none, after its type (the owner after the handle).
void keep_own_groups(const TagList& current, TagViews& merged) {
    for (const int code : {group::handle, group::owner}) {
        const std::size_t own = code == group::handle ? first_of(current, code) : owner_of(current);
        const std::size_t given = code == group::handle ? first_of(merged, code) : owner_of(merged);
        if (own == current.size()) {
            if (given < merged.size()) merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(given));
            continue;
        }
        if (given < merged.size()) {
            merged[given].text = current[own].text;
            continue;
        }
        std::size_t at = first_of(merged, code == group::handle ? group::entity_type : group::handle);
        at = at < merged.size() ? at + 1 : 0;
        merged.insert(merged.begin() + static_cast<std::ptrdiff_t>(at), TagView::of(current[own]));
    }
}

// A table entry's tags: type, name as stored, flags.
TagList entry_tags(const std::string& type, const std::string& name, std::int64_t flags) {
    return {Tag::of_text(group::entity_type, type), Tag::of_text(group::name, name), Tag::of_int(group::flags, flags)};
}

}  // namespace

bool Drawing::NewTags::next_is(const TagView& stored) {
    TagView given;
    return next(given) == Next::tag && same_tag(given, stored);
}

bool Drawing::modify(EntityId id, const TagViews& wanted, TagList& current, TagViews& merged) {
    ViewedTags tags(wanted);
    if (const auto appended = append_extended_data(id, tags, merged)) return *appended;
    return modify_whole(id, wanted, current, merged);
}

bool Drawing::modify_whole(EntityId id, const TagViews& wanted, TagList& current, TagViews& merged) {
    // The current tags are an owned copy, since the entity is packed again
    // over its old bytes.
    tags_into(id, current);
    const std::size_t current_type = first_of(current, group::entity_type);
    const std::string_view type_now =
        current_type < current.size() ? std::string_view(current[current_type].text) : std::string_view{};
    const std::size_t type = first_of(wanted, group::entity_type);
    if (type < wanted.size() && upper(wanted[type].text) != upper(type_now)) return false;
    const std::size_t block = first_of(wanted, group::name);
    if (block < wanted.size() && same_upper(type_now, "INSERT") && find_block(wanted[block].text) == nullptr) {
        return false;
    }

    // Applications named in the new list replace their own extended data;
    // the others keep what they had.
    std::size_t new_main_end = 0;
    std::size_t old_main_end = 0;
    std::vector<Group> new_groups;
    std::vector<Group> groups;
    if (!split(wanted, true, new_main_end, new_groups) || !split(current, false, old_main_end, groups)) return false;
    auto app_of = [&](const Group& g) -> std::string_view {
        return g.fresh ? wanted[g.begin].text : std::string_view(current[g.begin].text);
    };
    for (const Group& g : new_groups) {
        if (!has_application(app_of(g))) return false;
    }
    for (const Group& g : new_groups) {
        bool replaced = false;
        for (Group& old : groups) {
            if (upper(app_of(old)) == upper(app_of(g))) {
                old = g;
                replaced = true;
            }
        }
        if (!replaced) groups.push_back(g);
    }

    merged.clear();
    if (type == wanted.size() || type >= new_main_end) {
        merged.push_back(TagView::of_text(group::entity_type, type_now));
    }
    merged.insert(merged.end(), wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(new_main_end));
    keep_own_groups(current, merged);
    if (!groups.empty()) {
        merged.push_back(TagView::of_marker());
        for (const Group& g : groups) {
            for (std::size_t k = g.begin; k < g.end; ++k) {
                if (g.fresh) {
                    if (wanted[k].code != group::xdata) merged.push_back(wanted[k]);
                } else if (current[k].code != group::xdata) {
                    merged.push_back(TagView::of(current[k]));
                }
            }
        }
    }
    replace(id, merged);
    return true;
}

std::optional<TagList> Drawing::table_entry(std::string_view table, std::string_view name,
                                            const Block** found) const {
    const std::string kind = upper(table);
    if (kind == "BLOCK") {
        std::array<TagView, 4> entry;
        const Block* block = block_entry(name, entry);
        if (block == nullptr) return std::nullopt;
        if (found != nullptr) *found = block;
        const Tag* base = find_tag(block->header, group::first_point);
        return TagList{Tag::of_text(entry[0].code, std::string(entry[0].text)),
                       Tag::of_text(entry[1].code, std::string(entry[1].text)),
                       Tag::of_int(entry[2].code, entry[2].integer),
                       base != nullptr ? *base : Tag::of_point(group::first_point, 0, 0, 0)};
    }
    const std::string* stored = nullptr;
    if (kind == "LAYER") stored = layers_.find(name);
    if (kind == "APPID") stored = apps_.find(name);
    if (stored == nullptr) return std::nullopt;
    return entry_tags(kind, *stored, 0);
}

const Block* Drawing::block_entry(std::string_view name, std::array<TagView, 4>& entry) const {
    const Block* block = find_block(name);
    if (block == nullptr) return nullptr;
    const Tag* flags = find_tag(block->header, group::flags);
    const Tag* base = find_tag(block->header, group::first_point);
    entry = {TagView::of_text(group::entity_type, "BLOCK"), TagView::of_text(group::name, block->name),
             TagView::of_int(group::flags, flags != nullptr ? flags->integer : 0),
             base != nullptr ? TagView::of(*base) : TagView::of_point(group::first_point, 0, 0, 0)};
    return block;
}

bool is_application_name(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    for (char c : name) {
        const bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '$';
        if (!fits) return false;
    }
    return true;
}

}  // namespace hostsim
