// Symbol drawings: a DXF drawing defined as a block of another, with the
// blocks, layers and applications it needs.
#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <system_error>
#include <unordered_map>

#include "hostsim/dxf/checks.h"
#include "hostsim/dxf/dxf.h"
#include "hostsim/dxf/lex.h"
#include "hostsim/system/text.h"

namespace hostsim {

namespace {

// Symbols bring handles of their own drawing: each entity is given a new
// one, pointers to what comes with it are rewritten to the new handles, and
// pointers to what does not come (the owners, which a save gives anew, the
// reactors and extension dictionaries, the drawing's objects) are left out.
class Renumbering {
public:
    explicit Renumbering(Drawing& drawing) : drawing_(drawing) {}

    // A new handle for the entity of tags, when it has one.
    void give(const TagList& tags) {
        const Tag* handle = find_tag(tags, group::handle);
        std::uint64_t old = 0;
        if (handle != nullptr && dxf::hex_value(trim(handle->text), old)) handles_.emplace(old, drawing_.take_handle());
    }

    // tags fit for the drawing. Pointers to what does not come become 0
    // after the first marker, where the type's data counts them (a HATCH's
    // boundary objects), and are left out before it.
    TagList entity(const TagList& tags) const {
        TagList fit;
        fit.reserve(tags.size());
        bool in_data = false;  // after the -3 marker
        bool in_group = false;
        bool marked = false;
        for (const Tag& tag : tags) {
            if (tag.code == group::xdata) in_data = true;
            if (in_data) {
                fit.push_back(tag);
                if (tag.code == xdata_handle) rewrite(fit.back(), false);
                continue;
            }
            if (tag.code == group::control_string) {
                in_group = opens_group(tag.text);
                continue;
            }
            if (in_group) continue;
            if (tag.code == group::subclass) marked = true;
            if (tag.code == group::handle) {
                std::uint64_t old = 0;
                const auto found = dxf::hex_value(trim(tag.text), old) ? handles_.find(old) : handles_.end();
                if (found != handles_.end()) fit.push_back(Tag::of_text(group::handle, dxf::hex(found->second)));
                continue;
            }
            if (tag.code == group::owner && !marked) continue;
            fit.push_back(tag);
            if (is_pointer(tag.code) && !rewrite(fit.back(), marked)) fit.pop_back();
        }
        return fit;
    }

    // A table entry's raw tags fit for the drawing, without its handle and
    // pointers: the save gives it a handle and its table's owner.
    static RawTags entry(const RawTags& tags) {
        RawTags fit;
        bool in_group = false;
        for (const RawTag& tag : tags) {
            if (tag.code == group::control_string) {
                in_group = opens_group(tag.value);
                continue;
            }
            if (in_group || tag.code == group::handle || tag.code == group::dimstyle_handle || is_pointer(tag.code)) {
                continue;
            }
            fit.push_back(tag);
        }
        return fit;
    }

private:
    static constexpr int xdata_handle = 1005;

    // Codes of handles that point at another object.
    static bool is_pointer(int code) {
        return (code >= 320 && code <= 369) || (code >= 390 && code <= 399) || (code >= 480 && code <= 481);
    }

    // The pointer tag rewritten to the new handle of what it points at;
    // when that does not come, 0 if keep_place, else false.
    bool rewrite(Tag& tag, bool keep_place) const {
        std::uint64_t old = 0;
        if (!dxf::hex_value(trim(tag.text), old)) return keep_place;
        const auto found = handles_.find(old);
        if (found != handles_.end()) {
            tag.text = dxf::hex(found->second);
            return true;
        }
        if (old == 0 || tag.code == xdata_handle) return true;
        tag.text = "0";
        return keep_place;
    }

