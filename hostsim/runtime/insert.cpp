// The host's commands as sds_command and the command line run them; INSERT
// is the one the module needs: block name, insertion point, scale, rotation
// and one answer per attribute, then the insert, its ATTRIBs and SEQEND.
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "hostsim/drawing/geometry.h"
#include "hostsim/drawing/packed.h"
#include "hostsim/runtime/prompter.h"
#include "hostsim/runtime/session.h"
#include "hostsim/system/format.h"
#include "hostsim/system/text.h"
#include "platform/drive_c.h"

namespace hostsim {

namespace {

namespace attribute_flag = ::host::attribute_flag;

// What one ATTDEF says, read once.
struct Definition {
    std::int64_t bits = 0;     // its 70 flags
    std::string fallback;      // default value
    std::string prompt;        // the whole prompt, default included
    std::string tag;
    std::string layer = "0";
    double where[3] = {0, 0, 0};
    double height = 0.2;
    double rotation = 0;
};

// What the builder learnt of one kind of entity that the inserts of a block
// place (the insert, its ATTRIB of one definition, its SEQEND): the shape
// the first of them was stored in, and which of the values that change
// from insert to insert (the points, scales, rotations, heights and the
// attribute's text) the shape holds open. The tags every insert of the
// block shares are fixed in the shape; a value of +0 or +1 may be fixed in
// it too, so what was learnt holds for entities whose values are of the
// same classes (+0, +1, any other) as those of the first.
struct Learnt {
    std::uint32_t shape = 0;    // 0: not learnt, or none to build in
    std::uint32_t classes = 0;  // of the values it was learnt from (value_classes)
    std::uint32_t open = 0;     // a bit per changing value, in order: open in the shape
};

// What one block's ATTDEFs say, read once for a run of inserts of it.
// Kept for as long as the drawing and the block's list of ATTDEFs are
// those it was read from and no block entity has changed since.
struct BlockDefinitions {
    std::uint32_t drawing = 0;
    std::uint64_t revision = 0;
    std::vector<EntityId> attdefs;
    std::vector<Definition> definitions;
    bool has_attributes = false;
    // The block's base point (its header's 10), which the attributes are
    // placed from. A block's header changes only while a drawing file is
    // read, before anything is inserted.
    double base_at[3] = {0, 0, 0};
    // The tags that every insert of the block packs the same, packed once:
    // the insert's before its insertion point; each attribute's before its
    // insertion point and after its value, by definition; the SEQEND.
    packed::Buffer insert_head;
    std::vector<packed::Buffer> attribute_heads;
    std::vector<packed::Buffer> attribute_tails;
    packed::Buffer seqend;
    // How the entities above are built straight in their shapes; learnt
    // from the first insert, which is packed as a reader packs. Mutable:
    // what is learnt does not change what the definitions say.
    mutable Learnt insert_shape;
    mutable std::vector<Learnt> attribute_shapes;
    mutable Learnt seqend_shape;
};

// Where an attribute of an insert goes, how high and how turned, and the
// classes of those values (value_classes).
struct Spot {
    double at[3];
    double height;
    double turn;
    std::uint32_t classes;
};

}  // namespace

// A block name looked up lately, as given, the block it found and, once
// read for a module's insert of it, the definitions of its ATTDEFs, which
// stay those of the block while the drawing has the same blocks.
struct FoundBlock {
    std::string name;
    std::int32_t index = -1;
    const BlockDefinitions* definitions = nullptr;
};

// The definitions read so far, by block index, and the storage of the
// insert being placed, kept from one to the next.
struct InsertCache {
    // The module inserts a few blocks in turn (a point node, its marker, a
    // symbol or two): those names are found again with no hash.
    // They are good while the drawing has the same blocks (no block added,
    // none taken back, which changes the revision): the drawing's id, its
    // count of blocks and their revision when they were found.
    std::array<FoundBlock, 8> found;
    std::size_t found_count = 0;  // of found, the slots filled
    std::size_t next_found = 0;   // the slot to fill next
    std::size_t found_after = 0;  // the slot after the one found last
    std::uint32_t found_drawing = 0;
    std::size_t found_blocks = 0;
    std::uint64_t found_revision = 0;
    std::vector<std::shared_ptr<const BlockDefinitions>> blocks;
    // The attribute values of the insert being placed, by definition: views
    // of the module's answers or of the definitions' defaults, which stay
    // put while the command runs, or of texts, which hold what the user
    // typed.
    std::vector<std::string_view> values;
    std::vector<std::string> texts;
    std::vector<Spot> spots;
    packed::Buffer packed;  // the entity being placed, as a reader packs it
    packed::Bytes open;     // or its open values, built in its shape
    std::vector<Drawing::Written> written;  // the insert's entities built in their shapes
};

InsertCache& Session::insert_cache() {
    if (!insert_cache_) insert_cache_ = std::make_shared<InsertCache>();
    return *insert_cache_;
}

bool Session::symbol_file_failed(const std::string& file) {
    const auto failed = failed_symbol_index_.find(file);
    if (failed == failed_symbol_index_.end()) return false;
    ++failed_symbols_[failed->second].inserts;
    return true;
}

bool Session::define_from_symbol_file(const std::string& file, const std::string& block, std::string& error) {
    if (symbol_loader_ && symbol_loader_(*drawing_, file, block, error)) return true;
    if (!symbol_loader_) error = "no such block, and this host cannot read drawing files";
    if (invoking_) {
        std::error_code ignored;
        const bool there = symbol_loader_ && std::filesystem::is_regular_file(file, ignored);
        failed_symbol_index_.emplace(file, failed_symbols_.size());
        failed_symbols_.push_back(FailedSymbol{file, block, 1, there ? "refused" : "not found"});
    }
    return false;
}

namespace {

// What the ATTDEFs of the block block_index say, read again when they
// changed since they were read: good until the next call.
const BlockDefinitions& definitions_for(Session& session, std::int32_t block_index) {
    const Drawing& drawing = session.drawing();
    const Block& block = drawing.block(block_index);
    auto& blocks = session.insert_cache().blocks;
    const auto slot = static_cast<std::size_t>(block_index);
    if (blocks.size() <= slot) blocks.resize(slot + 1);
    if (const auto& kept = blocks[slot]) {
        if (kept->drawing == drawing.id() && kept->revision == drawing.blocks_revision() &&
            kept->attdefs == block.attdefs) {
            return *kept;
        }
    }
    auto made = std::make_shared<BlockDefinitions>();
    BlockDefinitions& cache = *made;
    for (EntityId id : block.attdefs) {
        const TagList tags = drawing.tags(id);
        Definition& definition = cache.definitions.emplace_back();
        const Tag* flags = find_tag(tags, group::flags);
        definition.bits = flags != nullptr ? flags->integer : 0;
        if ((definition.bits & attribute_flag::constant) == 0) cache.has_attributes = true;
        const Tag* fallback = find_tag(tags, group::text);
        if (fallback != nullptr) definition.fallback = fallback->text;
        const Tag* prompt = find_tag(tags, group::prompt);
        const Tag* tag = find_tag(tags, group::name);
        if (tag != nullptr) definition.tag = tag->text;
        definition.prompt = prompt != nullptr && !prompt->text.empty() ? prompt->text : (tag != nullptr ? tag->text : "Value");
        if (!definition.fallback.empty()) definition.prompt += " <" + definition.fallback + ">";
        definition.prompt += ": ";
        if (const Tag* where = find_tag(tags, group::first_point)) {
            for (int k = 0; k < 3; ++k) definition.where[k] = where->real[k];
        }
        if (const Tag* height = find_tag(tags, group::height)) definition.height = height->real[0];
        if (const Tag* layer = find_tag(tags, group::layer)) definition.layer = layer->text;
        if (const Tag* rotation = find_tag(tags, group::rotation)) definition.rotation = rotation->real[0];
    }
    if (const Tag* base = find_tag(block.header, group::first_point)) {
        for (int k = 0; k < 3; ++k) cache.base_at[k] = base->real[k];
    }
    cache.insert_head.text(group::entity_type, "INSERT");
    cache.insert_head.text(group::layer, "0");
    if (cache.has_attributes) cache.insert_head.integer(group::attributes_follow, kind_of(group::attributes_follow), 1);
    cache.insert_head.text(group::name, block.name);
    cache.attribute_heads.resize(cache.definitions.size());
    cache.attribute_tails.resize(cache.definitions.size());
    for (std::size_t k = 0; k < cache.definitions.size(); ++k) {
        const Definition& definition = cache.definitions[k];
        cache.attribute_heads[k].text(group::entity_type, "ATTRIB");
        cache.attribute_heads[k].text(group::layer, definition.layer);
        cache.attribute_tails[k].text(group::name, definition.tag);
        cache.attribute_tails[k].integer(group::flags, kind_of(group::flags), definition.bits & attribute_flag::invisible);
    }
    cache.attribute_shapes.resize(cache.definitions.size());
    cache.seqend.text(group::entity_type, "SEQEND");
    cache.seqend.text(group::layer, "0");
    cache.drawing = drawing.id();
    cache.revision = drawing.blocks_revision();
    cache.attdefs = block.attdefs;
    blocks[slot] = made;
    return *made;
}

// The same as a held copy, so that the definitions stay whole for an insert
// that asks for its answers even if the cache is renewed meanwhile.
std::shared_ptr<const BlockDefinitions> definitions_of(Session& session, std::int32_t block_index) {
    definitions_for(session, block_index);
    return session.insert_cache().blocks[static_cast<std::size_t>(block_index)];
}

// Whether name, longer than its extension, ends in .dxf in any case.
bool has_dxf_extension(std::string_view name) {
    return name.size() > 4 && same_upper(name.substr(name.size() - 4), ".DXF");
}

// Defines the block base that block_name (as the user or the module gave
// it) stands for, when the drawing lacks it: from the template when it is
// named plainly (no folder, no .dxf), or from the drawing file it names,
// block_name itself when has_dxf. SDS_NORMAL with its index.
int define_block(Session& session, std::string_view block_name, std::string_view base, bool plain, bool has_dxf,
                 std::int32_t& index) {
    Drawing& drawing = session.drawing();
    // A drawing made elsewhere lacks the point node blocks a new one has:
    // named plainly, they come from the template.
    if (plain) {
        if (const auto defined = define_template_block(drawing, base)) {
            session.console().message("Block " + *defined + " defined from the host's template.");
            index = drawing.block_index(base);
            return SDS_NORMAL;
        }
    }
    const std::string named(block_name);
    const std::string file = platform::drive_c_path(has_dxf ? named : named + ".dxf");
    // A file that failed once in this invocation is not read again: a
    // survey of many points lists the same code at each.
    if (session.symbol_file_failed(file)) return SDS_ERROR;
    std::string error;
    const std::string block(base);
    if (!session.define_from_symbol_file(file, block, error)) {
        // A drawing that is there but refused is no block not found.
        std::error_code ignored;
        const bool there = std::filesystem::is_regular_file(file, ignored);
        session.console().message("Block \"" + block + (there ? "\" could not be defined: " : "\" not found: ") + error);
        return SDS_ERROR;
    }
    std::string_view notes = error;
    while (!notes.empty()) {
        const std::size_t end = std::min(notes.find('\n'), notes.size());
        session.console().message(std::string(notes.substr(0, end)));
        notes.remove_prefix(std::min(end + 1, notes.size()));
    }
    index = drawing.block_index(block);
    return SDS_NORMAL;
}

// The block named name (exactly, as given) that INSERT looked up lately,
// when the drawing has the same blocks since; nullptr when it is none of
// them.
inline FoundBlock* found_lately(const Drawing& drawing, InsertCache& cache, std::string_view name) {
    if (cache.found_drawing != drawing.id() || cache.found_blocks != drawing.block_count() ||
        cache.found_revision != drawing.blocks_revision()) {
        cache.found_count = cache.next_found = 0;
        cache.found_drawing = drawing.id();
        cache.found_blocks = drawing.block_count();
        cache.found_revision = drawing.blocks_revision();
        return nullptr;
    }
    // From the one after the block found last: the module inserts its few
    // blocks in turn.
    const std::size_t count = cache.found_count;
    std::size_t k = cache.found_after < count ? cache.found_after : 0;
    for (std::size_t tried = 0; tried < count; ++tried, k = k + 1 == count ? 0 : k + 1) {
        FoundBlock& found = cache.found[k];
        if (found.name.size() == name.size() && (name.empty() || found.name[0] == name[0]) &&
            std::memcmp(found.name.data(), name.data(), name.size()) == 0) {
            cache.found_after = k + 1;
            return &found;
        }
    }
    return nullptr;
}

// The index of the block named name in the session's drawing, -1 when it
// has none: from the names looked up lately when it is one of them.
std::int32_t block_named(Session& session, std::string_view name) {
    const Drawing& drawing = session.drawing();
    InsertCache& cache = session.insert_cache();
    if (const FoundBlock* lately = found_lately(drawing, cache, name)) return lately->index;
    const std::int32_t index = drawing.block_index(name);
    if (index >= 0) {
        FoundBlock& slot = cache.found[cache.next_found];
        cache.next_found = (cache.next_found + 1) % cache.found.size();
        cache.found_count = std::min(cache.found_count + 1, cache.found.size());
        slot.name.assign(name);
        slot.index = index;
        slot.definitions = nullptr;
    }
    return index;
}

// The block to insert: one of the drawing, or one defined from the drawing
// file a name or path ending in .dxf stands for. SDS_NORMAL with its index.
// A block the drawing has is found by its name as given, with no copy of it.
int ask_block(Session& session, Prompter& prompter, std::int32_t& index) {
    std::string_view block_name;  // views the answer, which stays until the next prompt
    const Got got = prompter.ask("Block name: ", [&](const CommandItem& item) {
        if (item.type != SDS_TYPE_STRING || trim(item.text).empty()) return Got::fail;
        block_name = trim(item.text);
        return Got::value;
    });
    if (got != Got::value) return status_of(got);
    const auto cut = block_name.find_last_of("\\/");
    std::string_view base = cut == std::string_view::npos ? block_name : block_name.substr(cut + 1);
    const bool has_dxf = has_dxf_extension(base);
    if (has_dxf) base.remove_suffix(4);
    if (base.empty()) {
        session.console().message("Invalid block name \"" + std::string(block_name) + "\".");
        return SDS_ERROR;
    }
    index = block_named(session, base);
    if (index >= 0) return SDS_NORMAL;
    return define_block(session, block_name, base, cut == std::string_view::npos && !has_dxf, has_dxf, index);
}

// Where and how an insert is placed.
struct Placement {
    double at[3] = {0, 0, 0};     // insertion point
    double scale[3] = {1, 1, 1};  // per axis
    double rotation = 0;          // degrees
};

// A real answer: a number, or Enter for the default. Inlined: an insert
// asks for five, each a test or two when the module gives it.
[[gnu::always_inline]] inline Got real_answer(const CommandItem& item, double& value, bool allow_zero) {
    if (item.type == SDS_TYPE_REAL || item.type == SDS_TYPE_SHORT || item.type == SDS_TYPE_LONG) {
        value = item.value[0];
    } else if (item.type != SDS_TYPE_STRING) {
        return Got::fail;
    } else if (trim(item.text).empty()) {
        return Got::empty;
    } else if (!parse_real(std::string(trim(item.text)), value)) {
        return Got::fail;
    }
    if (!std::isfinite(value) || (!allow_zero && value == 0)) return Got::fail;
    return Got::value;
}

// The insertion point, the scale (one for all axes, or XYZ and one each)
// and the rotation.
int ask_placement(Prompter& prompter, Placement& placement) {
    Got got = prompter.ask("Insertion point: ",
                           [&](const CommandItem& item) { return point_answer(item, placement.at); });
    if (got != Got::value) return status_of(got);

    double* scale = placement.scale;
    bool per_axis = false;
    got = prompter.ask("Scale factor or [XYZ] <1>: ", [&](const CommandItem& item) {
        if (item.type == SDS_TYPE_STRING && same_upper(trim(item.text), "XYZ")) {
            per_axis = true;
            return Got::value;
        }
        double value = 1;
        const Got answer = real_answer(item, value, false);
        if (answer == Got::value) scale[0] = scale[1] = scale[2] = value;
        return answer;
    });
    if (got == Got::cancel || got == Got::fail) return status_of(got);
    if (per_axis) {
        // Enter takes 1 for X, and X's scale for Y and Z.
        static const char* const prompts[] = {"X scale factor <1>: ", "Y scale factor <use X scale factor>: ",
                                              "Z scale factor <use X scale factor>: "};
        for (int axis = 0; axis < 3; ++axis) {
            got = prompter.ask(prompts[axis],
                               [&](const CommandItem& item) { return real_answer(item, scale[axis], false); });
            if (got == Got::cancel || got == Got::fail) return status_of(got);
            if (got == Got::empty) scale[axis] = axis == 0 ? 1 : scale[0];
        }
    }
    got = prompter.ask("Rotation angle <0>: ",
                       [&](const CommandItem& item) { return real_answer(item, placement.rotation, true); });
    if (got == Got::cancel || got == Got::fail) return status_of(got);
    if (got == Got::empty) placement.rotation = 0;
    return SDS_NORMAL;
}

// One value per attribute definition, in definition order: the default of
// a constant or preset one, the answer for the others. Without ask_user
// (ATTREQ 0, or an insert of the module's) an attribute the command's list
// does not answer takes its default with no prompt, so that the lines after
// an insert in a script are not read as its attributes; defaulted says
// whether one did. An answer is copied into texts, as the user's lasts only
// until the next prompt; values view them or the defaults.
int ask_values(Prompter& prompter, const std::vector<Definition>& definitions, bool ask_user,
               std::vector<std::string>& texts, std::vector<std::string_view>& values, bool& defaulted) {
    texts.resize(definitions.size());
    values.resize(definitions.size());
    defaulted = false;
    for (std::size_t k = 0; k < definitions.size(); ++k) {
        const Definition& definition = definitions[k];
        values[k] = definition.fallback;
        if ((definition.bits & (attribute_flag::constant | attribute_flag::preset)) != 0) continue;
        if (!ask_user && !prompter.has_listed_answer()) {
            defaulted = true;
            continue;
        }
        const Got got = prompter.ask(definition.prompt, [&](const CommandItem& item) {
            if (item.type != SDS_TYPE_STRING) {
                texts[k] = item_text(item);
                values[k] = texts[k];
            } else if (!item.text.empty()) {
                texts[k].assign(item.text);
                values[k] = texts[k];
            }
            return Got::value;
        });
        if (got != Got::value) return status_of(got);
    }
    return SDS_NORMAL;
}

// An insert with all its answers in, whichever way they were read.
struct Insert {
    std::int32_t block = -1;
    Placement placement;
    const BlockDefinitions* definitions = nullptr;
    // Held when the user was asked, so that the definitions stay whole
    // while this insert uses them.
    std::shared_ptr<const BlockDefinitions> held;
    bool defaulted = false;  // an attribute the module gave no answer for took its default
};

// The block, placement and attribute values of an insert as the prompts
// ask them, each answered by the list first and then by the user.
int ask_insert(Session& session, Answers& answers, bool from_module, Insert& insert, InsertCache& cache) {
    Prompter prompter(session, answers, !from_module || session.echo_commands());
    int status = ask_block(session, prompter, insert.block);
    if (status != SDS_NORMAL) return status;
    status = ask_placement(prompter, insert.placement);
    if (status != SDS_NORMAL) return status;
    insert.held = definitions_of(session, insert.block);
    insert.definitions = insert.held.get();
    // The module's inserts never wait for an answer it did not give: a
    // person who did not type the command would be asked, and in a script
    // the lines after it would be taken for answers.
    return ask_values(prompter, insert.held->definitions, !from_module && session.ask_attributes(), cache.texts,
                      cache.values, insert.defaulted);
}

// An answer of a module's list to a real prompt, taken as it stands when it
// can be: 1 for a number (finite, and not 0 unless allow_zero), 0 for Enter,
// the default; -1 for anything else, a text to read or an answer to refuse,
// which the prompted way does and tells.
[[gnu::always_inline]] inline int listed_real(const CommandItem& item, double& value, bool allow_zero) {
    if (item.type == SDS_TYPE_REAL || item.type == SDS_TYPE_SHORT || item.type == SDS_TYPE_LONG) {
        const double given = item.value[0];
        if (!std::isfinite(given) || (!allow_zero && given == 0)) return -1;
        value = given;
        return 1;
    }
    return item.type == SDS_TYPE_STRING && (item.text.empty() || trim(item.text).empty()) ? 0 : -1;
}

// Whether text is "xyz" in any case.
inline bool is_xyz(std::string_view text) {
    return text.size() == 3 && (text[0] | 0x20) == 'x' && (text[1] | 0x20) == 'y' && (text[2] | 0x20) == 'z';
}

// The answers of a module's INSERT read straight from its list, with no
// prompt, when the list answers each prompt before the attributes' in a
// form taken as it stands (the name of a block the drawing has, a point,
// numbers or Enter, "xyz") and nothing is echoed: what a module's import
// gives at every point. True with the answers taken; false with none
// taken when any of them needs more (a block to define, a text to read as
// a number, an answer to refuse, one the user must give), which the
// prompted way then does, and tells, from the first answer on. What both
// ways read from the same answers is the same.
bool listed_insert(Session& session, Answers& answers, Insert& insert, InsertCache& cache) {
    const CommandItem* const items = answers.rest();
    const std::size_t count = answers.left();
    // The block name, the insertion point, the scale (or "xyz" and three)
    // and the rotation.
    if (count < 4 || items[0].type != SDS_TYPE_STRING) return false;
    // A name looked up lately, as the module gives it, names no folder.
    std::string_view name = trim(items[0].text);
    FoundBlock* const found = found_lately(session.drawing(), cache, name);
    std::int32_t block = found != nullptr ? found->index : -1;
    if (found == nullptr) {
        std::size_t cut = name.size();
        while (cut > 0 && name[cut - 1] != '\\' && name[cut - 1] != '/') --cut;
        name.remove_prefix(cut);
        if (name.empty() || has_dxf_extension(name)) return false;
        block = block_named(session, name);
        if (block < 0) return false;
    }

    Placement& placement = insert.placement;
    const CommandItem& point = items[1];
    if (point.type != SDS_TYPE_POINT3D && point.type != SDS_TYPE_POINT2D) return false;
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(point.value[k])) return false;
        placement.at[k] = point.value[k];
    }
    std::size_t next = 2;
    double* scale = placement.scale;
    const CommandItem& factor = items[next++];
    if (factor.type == SDS_TYPE_STRING && is_xyz(trim(factor.text))) {
        if (count < next + 4) return false;
        for (int axis = 0; axis < 3; ++axis) {
            const int got = listed_real(items[next++], scale[axis], false);
            if (got < 0) return false;
            if (got == 0) scale[axis] = axis == 0 ? 1 : scale[0];
        }
    } else {
        double value = 1;
        const int got = listed_real(factor, value, false);
        if (got < 0) return false;
        scale[0] = scale[1] = scale[2] = value;
    }
    if (listed_real(items[next++], placement.rotation, true) < 0) return false;

