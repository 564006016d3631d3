// The change an import makes of every marker it places, extended data
// given back after an entity as it is stored, found in one walk of the new
// list against the entity (Drawing::append_extended_data). It is a
// template on the list's reader, so that a reader of cells, which compares
// each where it lies, is called inline rather than once a tag through a
// virtual call.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "hostsim/drawing/drawing.h"
#include "hostsim/drawing/packed.h"

namespace hostsim {

namespace appending {

// Whether two names are the same in any case.
inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Most names come back as they were stored.
    if (a == b) return true;
    for (std::size_t k = 0; k < a.size(); ++k) {
        char x = a[k];
        char y = b[k];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace appending

template <typename Wanted>
std::optional<bool> Drawing::append_extended_data(EntityId id, Wanted& wanted, TagViews& added) {
    using Next = NewTags::Next;
    // The entity's own tags, before its extended data, against as many of
    // wanted, each as it would be packed.
    TagView given;
    bool same = true;
    bool had_data = false;
    std::string_view type;
    std::string_view block;
    bool named = false;
    // The step is built into the walk's loop: called out of line, as the
    // compiler chose to, it cost half of what each tag's comparison did.
    const unsigned char* const end = shapes_->visit(entities_[id].data, [&](const TagView& stored)
                                                        __attribute__((always_inline)) {
        if (stored.code == group::xdata) {
            had_data = true;
            return false;
        }
        if (!wanted.next_is(stored)) {
            same = false;
            return false;
        }
        if (stored.code == group::entity_type && type.data() == nullptr) type = stored.text;
        if (stored.code == group::name && !named) {
            block = stored.text;
            named = true;
        }
        return true;
    });
    if (!same || wanted.next(given) != Next::tag || given.code != group::xdata) return std::nullopt;
    if (named && same_upper(type, "INSERT") &&
        (appended_block_ >= blocks_.size() || !appending::same_name(blocks_[appended_block_].name, block))) {
        const std::int32_t index = block_index(block);
        if (index < 0) return false;
        appended_block_ = static_cast<std::size_t>(index);
    }

    // Each new group begins with its application, registered, which the
    // entity has no data of and which no other new group names.
    auto stored_has = [&](std::string_view app) {
        bool in_data = false;
        bool found = false;
        shapes_->visit(entities_[id].data, [&](const TagView& stored) {
            in_data = in_data || stored.code == group::xdata;
            found = in_data && stored.code == group::xdata_app && appending::same_name(stored.text, app);
            return !found;
        });
        return found;
    };
    added.clear();
    if (!had_data) added.push_back(TagView::of_marker());
    const std::size_t first_new = added.size();
    bool in_group = false;
    for (;;) {
        const Next got = wanted.next(given);
        if (got == Next::end) break;
        if (got == Next::unfit) return std::nullopt;
        if (given.code == group::xdata) continue;
        if (given.code == group::xdata_app) {
            in_group = true;
            const std::vector<std::string>& apps = apps_.names();
            if (appended_app_ >= apps.size() || !appending::same_name(apps[appended_app_], given.text)) {
                const auto index = apps_.index_of(given.text);
                if (!index) return false;
                appended_app_ = *index;
            }
            if (had_data && stored_has(given.text)) return std::nullopt;
            for (std::size_t other = first_new; other < added.size(); ++other) {
                if (added[other].code == group::xdata_app && appending::same_name(added[other].text, given.text)) {
                    return std::nullopt;
                }
            }
        } else if (!in_group) {
            return std::nullopt;
        }
        added.push_back(given);
    }
    // Extended data of no application is no change of this kind: modify
    // stores no marker for it.
    if (!in_group) return std::nullopt;
    // The walk went through the entity's bytes to their end when it had no
    // extended data.
    extend_ending(id, added, had_data ? nullptr : end);
    return true;
}

}  // namespace hostsim
