// Symbol drawings: a DXF drawing defined as a block of another, with the
// blocks, layers and applications it needs.
#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <set>
#include <system_error>

#include "hostsim/dxf.h"
#include "hostsim/text.h"

namespace hostsim {

namespace {

// Brings a second DXF file into an open drawing as one named block. The file is loaded into a
// Drawing of its own, its INSERTs are followed to find the blocks the target lacks, and the
// layers, applications, blocks and model space are then copied across as tags. Handles are
// stripped from each copied tag list, because they were numbered in the source and could repeat
// ones the target already uses; saving numbers entities that have none. The symbol's block takes
// its base point from the source header.
TagList without_handle(TagList tags) {
    tags.erase(std::remove_if(tags.begin(), tags.end(), [](const Tag& tag) { return tag.code == group::handle; }),
               tags.end());
    return tags;
}

// The insertion base of a drawing: its $INSBASE, or the origin.
std::array<double, 3> base_of(const Drawing& drawing) {
    std::array<double, 3> base{0, 0, 0};
    const FileParts* parts = drawing.file_parts().get();
    // A drawing without kept file parts has no header to search, so the origin stands.
    if (parts == nullptr) return base;
    for (const RawTags& variable : parts->header) {
        if (variable.empty() || trim(variable.front().value) != "$INSBASE") continue;
        for (const RawTag& tag : variable) {
            const int axis = tag.code == group::first_point                            ? 0
                             : tag.code == group::first_point + group::point_y_offset ? 1
                             : tag.code == group::first_point + group::point_z_offset ? 2
                                                                                      : -1;
            if (axis < 0) continue;
            const std::string_view text = trim(tag.value);
            double value = 0;
            // The text is trimmed first because from_chars does not skip leading spaces. A
            // coordinate that fails to parse leaves its axis at 0 and the other axes unaffected.
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            if (result.ec == std::errc()) base[static_cast<std::size_t>(axis)] = value;
        }
    }
    return base;
}

}  // namespace

// Returns false with error set when the name is taken, the file does not load or a needed block is
// unusable; these checks all come before the first change to drawing.
bool load_symbol(Drawing& drawing, const std::string& path, const std::string& name, std::string& error) {
    if (drawing.find_block(name) != nullptr) {
        error = "block " + name + " is defined already";
        return false;
    }
    const std::unique_ptr<Drawing> source = load_dxf(path, error);
    if (!source) return false;

    // The blocks the symbol needs that the drawing lacks, innermost first,
    // all checked before anything is defined.
    std::vector<std::int32_t> needed;
    std::set<std::string> seen;
    const std::string own = upper(name);
    // Depth first: a block is pushed after the blocks it inserts. If model space inserts A and A
    // inserts B, needed becomes B, A.
    std::function<bool(const std::vector<EntityId>&)> need_blocks = [&](const std::vector<EntityId>& members) {
        for (EntityId id : members) {
            if (source->type_of(id) != "INSERT") continue;
            const auto inserted = source->text_of(id, group::name);
            if (!inserted) continue;
            const std::string key = upper(*inserted);
            // The symbol is about to take this name, so such an INSERT would end up referring to
            // the symbol's own block.
            if (key == own) {
                error = path + " inserts a block named " + name + " like the symbol itself";
                return false;
            }
            // A block the drawing already has wins over the source's. Marking the name as seen
            // before descending also ends the recursion when blocks insert each other.
            if (drawing.find_block(*inserted) != nullptr || !seen.insert(key).second) continue;
            const std::int32_t index = source->block_index(*inserted);
            if (index < 0) {
                error = path + " inserts block " + std::string(*inserted) + ", which it does not define";
                return false;
            }
            if (!need_blocks(source->block(index).entities)) return false;
            needed.push_back(index);
        }
        return true;
    };
    std::vector<EntityId> model(source->model().begin(), source->model().end());
    if (!need_blocks(model)) return false;

    for (const std::string& layer : source->layers()) drawing.add_layer(layer);
    for (const std::string& app : source->applications()) drawing.add_application(app);
    for (std::int32_t index : needed) {
        const Block& block = source->block(index);
        const std::int32_t copy =
            drawing.add_block(block.name, without_handle(block.header), without_handle(block.end));
        for (EntityId id : block.entities) drawing.append(copy, without_handle(source->tags(id)));
    }
    bool has_attributes = false;
    for (EntityId id : model) {
        if (source->type_of(id) != "ATTDEF") continue;
        const TagList tags = source->tags(id);
        const Tag* flags = find_tag(tags, group::flags);
        // An ATTDEF without a flags tag counts as not constant.
        if (flags == nullptr || (flags->integer & ::host::attribute_flag::constant) == 0) has_attributes = true;
    }
    const std::array<double, 3> base = base_of(*source);
    const std::int32_t index = drawing.add_block(
        name,
        {Tag::of_text(group::entity_type, "BLOCK"), Tag::of_text(group::layer, "0"), Tag::of_text(group::name, name),
         Tag::of_int(group::flags, has_attributes ? ::host::block_flag::has_attributes : 0), Tag::of_point(group::first_point, base[0], base[1], base[2])},
        {Tag::of_text(group::entity_type, "ENDBLK"), Tag::of_text(group::layer, "0")});
    for (EntityId id : model) drawing.append(index, without_handle(source->tags(id)));
    return true;
}

}  // namespace hostsim