    // The attributes' answers, as ask_values takes them; one that is no
    // text goes the prompted way, which writes it as a text.
    // Nothing renews the definitions before this insert is placed: no
    // prompt, no drawing read.
    if (found != nullptr && found->definitions == nullptr) found->definitions = &definitions_for(session, block);
    const BlockDefinitions& read = found != nullptr ? *found->definitions : definitions_for(session, block);
    const std::vector<Definition>& definitions = read.definitions;
    std::vector<std::string_view>& values = cache.values;
    const std::size_t attributes = definitions.size();
    if (values.size() != attributes) values.resize(attributes);
    bool defaulted = false;
    for (std::size_t k = 0; k < attributes; ++k) {
        const Definition& definition = definitions[k];
        values[k] = definition.fallback;
        if ((definition.bits & (attribute_flag::constant | attribute_flag::preset)) != 0) continue;
        if (next == count) {
            defaulted = true;
            continue;
        }
        const CommandItem& item = items[next++];
        if (item.type != SDS_TYPE_STRING) return false;
        if (!item.text.empty()) values[k] = item.text;
    }
    answers.skip(next);
    insert.block = block;
    insert.definitions = &read;
    insert.defaulted = defaulted;
    return true;
}

// The class of a real as a shape sees it: 0 for +0, 1 for +1, 2 for any
// other value (-0 among them).
std::uint32_t real_class(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return static_cast<std::uint32_t>(bits != 0) << static_cast<std::uint32_t>(bits != 0x3FF0000000000000u);
}