    Drawing& drawing_;
    std::unordered_map<std::uint64_t, std::uint64_t> handles_;
};

// The names of table entries an entity uses: its layer, linetype and text
// style, in upper case.
struct Used {
    std::set<std::string> layers, linetypes, styles;
    void note(const TagList& tags) {
        if (const Tag* layer = find_tag(tags, group::layer)) layers.insert(upper(trim(layer->text)));
        if (const Tag* linetype = find_tag(tags, group::linetype_name)) linetypes.insert(upper(trim(linetype->text)));
        if (const Tag* style = find_tag(tags, group::text_style)) styles.insert(upper(trim(style->text)));
    }
};

// The value of the 2 tag of raw entry tags, or empty.
std::string_view entry_name(const RawTags& tags) {
    for (const RawTag& tag : tags) {
        if (tag.code == group::name) return trim(tag.value);
    }
    return {};
}

const FileParts::Table* table_of(const FileParts* parts, std::string_view name) {
    if (parts == nullptr) return nullptr;
    for (const FileParts::Table& table : parts->tables) {
        if (same_upper(table.name, name)) return &table;
    }
    return nullptr;
}

// The entries of the source's table that names (upper case) holds and the
// drawing lacks, brought into the drawing. The linetypes of the layers
// brought are noted in linetypes.
void bring_entries(Drawing& drawing, const Drawing& source, const char* table, const std::set<std::string>& names,
                   std::set<std::string>* linetypes) {
    const FileParts::Table* from = table_of(source.file_parts().get(), table);
    if (from == nullptr || names.empty()) return;
    std::set<std::string> have;
    if (const FileParts::Table* own = table_of(drawing.file_parts().get(), table)) {
        for (const RawTags& entry : own->entries) have.insert(upper(entry_name(entry)));
    }
    for (const Drawing::BroughtEntry& brought : drawing.brought_entries()) {
        if (same_upper(brought.table, table)) have.insert(upper(entry_name(brought.tags)));
    }
    if (same_upper(table, "LAYER")) {
        for (const std::string& layer : drawing.layers()) have.insert(upper(layer));
    }
    for (const RawTags& entry : from->entries) {
        const std::string key = upper(entry_name(entry));
        if (names.count(key) == 0 || !have.insert(key).second) continue;
        drawing.bring_entry(table, Renumbering::entry(entry));
        if (linetypes == nullptr) continue;
        for (const RawTag& tag : entry) {
            if (tag.code == group::linetype_name) linetypes->insert(upper(trim(tag.value)));
        }
    }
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
    const std::unique_ptr<Drawing> source = load_dxf(path, error, true);
    if (!source) return false;

    // The blocks the symbol needs that the drawing lacks, innermost first,
    // all checked before anything is defined. The walk keeps its own stack,
    // for blocks nested many thousands deep; the source inserts no block
    // within itself, which its load refused.
    std::vector<std::int32_t> needed;
    std::set<std::string> seen;
    const std::string own = upper(name);
    std::vector<char> cleared(drawing.block_count(), 0);  // drawing blocks known not to lead to own
    // Model space's entities: those of paper space (67 1), which a later
    // file keeps among them, are no part of the symbol.
    std::vector<EntityId> model;
    for (EntityId id : source->model()) {
        const TagList tags = source->tags(id);
        const Tag* space = find_tag(tags, group::paper_space);
        if (space == nullptr || space->integer != 1) model.push_back(id);
    }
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

    // What it brings: new handles for all of it first, then each entity
    // with its pointers rewritten; the layers, linetypes and text styles
    // it uses with their entries.
    Renumbering renumbering(drawing);
    Used used;
    for (std::int32_t index : needed) {
        for (EntityId id : source->block(index).entities) renumbering.give(source->tags(id));
    }
    for (EntityId id : model) renumbering.give(source->tags(id));
    if (source->holds_later_entities()) drawing.note_later_entities();

    std::set<std::string> layers;
    for (const std::string& layer : source->layers()) layers.insert(upper(layer));
    bring_entries(drawing, *source, "LAYER", layers, &used.linetypes);
    for (const std::string& layer : source->layers()) drawing.add_layer(layer);
    for (const std::string& app : source->applications()) drawing.add_application(app);
    for (std::int32_t index : needed) {
        const Block& block = source->block(index);
        const std::int32_t copy = drawing.add_block(block.name, renumbering.entity(block.header),
                                                    renumbering.entity(block.end));
        for (EntityId id : block.entities) {
            const TagList tags = source->tags(id);
            used.note(tags);
            drawing.append(copy, renumbering.entity(tags));
        }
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
    for (EntityId id : model) {
        const TagList tags = source->tags(id);
        used.note(tags);
        drawing.append(index, renumbering.entity(tags));
    }
    for (const char* standard : {"BYLAYER", "BYBLOCK", "CONTINUOUS"}) used.linetypes.erase(standard);
    bring_entries(drawing, *source, "LTYPE", used.linetypes, nullptr);
    bring_entries(drawing, *source, "STYLE", used.styles, nullptr);
    // What the reader mended in the symbol drawing, for the host to say.
    error.clear();
    for (const std::string& note : source->file_parts()->notes) error += (error.empty() ? "" : "\n") + note;
    return true;
}

}  // namespace hostsim
