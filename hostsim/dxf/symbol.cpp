// Symbol drawings: a DXF drawing defined as a block of another, with the
// blocks, layers and applications it needs.
#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <system_error>

#include "hostsim/dxf/dxf.h"
#include "hostsim/system/text.h"

namespace hostsim {

namespace {

TagList without_handle(TagList tags) {
    tags.erase(std::remove_if(tags.begin(), tags.end(), [](const Tag& tag) { return tag.code == group::handle; }),
               tags.end());
    return tags;
}

// The insertion base of a drawing: its $INSBASE, or the origin.
std::array<double, 3> base_of(const Drawing& drawing) {
    std::array<double, 3> base{0, 0, 0};
    const FileParts* parts = drawing.file_parts().get();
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
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            if (result.ec == std::errc()) base[static_cast<std::size_t>(axis)] = value;
        }
    }
    return base;
}

// True when block index of drawing, or a block its inserts reach, inserts
// a block named own (upper case). cleared marks the blocks walked, which
// lead to own only when the answer is true; the walk keeps its own stack.
bool leads_to(const Drawing& drawing, std::int32_t index, const std::string& own, std::vector<char>& cleared) {
    std::vector<std::int32_t> waiting{index};
    while (!waiting.empty()) {
        const std::int32_t block = waiting.back();
        waiting.pop_back();
        if (cleared[static_cast<std::size_t>(block)] != 0) continue;
        cleared[static_cast<std::size_t>(block)] = 1;
        for (EntityId id : drawing.block(block).entities) {
            if (drawing.type_of(id) != "INSERT") continue;
            const auto inserted = drawing.text_of(id, group::name);
            if (!inserted) continue;
            if (upper(*inserted) == own) return true;
            const std::int32_t inner = drawing.block_index(*inserted);
            if (inner >= 0) waiting.push_back(inner);
        }
    }
    return false;
}

}  // namespace

bool load_symbol(Drawing& drawing, const std::string& path, const std::string& name, std::string& error) {
    if (drawing.find_block(name) != nullptr) {
        error = "block " + name + " is defined already";
        return false;
    }
    const std::unique_ptr<Drawing> source = load_dxf(path, error);
    if (!source) return false;

    // The blocks the symbol needs that the drawing lacks, innermost first,
    // all checked before anything is defined. The walk keeps its own stack,
    // for blocks nested many thousands deep; the source inserts no block
    // within itself, which its load refused.
    std::vector<std::int32_t> needed;
    std::set<std::string> seen;
    const std::string own = upper(name);
    std::vector<char> cleared(drawing.block_count(), 0);  // drawing blocks known not to lead to own
    const std::vector<EntityId> model(source->model().begin(), source->model().end());
    struct Step {
        const std::vector<EntityId>* members;
        std::size_t next;
        std::int32_t index;  // in the source; -1 for its model space
    };
    std::vector<Step> walk{{&model, 0, -1}};
    while (!walk.empty()) {
        Step& step = walk.back();
        if (step.next == step.members->size()) {
            if (step.index >= 0) needed.push_back(step.index);
            walk.pop_back();
            continue;
        }
        const EntityId id = (*step.members)[step.next++];
        if (source->type_of(id) != "INSERT") continue;
        const auto inserted = source->text_of(id, group::name);
        if (!inserted) continue;
        const std::string key = upper(*inserted);
        if (key == own) {
            error = path + " inserts a block named " + name + " like the symbol itself";
            return false;
        }
        if (!seen.insert(key).second) continue;
        const std::int32_t kept = drawing.block_index(*inserted);
        if (kept >= 0) {
            // The drawing's own block is used; it must not lead back to
            // the symbol, whose name its inserts may already hold.
            if (leads_to(drawing, kept, own, cleared)) {
                error = path + " inserts block " + drawing.block(kept).name + ", whose inserts in this drawing lead to " +
                        name + ": a block may not insert itself";
                return false;
            }
            continue;
        }
        const std::int32_t index = source->block_index(*inserted);
        if (index < 0) {
            error = path + " inserts block " + std::string(*inserted) + ", which it does not define";
            return false;
        }
        walk.push_back({&source->block(index).entities, 0, index});
    }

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
        if (flags == nullptr || (flags->integer & ::host::attribute_flag::constant) == 0) has_attributes = true;
    }
    const std::array<double, 3> base = base_of(*source);
    const std::int32_t index = drawing.add_block(
        name,
        {Tag::of_text(group::entity_type, "BLOCK"), Tag::of_text(group::layer, "0"), Tag::of_text(group::name, name),
         Tag::of_int(group::flags, has_attributes ? ::host::block_flag::has_attributes : 0), Tag::of_point(group::first_point, base[0], base[1], base[2])},
        {Tag::of_text(group::entity_type, "ENDBLK"), Tag::of_text(group::layer, "0")});
    for (EntityId id : model) drawing.append(index, without_handle(source->tags(id)));
    // What the reader mended in the symbol drawing, for the host to say.
    error.clear();
    for (const std::string& note : source->file_parts()->notes) error += (error.empty() ? "" : "\n") + note;
    return true;
}

}  // namespace hostsim