// The classes of count reals, two bits each, the first highest.
std::uint32_t value_classes(const double* values, int count) {
    std::uint32_t classes = 0;
    for (int k = 0; k < count; ++k) classes = classes << 2 | real_class(values[k]);
    return classes;
}

// Learns, from the entity id just packed from its tags, how the next ones
// of its kind are built: the tags at the slots in changing_slots hold the
// changing values, every other tag must be fixed in the shape. Nothing is
// learnt (and the next are packed as this one was) when the entity is kept
// without a shape, its shape holds a shared tag open (a name too long for a
// shape) or fixes a changing value that has no class (a text, bit k of
// texts for the k-th changing value).
void learn(const Drawing& drawing, EntityId id, std::uint32_t classes, const std::size_t* changing_slots,
           std::size_t changing, std::uint32_t texts, std::size_t tag_count, Learnt& learnt) {
    learnt = Learnt{};
    const std::uint32_t shape = drawing.shape_of(id);
    if (shape == 0) return;
    const std::vector<std::uint8_t> kinds = drawing.shape_slots(shape);
    if (kinds.size() != tag_count) return;
    std::uint32_t open = 0;
    std::size_t next = 0;
    for (std::size_t slot = 0; slot < kinds.size(); ++slot) {
        const bool is_changing = next < changing && changing_slots[next] == slot;
        if (!is_changing) {
            if (kinds[slot] != 0) return;
            continue;
        }
        if (kinds[slot] > 1) return;  // only what a file wrote of a point: never an insert's
        if (kinds[slot] == 1) open |= 1u << next;
        ++next;
    }
    if ((texts & ~open) != 0) return;
    learnt = Learnt{shape, classes, open};
}

