// The session's side of the entity calls: entity names to lists of cells
// and back, walking model space, changing an entity, and table entries.
#include <string>
#include <vector>

#include "hostsim/runtime/session.h"

namespace hostsim {

sds_resbuf* Session::entity_list(const sds_name entity, bool extended, const sds_resbuf* apps) {
    const auto id = entity_of(entity);
    if (!id) return nullptr;
    std::vector<std::string>& names = entity_apps_;
    names.clear();
    bool all = false;
    for (const sds_resbuf* cell = apps; cell != nullptr; cell = cell->rbnext) {
        if (cell->restype != SDS_TYPE_STRING || cell->resval.rstring == nullptr) continue;
        names.emplace_back(cell->resval.rstring);
        if (names.back() == "*") all = true;
    }
    drawing_->views_into(*id, entity_views_);
    if (progress_) progress_->read();
    return list_from_tags(*id, entity_views_, extended, names, all);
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
    // The new tags are views of the list's own cells.
    std::string error;
    if (!views_from_list(list, wanted_views_, error)) return SDS_REJECT;
    return drawing_->modify(*id, wanted_views_, entity_tags_, merged_views_) ? SDS_NORMAL : SDS_REJECT;
}

int Session::register_application(const char* name) {
    if (!is_application_name(name)) return SDS_REJECT;
    drawing_->add_application(name);
    return SDS_NORMAL;
}

sds_resbuf* Session::table_list(const char* table, const char* name) {
    const Block* block = nullptr;
    const auto tags = drawing_->table_entry(table, name, &block);
    if (!tags) return nullptr;
    sds_resbuf* list = list_from_tags(0, *tags, false, {}, false);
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
