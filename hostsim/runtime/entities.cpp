// The session's side of the entity calls: entity names to lists of cells
// and back, walking model space, changing an entity, and table entries.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/runtime/session.h"

namespace hostsim {

namespace {

// The tags of what holds a handle and is no entity, as a file held them;
// nothing when the drawing holds no such thing.
std::optional<TagList> holder_tags(const Drawing& drawing, const HandleHolder& holder) {
    using Kind = HandleHolder::Kind;
    if (holder.kind == Kind::block_header || holder.kind == Kind::block_end) {
        if (holder.first >= drawing.block_count()) return std::nullopt;
        const Block& block = drawing.block(static_cast<std::int32_t>(holder.first));
        return holder.kind == Kind::block_header ? block.header : block.end;
    }
    const FileParts* parts = drawing.file_parts().get();
    if (parts == nullptr) return std::nullopt;
    if (holder.kind == Kind::table || holder.kind == Kind::table_entry) {
        if (holder.first >= parts->tables.size()) return std::nullopt;
        const FileParts::Table& table = parts->tables[holder.first];
        if (holder.kind == Kind::table) {
            TagList tags{Tag::of_text(group::entity_type, "TABLE"), Tag::of_text(group::name, table.name)};
            const TagList head = tags_from_raw(table.head.data(), table.head.data() + table.head.size());
            tags.insert(tags.end(), head.begin(), head.end());
            return tags;
        }
        if (holder.second >= table.entries.size()) return std::nullopt;
        const RawTags& entry = table.entries[holder.second];
        return tags_from_raw(entry.data(), entry.data() + entry.size());
    }
    if (holder.kind == Kind::object) {
        if (holder.first >= parts->sections.size()) return std::nullopt;
        const RawTags& section = parts->sections[holder.first];
        if (holder.second >= section.size()) return std::nullopt;
        std::size_t end = holder.second + 1;
        while (end < section.size() && section[end].code != group::entity_type) ++end;
        return tags_from_raw(section.data() + holder.second, section.data() + end);
    }
    return std::nullopt;
}

}  // namespace

sds_resbuf* Session::entity_list(const sds_name entity, bool extended, const sds_resbuf* apps) {
    const auto id = entity_of(entity);
    if (!id) {
        // What a pointer names that is no entity: its data as its file held it.
        const auto handle = referent_of(entity);
        if (!handle) return nullptr;
        const auto tags = holder_tags(*drawing_, drawing_->holder_of(*handle));
        if (!tags) return nullptr;
        sds_resbuf* list = list_from_tags(0, *tags, false, {}, false);
        if (list != nullptr) list->resval.rlname[0] = entity[0], list->resval.rlname[1] = entity[1];
        return list;
    }
    // The applications asked for, in upper case. An import asks for the
    // same one at every marker: those of the call before are kept as far
    // as they are the same.
    std::vector<std::string>& names = entity_apps_;
    std::size_t count = 0;
    bool kept = true;
    for (const sds_resbuf* cell = apps; cell != nullptr; cell = cell->rbnext) {
        if (cell->restype != SDS_TYPE_STRING || cell->resval.rstring == nullptr) continue;
        if (kept && count < names.size() && same_upper(cell->resval.rstring, names[count])) {
            ++count;
            continue;
        }
        kept = false;
        names.resize(count);
        names.push_back(upper(cell->resval.rstring));
        ++count;
    }
    names.resize(count);
    bool all = false;
    for (const std::string& name : names) all = all || name == "*";
    if (progress_) progress_->read();
    return list_from_entity(*id, extended, names, all);
}

int Session::next_entity(const sds_name entity, sds_name next) {
    if (entity == nullptr) {
        if (drawing_->model().empty()) return SDS_ERROR;
        name_of(drawing_->model().front(), next);
        return SDS_NORMAL;
    }
    const auto id = entity_of(entity);
    if (!id) return SDS_REJECT;
    const auto after = drawing_->next(*id);
    if (!after) return SDS_ERROR;
    name_of(*after, next);
    return SDS_NORMAL;
}

int Session::last_entity(sds_name result) {
    const auto last = drawing_->last_main();
    if (!last) return SDS_ERROR;
    name_of(*last, result);
    return SDS_NORMAL;
}

int Session::modify_entity(const sds_resbuf* list) {
    const sds_resbuf* name_cell = nullptr;
    for (const sds_resbuf* cell = list; cell != nullptr; cell = cell->rbnext) {
        if (cell->restype == group::entity_name) {
            name_cell = cell;
            break;
        }
    }
    if (name_cell == nullptr) return SDS_REJECT;
    const auto id = entity_of(name_cell->resval.rlname);
    if (!id) return SDS_REJECT;
    // The new tags are views of the list's own cells. Extended data added
    // to an entity given back as it is, as an import does to each marker,
    // is found and appended as the list is read; any other change is made
    // from the list's views whole.
    if (const auto appended = append_from_list(*id, list)) return *appended ? SDS_NORMAL : SDS_REJECT;
    std::string error;
    if (!views_from_list(list, wanted_views_, wanted_pointers_, error)) return SDS_REJECT;
    return drawing_->modify_whole(*id, wanted_views_, entity_tags_, merged_views_) ? SDS_NORMAL : SDS_REJECT;
}

int Session::register_application(const char* name) {
    if (!is_application_name(name)) return SDS_REJECT;
    drawing_->add_application(name);
    return SDS_NORMAL;
}

sds_resbuf* Session::table_list(const char* table, const char* name) {
    const Block* block = nullptr;
    sds_resbuf* list = nullptr;
    if (same_upper(table, "BLOCK")) {
        // The module looks its symbol's block up at every point: its entry
        // is viewed, not copied.
        std::array<TagView, 4> entry;
        block = drawing_->block_entry(name, entry);
        if (block == nullptr) return nullptr;
        list = list_from_tags(0, entry.data(), entry.size());
    } else {
        const auto tags = drawing_->table_entry(table, name, &block);
        if (!tags) return nullptr;
        list = list_from_tags(0, *tags, false, {}, false);
    }
    if (list == nullptr) return nullptr;
    // A table entry has no entity name of its own: the -1 cell goes, and a
    // block's -2 names its first entity instead.
    sds_resbuf* rest = list->rbnext;
    list->rbnext = nullptr;
    release(list);
    if (block == nullptr || block->entities.empty()) return rest;
    sds_resbuf* first = new_cell(group::first_block_entity);
    if (first == nullptr) {
        release(rest);
        return nullptr;
    }
    name_of(block->entities.front(), first->resval.rlname);
    sds_resbuf* tail = rest;
    while (tail->rbnext != nullptr) tail = tail->rbnext;
    tail->rbnext = first;
    return rest;
}

}  // namespace hostsim