// The most bytes the open values of an entity take: no value takes more
// than a point but a text, its bytes and its length.
constexpr std::size_t most_open(std::size_t count, std::size_t text_size) {
    return 24 * count + packed::longest_varint + text_size;
}

// Whether what was learnt holds for an entity whose values are of classes.
bool holds(const Learnt& learnt, std::uint32_t classes) { return learnt.shape != 0 && learnt.classes == classes; }

// Writes at out those of an insert's changing values that open says its
// shape holds open: its point, its three scales and its rotation, bits 0 to
// 4. Returns the end of what it wrote.
unsigned char* write_insert(std::uint32_t open, const Placement& placement, unsigned char* out) {
    if ((open & 1u) != 0) {
        for (int axis = 0; axis < 3; ++axis) out = packed::put<double>(out, placement.at[axis]);
    }
    for (int axis = 0; axis < 3; ++axis) {
        if ((open & 2u << axis) != 0) out = packed::put<double>(out, placement.scale[axis]);
    }
    if ((open & 16u) != 0) out = packed::put<double>(out, placement.rotation);
    return out;
}

// The same of an attribute at spot with text: its point, height, text and
// turn, bits 0 to 3.
unsigned char* write_attribute(std::uint32_t open, const Spot& spot, std::string_view text, unsigned char* out) {
    if ((open & 1u) != 0) {
        for (int axis = 0; axis < 3; ++axis) out = packed::put<double>(out, spot.at[axis]);
    }
    if ((open & 2u) != 0) out = packed::put<double>(out, spot.height);
    if ((open & 4u) != 0) {
        out = packed::put_varint(out, text.size());
        if (!text.empty()) std::memcpy(out, text.data(), text.size());
        out += text.size();
    }
    if ((open & 8u) != 0) out = packed::put<double>(out, spot.turn);
    return out;
}

