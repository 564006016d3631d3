// Changing an entity's data as a whole list of tags, with its extended data
// merged by application, and reading a table entry as tags: the drawing's
// side of sds_entmod and sds_tblsearch.
#include <cstddef>

#include "hostsim/drawing/drawing.h"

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

// A table entry's tags: type, name as stored, flags.
TagList entry_tags(const std::string& type, const std::string& name, std::int64_t flags) {
    return {Tag::of_text(group::entity_type, type), Tag::of_text(group::name, name), Tag::of_int(group::flags, flags)};
}

}  // namespace

bool Drawing::modify(EntityId id, const TagViews& wanted, TagList& current, TagViews& merged) {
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
        const Block* block = find_block(name);
        if (block == nullptr) return std::nullopt;
        if (found != nullptr) *found = block;
        const Tag* flags = find_tag(block->header, group::flags);
        const Tag* base = find_tag(block->header, group::first_point);
        return TagList{Tag::of_text(group::entity_type, kind), Tag::of_text(group::name, block->name),
                       Tag::of_int(group::flags, flags != nullptr ? flags->integer : 0),
                       base != nullptr ? *base : Tag::of_point(group::first_point, 0, 0, 0)};
    }
    const std::string* stored = nullptr;
    if (kind == "LAYER") stored = layers_.find(name);
    if (kind == "APPID") stored = apps_.find(name);
    if (stored == nullptr) return std::nullopt;
    return entry_tags(kind, *stored, 0);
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