// Room for the open values of entities, most bytes: on the stack when they
// fit, as they nearly always do (a text longer than a few dozen bytes is
// rare), or else in bytes.
class OpenRoom {
public:
    OpenRoom(std::size_t most, packed::Bytes& bytes)
        : start_(most <= sizeof near_ ? near_ : (bytes.clear(), bytes.room(most))) {}
    unsigned char* start() { return start_; }

private:
    unsigned char near_[1024];
    unsigned char* start_;
};

// The number of tags packed in a buffer of packed tags.
std::size_t tag_count_of(const packed::Buffer& tags) {
    packed::Cursor cursor(tags.data(), tags.size());
    std::size_t count = 0;
    while (cursor.next()) ++count;
    return count;
}

// Appends the insert of the block cache was read from to model space, then an ATTRIB per attribute
// that is not constant and a SEQEND when there are any, from the caller's
// values and the tags of the block's definitions packed already: all of
// them built in bytes straight in their shapes when what was learnt holds
// for each, as it does for nearly every insert, or else each in turn, built
// so when it holds for that one or packed in packed and learnt from.
// packed, bytes, spots and written are the caller's storage, reused.
// Nothing is appended, and false returned with the attribute's tag in
// beyond, when an attribute would be placed beyond the largest number a
// coordinate holds.
bool place(Drawing& drawing, const Placement& placement, const BlockDefinitions& cache,
           const std::string_view* values, packed::Buffer& packed, packed::Bytes& bytes, std::vector<Spot>& spots,
           std::vector<Drawing::Written>& written, std::string& beyond) {
    const double* const base_at = cache.base_at;
    const double* at = placement.at;
    const double* scale = placement.scale;
    const double rotation = placement.rotation;
    // No turn, as nearly every insert has: the cosine and sine of +0 are 1
    // and +0 exactly.
    const bool no_turn = real_class(rotation) == 0;
    const double angle = rotation * pi / 180.0;
    const double c = no_turn ? 1.0 : std::cos(angle);
    const double s = no_turn ? 0.0 : std::sin(angle);

    // None of them has a handle: those are given at the save.
    const double insert_reals[7] = {at[0], at[1], at[2], scale[0], scale[1], scale[2], rotation};
    const std::uint32_t insert_classes = value_classes(insert_reals, 7);
    bool learnt = holds(cache.insert_shape, insert_classes);
    std::size_t most = most_open(5, 0);
    const std::vector<Definition>& definitions = cache.definitions;
    const std::size_t attributes = definitions.size();
    if (spots.size() != attributes) spots.resize(attributes);
    for (std::size_t k = 0; k < attributes; ++k) {
        const Definition& definition = definitions[k];
        const double x = (definition.where[0] - base_at[0]) * scale[0];
        const double y = (definition.where[1] - base_at[1]) * scale[1];
        const double z = (definition.where[2] - base_at[2]) * scale[2];
        Spot& spot = spots[k];
        spot.at[0] = at[0] + x * c - y * s;
        spot.at[1] = at[1] + x * s + y * c;
        spot.at[2] = at[2] + z;
        spot.height = definition.height * std::fabs(scale[0]);
        spot.turn = rotation + definition.rotation;
        if ((definition.bits & attribute_flag::constant) != 0) continue;  // constant attributes live in the block
        if (!(std::isfinite(spot.at[0]) && std::isfinite(spot.at[1]) && std::isfinite(spot.at[2]) &&
              std::isfinite(spot.height))) {
            beyond = definition.tag;
            return false;
        }
        // A turn of 0 is left out: its class says so.
        const double reals[5] = {spot.at[0], spot.at[1], spot.at[2], spot.height, spot.turn};
        spot.classes = value_classes(reals, spot.turn != 0 ? 5 : 4) << 1 | (spot.turn != 0);
        learnt = learnt && holds(cache.attribute_shapes[k], spot.classes);
        most += most_open(4, values[k].size());
    }
    if (cache.has_attributes) learnt = learnt && holds(cache.seqend_shape, 0);

    if (learnt) {
        // Each entity's head and values written straight into the drawing's
        // bytes, and all of them appended in one go.
        unsigned char* out = drawing.room_for_shapes(most + (attributes + 2) * packed::longest_varint);
        written.clear();
        out = packed::Shapes::put_head(out, cache.insert_shape.shape, false);
        out = write_insert(cache.insert_shape.open, placement, out);
        written.push_back(Drawing::Written{cache.insert_shape.shape, out});
        for (std::size_t k = 0; k < attributes; ++k) {
            if ((definitions[k].bits & attribute_flag::constant) != 0) continue;
            const Learnt& shape = cache.attribute_shapes[k];
            out = packed::Shapes::put_head(out, shape.shape, false);
            out = write_attribute(shape.open, spots[k], values[k], out);
            written.push_back(Drawing::Written{shape.shape, out});
        }
        if (cache.has_attributes) {
            out = packed::Shapes::put_head(out, cache.seqend_shape.shape, false);
            written.push_back(Drawing::Written{cache.seqend_shape.shape, out});
        }
        drawing.append_written(written.data(), written.size());
        return true;
    }

    // The first of each kind, and any whose values are of other classes, are
    // packed as a reader packs and their shape found from those bytes.
    if (holds(cache.insert_shape, insert_classes)) {
        OpenRoom room(most_open(5, 0), bytes);
        const unsigned char* const end = write_insert(cache.insert_shape.open, placement, room.start());
        drawing.append_in_shape(cache.insert_shape.shape, room.start(), static_cast<std::size_t>(end - room.start()));
    } else {
        packed.clear();
        packed.tags(cache.insert_head);
        packed.point(group::first_point, at[0], at[1], at[2]);
        packed.real(group::x_scale, scale[0]);
        packed.real(group::y_scale, scale[1]);
        packed.real(group::z_scale, scale[2]);
        packed.real(group::rotation, rotation);
        const EntityId id = drawing.append_packed(model_space, packed.data(), packed.size(), false);
        const std::size_t head = tag_count_of(cache.insert_head);
        const std::size_t slots[5] = {head, head + 1, head + 2, head + 3, head + 4};
        learn(drawing, id, insert_classes, slots, 5, 0, head + 5, cache.insert_shape);
    }
    for (std::size_t k = 0; k < attributes; ++k) {
        const Definition& definition = definitions[k];
        if ((definition.bits & attribute_flag::constant) != 0) continue;
        const Spot& spot = spots[k];
        const Learnt& shape = cache.attribute_shapes[k];
        if (holds(shape, spot.classes)) {
            OpenRoom room(most_open(4, values[k].size()), bytes);
            const unsigned char* const end = write_attribute(shape.open, spot, values[k], room.start());
            drawing.append_in_shape(shape.shape, room.start(), static_cast<std::size_t>(end - room.start()));
            continue;
        }
        packed.clear();
        packed.tags(cache.attribute_heads[k]);
        packed.point(group::first_point, spot.at[0], spot.at[1], spot.at[2]);
        packed.real(group::height, spot.height);
        packed.text(group::text, values[k]);
        packed.tags(cache.attribute_tails[k]);
        if (spot.turn != 0) packed.real(group::rotation, spot.turn);
        const EntityId id = drawing.append_packed(model_space, packed.data(), packed.size(), false);
        const std::size_t head = tag_count_of(cache.attribute_heads[k]);
        const std::size_t tail = tag_count_of(cache.attribute_tails[k]);
        const std::size_t slots[4] = {head, head + 1, head + 2, head + 3 + tail};
        learn(drawing, id, spot.classes, slots, spot.turn != 0 ? 4 : 3, 1u << 2, head + 3 + tail + (spot.turn != 0),
              cache.attribute_shapes[k]);
    }
    if (cache.has_attributes) {
        if (holds(cache.seqend_shape, 0)) {
            drawing.append_in_shape(cache.seqend_shape.shape, nullptr, 0);
        } else {
            const EntityId id = drawing.append_packed(model_space, cache.seqend.data(), cache.seqend.size(), false);
            learn(drawing, id, 0, nullptr, 0, 0, tag_count_of(cache.seqend), cache.seqend_shape);
        }
    }
    return true;
}

}  // namespace

int Session::command_items(const sds_resbuf* list, Answers& answers) {
    answers.clear();
    for (const sds_resbuf* cell = list; cell != nullptr; cell = cell->rbnext) {
        if (!is_live(cell)) return SDS_REJECT;
        CommandItem& item = answers.add(cell->restype);
        switch (cell->restype) {
            case SDS_TYPE_STRING: item.text = cell->resval.rstring != nullptr ? cell->resval.rstring : ""; break;
            case SDS_TYPE_REAL: item.value[0] = cell->resval.rreal; break;
            case SDS_TYPE_SHORT: item.value[0] = cell->resval.rint; break;
            case SDS_TYPE_LONG: item.value[0] = cell->resval.rlong; break;
            case SDS_TYPE_POINT2D:
            case SDS_TYPE_POINT3D:
                for (int k = 0; k < 3; ++k) item.value[k] = cell->resval.rpoint[k];
                if (cell->restype == SDS_TYPE_POINT2D) item.value[2] = 0;
                break;
            default: return SDS_REJECT;
        }
    }
    return SDS_NORMAL;
}

int Session::command(Answers& answers) {
    while (!answers.empty()) {
        const CommandItem& first = answers.take();
        if (first.type != SDS_TYPE_STRING) {
            console_.message("Expected a command name, got " + item_text(first) + ".");
            return SDS_ERROR;
        }
        // An INSERT as a module writes it is known at once.
        const bool module_insert = first.text.size() == 8 && std::memcmp(first.text.data(), "._INSERT", 8) == 0;
        std::string_view name = module_insert ? first.text : trim(first.text);
        if (name.empty()) continue;  // Enter at "Command:"
        if (echo_commands()) console_.show_answered("Command: ", std::string(name));
        if (module_insert) name.remove_prefix(2);
        while (!name.empty() && (name[0] == '.' || name[0] == '_')) name.remove_prefix(1);
        int result = SDS_NORMAL;
        if (module_insert || same_upper(name, "INSERT")) {
            result = run_insert(answers, true);
        } else if (same_upper(name, "3DPOLY") || same_upper(name, "PLINE")) {
            result = run_polyline(answers, true, same_upper(name, "PLINE"));
        } else if (same_upper(name, "LAYER")) {
            result = run_layer(answers, true);
        } else {
            console_.message("Unknown command \"" + upper(name) + "\".");
            return SDS_ERROR;
        }
        if (result != SDS_NORMAL) return result;
    }
    return SDS_NORMAL;
}

int Session::run_insert(Answers& answers, bool from_module) {
    InsertCache& cache = insert_cache();
    Insert insert;
    if (!from_module || echo_commands() || !listed_insert(*this, answers, insert, cache)) {
        const int status = ask_insert(*this, answers, from_module, insert, cache);
        if (status != SDS_NORMAL) return status;
    }
    // All answers are in.
    const Block& block = drawing_->block(insert.block);
    const std::vector<std::string_view>& values = cache.values;
    if (insert.defaulted && from_module && !attributes_defaulted_) {
        attributes_defaulted_ = true;
        console_.message("Block " + block.name + " has attributes the module gives no answer for: " +
                         "they take their defaults.");
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (values[k].size() <= longest_text) continue;
        console_.message("Cannot insert " + block.name + ": the value of its attribute " +
                         insert.definitions->definitions[k].tag + " is longer than " +
                         std::to_string(longest_dxf_line >> 20) + " MB, which no DXF line is. Nothing was inserted.");
        return SDS_ERROR;
    }
    std::string beyond;
    if (!place(*drawing_, insert.placement, *insert.definitions, values.data(), cache.packed, cache.open, cache.spots,
               cache.written, beyond)) {
        console_.message("Cannot insert " + block.name + ": its attribute " + beyond +
                         " would lie beyond the largest coordinate. Nothing was inserted.");
        return SDS_ERROR;
    }
    if (progress_) progress_->placed();
    return SDS_NORMAL;
}

}  // namespace hostsim
