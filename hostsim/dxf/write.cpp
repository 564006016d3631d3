// Writing a drawing as ASCII DXF in its save version: R12 (HEADER, TABLES,
// BLOCKS, ENTITIES, EOF) or R2000 to R2018, with the sections a later file
// kept where it had them (CLASSES, OBJECTS ...).
//
// Every entity is written as its tags stand, with a handle added after its
// type when it has none; points are written as their x/y/z codes, and the
// extended data after its -3 marker as the 1001 groups that end the entity.
// Reals are written in the shortest form that reads back to the same
// double. Writing the same drawing twice gives the same text, and so does
// writing a drawing that was read from that text.
//
// A large model space is formatted on several threads (dxf_batches.h); the
// lines themselves are made in dxf_out.h.
#include "hostsim/dxf/write.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hostsim/dxf/batches.h"
#include "hostsim/dxf/lex.h"
#include "hostsim/dxf/dxf.h"
#include "hostsim/dxf/out.h"
#include "hostsim/dxf/shape_lines.h"
#include "hostsim/dxf/skeleton.h"
#include "hostsim/system/file_writer.h"
#include "hostsim/system/memory_reserve.h"
#include "hostsim/system/progress.h"
#include "hostsim/system/text.h"

namespace hostsim {

namespace {

using namespace dxf;

// The standard tables a drawing gets when it has none of its own, in the
// order R12 writes them.
const char* const standard_tables[] = {"LTYPE", "LAYER", "STYLE", "APPID"};
// Those of a later version, in its order.
const char* const later_tables[] = {"VPORT", "LTYPE", "LAYER", "STYLE", "VIEW", "UCS", "APPID", "DIMSTYLE", "BLOCK_RECORD"};

// The value of the 2 tag of raw entry tags, or empty.
std::string_view raw_name(const RawTags& tags) {
    for (const RawTag& tag : tags) {
        if (tag.code == group::name) return trim(tag.value);
    }
    return {};
}

// What saving a drawing that holds entities of later versions as R12 does
// to them: the types R12 lacks are left out, counted by type (those in the
// blocks of the spaces, which R12 has not, too), and the VERTEXes and
// SEQEND each LWPOLYLINE becomes take handles.
struct R12Shift {
    std::map<std::string, std::size_t> left_out;
    std::uint64_t extra_handles = 0;
};

R12Shift r12_shift(const Drawing& drawing) {
    R12Shift shift;
    TagViews tags;
    auto look = [&](EntityId id, bool dropped) {
        const std::string_view type = drawing.type_of(id);
        if (!dropped && same_upper(type, "LWPOLYLINE")) {
            drawing.views_into(id, tags);
            for (const TagView& tag : tags) {
                if (tag.code == group::xdata) break;
                if (tag.code == group::first_point) ++shift.extra_handles;
            }
            ++shift.extra_handles;
        } else if (dropped || !r12_type(type)) {
            ++shift.left_out[upper(type)];
        }
    };
    for (std::size_t index = 0; index < drawing.block_count(); ++index) {
        const Block& block = drawing.block(static_cast<std::int32_t>(index));
        const bool dropped = same_upper(block.name, "*MODEL_SPACE") || same_upper(block.name, "*PAPER_SPACE");
        for (EntityId id : block.entities) look(id, dropped);
    }
    for (EntityId id : drawing.model()) look(id, false);
    return shift;
}

class Writer {
public:
    // what names the output in progress messages.
    Writer(const Drawing& drawing, Out& out, std::string what, const DxfSaveThreads& threads)
        : drawing_(drawing), parts_(drawing.file_parts().get()), out_(out), what_(std::move(what)),
          threads_(threads),
          format_(out, std::max(drawing.next_handle(), parts_ != nullptr ? parts_->next_handle : 1)) {}

    void write() {
        Progress progress(what_, drawing_.entity_count());
        const DxfVersion target = drawing_.save_version();
        later_ = target != DxfVersion::r12;
        from_r12_ = later_ && drawing_.version() == DxfVersion::r12;
        to_r12_ = !later_ && drawing_.holds_later_entities();
        format_.set_later(later_);
        if (characters_ != nullptr) {
            format_.note_characters_into(characters_);
        } else {
            page_ = target < DxfVersion::r2007 ? &save_code_page() : nullptr;
            format_.set_code_page(page_);
        }
        if (from_r12_) take_skeleton();
        if (later_) plan_records();
        plan_tables();
        const std::uint64_t extra = to_r12_ ? r12_shift(drawing_).extra_handles : 0;
        // Every handle the save gives is counted first, once, so that
        // $HANDSEED can stand in the header: the new block records, table
        // entries and blocks first, then model space, whose workers start
        // on it at once, while this thread writes the sections before it.
        const std::uint64_t model_handle = format_.next_handle() + table_handles() + block_handles() + extra;
        const std::unique_ptr<Batches> batches = to_r12_ ? nullptr : start_batches(model_handle);
        const std::uint64_t seed =
            batches ? batches->end_handle() : model_handle + missing_handles(drawing_, 0, drawing_.model().size());
        // The sections the host writes in their order, and those it keeps
        // where the file had them among these.
        for (std::uint8_t place = 0; place <= 4; ++place) {
            kept_sections(place);
            if (place == 0) header(seed);
            if (place == 1) tables();
            if (place == 2) blocks(progress);
            if (place == 3) entities(progress, batches.get());
        }
        format_.line(group::entity_type, "EOF");
        progress.finish();
    }

    // Writes nothing of its own but notes into characters every character
    // beyond ASCII that its texts hold, written in UTF-8.
    void note_characters_into(std::set<char32_t>* characters) { characters_ = characters; }

private:
    void line(int group, std::string_view value) { format_.line(group, value); }
    void real_line(int group, double value) { format_.real_line(group, value); }
    void integer_line(int group, std::int64_t value) { format_.integer_line(group, value); }
    void raw(const RawTags& tags) { format_.raw(tags); }

    // The code page a save before R2007 writes its texts in: the one the
    // drawing's $DWGCODEPAGE names, else (no name, or one unknown, whose
    // texts were read so) ANSI_1252.
    const CodePage& code_page() const {
        if (parts_ != nullptr) {
            for (const RawTags& variable : parts_->header) {
                if (variable.size() < 2 || trim(variable[0].value) != "$DWGCODEPAGE") continue;
                if (const CodePage* page = code_page_named(variable[1].value)) return *page;
                break;
            }
        }
        return default_code_page();
    }

    // The code page of a save before R2007: code_page(), except for a
    // drawing of R2007 or later, whose texts that name meant nothing to.
    // Its texts are saved in the page that holds the most of their
    // characters, its own unless another holds more (page_holding), with
    // \U+XXXX for what that page lacks.
    const CodePage& save_code_page() {
        const CodePage& named = code_page();
        if (drawing_.version() < DxfVersion::r2007) return named;
        std::set<char32_t> characters;
        Out discarded([](std::string_view) {});
        DxfSaveThreads alone = threads_;
        alone.workers = 0;
        Writer probe(drawing_, discarded, what_, alone);
        probe.note_characters_into(&characters);
        probe.write();
        const CodePage& page = page_holding(characters, named);
        page_chosen_ = &page != &named;
        return page;
    }

    // --- HEADER

    // The handles blocks() will give: one to each block, block end and
    // block entity that has none of its own.
    std::uint64_t block_handles() const {
        std::uint64_t count = 0;
        for (std::size_t index = 0; index < drawing_.block_count(); ++index) {
            const Block& block = drawing_.block(static_cast<std::int32_t>(index));
            if (find_tag(block.header, group::handle) == nullptr) ++count;
            for (EntityId id : block.entities) {
                if (!drawing_.has_handle(id)) ++count;
            }
            if (find_tag(block.end, group::handle) == nullptr) ++count;
        }
        return count;
    }

    // --- block records, from R2000 on

    // The record of each block: the file's of its name, or a new one,
    // whose handles are given first.
    void plan_records() {
        std::unordered_map<std::string, std::uint64_t> kept;
        if (const FileParts::Table* table = kept_table("BLOCK_RECORD")) {
            for (const RawTags& entry : table->entries) {
                for (const RawTag& tag : entry) {
                    std::uint64_t handle = 0;
                    if (tag.code == group::handle && hex_value(trim(tag.value), handle)) {
                        kept.emplace(upper(raw_name(entry)), handle);
                        break;
                    }
                }
            }
        }
        // Model space's and paper space's, which hold the entities of the
        // ENTITIES section, whether or not their BLOCKs stand in the file.
        if (const auto model = kept.find("*MODEL_SPACE"); model != kept.end()) model_record_ = model->second;
        if (const auto paper = kept.find("*PAPER_SPACE"); paper != kept.end()) paper_record_ = paper->second;
        std::uint64_t next = format_.next_handle();
        records_.assign(drawing_.block_count(), 0);
        for (std::size_t index = 0; index < drawing_.block_count(); ++index) {
            const Block& block = drawing_.block(static_cast<std::int32_t>(index));
            const auto found = kept.find(upper(block.name));
            if (found != kept.end()) {
                records_[index] = found->second;
            } else {
                records_[index] = next++;
                new_records_.push_back(index);
            }
            if (same_upper(block.name, "*MODEL_SPACE")) model_record_ = records_[index];
            if (same_upper(block.name, "*PAPER_SPACE")) paper_record_ = records_[index];
        }
        format_.set_next_handle(next);
    }

    // The handles the new entries of the tables take, and the entries of
    // R12 form written to a later version without one.
    std::uint64_t table_handles() const {
        if (!later_) return 0;
        std::uint64_t count = 0;
        for (const TablePlan& plan : plans_) {
            for (const Planned& planned : plan.entries) {
                if (planned.kept == nullptr || needs_handle(*planned.kept, *plan.table)) ++count;
            }
        }
        return count;
    }

    const FileParts::Table* kept_table(const char* name) const {
        if (parts_ == nullptr) return nullptr;
        for (const FileParts::Table& table : parts_->tables) {
            if (same_upper(table.name, name)) return &table;
        }
        return nullptr;
    }

    // Whether an entry of R12 form written to a later version lacks its handle.
    bool needs_handle(const RawTags& entry, const FileParts::Table& table) const {
        if (!later_ || marked(entry)) return false;
        const int code = same_upper(table.name, "DIMSTYLE") ? group::dimstyle_handle : group::handle;
        for (const RawTag& tag : entry) {
            if (tag.code == code || tag.code == group::handle) return false;
        }
        return true;
    }

    static bool marked(const RawTags& entry) {
        for (const RawTag& tag : entry) {
            if (tag.code == group::subclass) return true;
        }
        return false;
    }

    bool has_variable(std::string_view name) const {
        if (parts_ == nullptr) return false;
        for (const RawTags& variable : parts_->header) {
            if (!variable.empty() && trim(variable.front().value) == name) return true;
        }
        return false;
    }

    // A table entry as the version saved wants it: as it came when it is of
    // that form; an R12 entry given its handle, owner and markers for a
    // later version; a later one without what R12 lacks for R12.
    void entry(const RawTags& tags, const FileParts::Table& table) {
        if (tags.empty() || later_ == marked(tags)) return raw(tags);
        if (!later_) {
            bool in_group = false;
            for (const RawTag& tag : tags) {
                if (tag.code == group::control_string) {
                    in_group = opens_group(tag.value);
                    continue;
                }
                const int code = tag.code;
                const bool r12 = code < 100 || code == group::dimstyle_handle || (code >= 140 && code <= 149) ||
                                 (code >= 170 && code <= 179) || code >= 1000;
                if (!in_group && r12) line(code, tag.value);
            }
            return;
        }
        const bool dimstyle = same_upper(table.name, "DIMSTYLE");
        line(group::entity_type, tags.front().value);
        const RawTag* own = nullptr;
        for (const RawTag& tag : tags) {
            if (tag.code == group::handle || tag.code == group::dimstyle_handle) own = &tag;
        }
        const int code = dimstyle ? group::dimstyle_handle : group::handle;
        if (own != nullptr) {
            line(code, own->value);
        } else {
            format_.handle_line(code, format_.next_handle());
            format_.set_next_handle(format_.next_handle() + 1);
        }
        line(group::owner, table_handle(&table));
        line(group::subclass, "AcDbSymbolTableRecord");
        line(group::subclass, record_marker(table.name));
        for (std::size_t k = 1; k < tags.size(); ++k) {
            if (&tags[k] != own) line(tags[k].code, tags[k].value);
        }
    }

    // The handle of a table, which its new entries name as their owner.
    static std::string table_handle(const FileParts::Table* table) {
        if (table != nullptr) {
            for (const RawTag& tag : table->head) {
                if (tag.code == group::handle) return std::string(trim(tag.value));
            }
        }
        return "0";
    }

    // For an R12 drawing saved as a later version: the tables, the spaces'
    // blocks and the objects a later drawing has, with the drawing's own
    // table entries and sections among them.
    void take_skeleton() {
        Skeleton skeleton = later_skeleton(format_.next_handle());
        format_.set_next_handle(skeleton.next_handle);
        space_blocks_ = std::move(skeleton.space_blocks);
        if (parts_ != nullptr) {
            merged_.header = parts_->header;
            merged_.sections = parts_->sections;
            merged_.section_places = parts_->section_places;
        }
        for (FileParts::Table& table : skeleton.tables) {
            if (const FileParts::Table* own = kept_table(table.name.c_str())) {
                std::unordered_set<std::string> have;
                for (const RawTags& entry : own->entries) have.insert(upper(raw_name(entry)));
                std::vector<RawTags> entries = own->entries;
                for (RawTags& standard : table.entries) {
                    if (have.count(upper(raw_name(standard))) == 0) entries.push_back(std::move(standard));
                }
                table.entries = std::move(entries);
            }
            merged_.tables.push_back(std::move(table));
        }
        if (parts_ != nullptr) {
            for (const FileParts::Table& own : parts_->tables) {
                bool standard = false;
                for (const FileParts::Table& table : merged_.tables) standard = standard || same_upper(table.name, own.name);
                if (!standard) merged_.tables.push_back(own);
            }
        }
        merged_.sections.push_back(std::move(skeleton.classes));
        merged_.section_places.push_back(1);
        merged_.sections.push_back(std::move(skeleton.objects));
        merged_.section_places.push_back(4);
        parts_ = &merged_;
    }

    // A new entry's type, handle, owner (its table) and markers.
    void entry_start(const char* type, const FileParts::Table* table, const char* marker) {
        line(group::entity_type, type);
        format_.handle_line(group::handle, format_.next_handle());
        format_.set_next_handle(format_.next_handle() + 1);
        const RawTag* handle = nullptr;
        if (table != nullptr) {
            for (const RawTag& tag : table->head) {
                if (tag.code == group::handle) handle = &tag;
            }
        }
        line(group::owner, handle != nullptr ? std::string(trim(handle->value)) : std::string("0"));
        line(group::subclass, "AcDbSymbolTableRecord");
        line(group::subclass, marker);
    }

    // The spelling the file's linetype table gives name, or name.
    std::string linetype_named(const std::string& name) const {
        if (const FileParts::Table* table = kept_table("LTYPE")) {
            for (const RawTags& entry : table->entries) {
                if (same_upper(raw_name(entry), upper(name))) return std::string(raw_name(entry));
            }
        }
        return name;
    }

    void kept_sections(std::uint8_t place) {
        // The sections of a later file (classes, objects, the thumbnail)
        // have no place in R12.
        if (parts_ == nullptr || (to_r12_ && drawing_.version() != DxfVersion::r12)) return;
        for (std::size_t k = 0; k < parts_->sections.size(); ++k) {
            const std::uint8_t at = k < parts_->section_places.size() ? parts_->section_places[k] : 4;
            if (std::min<std::uint8_t>(at, 4) != place) continue;
            line(group::entity_type, "SECTION");
            raw(parts_->sections[k]);
            line(group::entity_type, "ENDSEC");
        }
    }

    // seed: the handle after every handle the save gives.
    void header(std::uint64_t seed) {
        line(group::entity_type, "SECTION");
        line(group::name, "HEADER");
        line(group::variable, "$ACADVER");
        line(group::text, version_code(drawing_.save_version()));

        for (const auto& [name, variable] : drawing_.variables()) {
            line(group::variable, "$" + name);
            if (variable.kind == Kind::real) real_line(group::real_value, variable.real);
            else if (variable.kind == Kind::int16) integer_line(group::flags, variable.integer);
            else line(group::text, variable.text);
        }
        if (!later_) {
            line(group::variable, "$HANDLING");
            integer_line(group::flags, 1);
        }
        line(group::variable, "$HANDSEED");
        format_.handle_line(group::handle, seed);
        // Before R2007 texts are in a code page, which the drawing may not
        // have named: it stands where it is read back, in a later version,
        // and in R12 when it is not the one a file that names none is read in.
        if (page_ != nullptr && !has_variable("$DWGCODEPAGE") && (later_ || page_ != &default_code_page())) {
            line(group::variable, "$DWGCODEPAGE");
            line(group::font_file, page_->name);
        }
        if (parts_ != nullptr) {
            for (const RawTags& variable : parts_->header) {
                if (page_chosen_ && variable.size() >= 2 && trim(variable[0].value) == "$DWGCODEPAGE") {
                    line(group::variable, "$DWGCODEPAGE");
                    line(variable[1].code, page_->name);
                    continue;
                }
                raw(variable);
            }
        }
        line(group::entity_type, "ENDSEC");
    }
    // --- TABLES

    void table_head(const std::string& name, const RawTags* head, std::size_t count) {
        line(group::entity_type, "TABLE");
        line(group::name, name);
        bool counted = false;
        if (head != nullptr) {
            for (const RawTag& tag : *head) {
                if (tag.code == group::flags && !counted) {
                    integer_line(group::flags, static_cast<std::int64_t>(count));
                    counted = true;
                } else {
                    line(tag.code, tag.value);
                }
            }
        }
        if (!counted) integer_line(group::flags, static_cast<std::int64_t>(count));
    }

    std::vector<std::string> application_names() const {
        std::vector<std::string> names;
        if (!drawing_.has_application("ACAD")) names.push_back("ACAD");
        for (const std::string& app : drawing_.applications()) names.push_back(app);
        return names;
    }

    // What each table written holds, in order: an entry kept (the file's,
    // a standard one, or one a symbol brought), or a new one for a layer or
    // application the drawing lists and no entry has.
    struct Planned {
        const RawTags* kept = nullptr;
        std::string name;  // of a new entry
        const LinetypeDefinition* linetype = nullptr;  // a new linetype the host defined
    };
    struct TablePlan {
        const FileParts::Table* table;
        std::vector<Planned> entries;
    };

    void plan_tables() {
        std::vector<const FileParts::Table*> tables;
        if (parts_ != nullptr) {
            for (const FileParts::Table& table : parts_->tables) tables.push_back(&table);
        }
        // The standard tables the drawing lacks: R12's four, or for a later
        // version those of its skeleton.
        if (later_) {
            bool missing = false;
            for (const char* name : later_tables) missing = missing || kept_table(name) == nullptr;
            if (missing) {
                Skeleton spare = later_skeleton(format_.next_handle());
                format_.set_next_handle(spare.next_handle);
                for (FileParts::Table& table : spare.tables) {
                    if (kept_table(table.name.c_str()) == nullptr) standard_.push_back(std::move(table));
                }
            }
        } else {
            for (const char* name : standard_tables) {
                if (kept_table(name) == nullptr) standard_.push_back(r12_standard_table(name));
            }
        }
        for (const FileParts::Table& table : standard_) tables.push_back(&table);

        for (const FileParts::Table* table : tables) {
            TablePlan& plan = plans_.emplace_back(TablePlan{table, {}});
            const std::string name = upper(table->name);
            if (name == "BLOCK_RECORD" && !later_) {
                plans_.pop_back();  // R12 has no block records
                continue;
            }
            // The entries by name in upper case, the first of a name kept: a
            // table of many thousand entries is not searched through for
            // each name.
            std::vector<const RawTags*> entries;
            for (const RawTags& entry : table->entries) entries.push_back(&entry);
            for (const Drawing::BroughtEntry& brought : drawing_.brought_entries()) {
                if (same_upper(brought.table, name)) entries.push_back(&brought.tags);
            }
            if (name == "LAYER" || name == "APPID") {
                std::unordered_map<std::string, const RawTags*> named;
                named.reserve(entries.size());
                for (const RawTags* entry : entries) named.emplace(upper(raw_name(*entry)), entry);
                for (const std::string& listed : name == "LAYER" ? drawing_.layers() : application_names()) {
                    const auto found = named.find(upper(listed));
                    if (found != named.end()) plan.entries.push_back({found->second, {}});
                    else plan.entries.push_back({nullptr, listed});
                }
                continue;
            }
            // The table's own entries, then those brought that it lacks;
            // the linetypes the host defined follow the others.
            std::unordered_set<std::string> have;
            for (std::size_t k = 0; k < entries.size(); ++k) {
                const bool own = k < table->entries.size();
                if (!have.insert(upper(raw_name(*entries[k]))).second && !own) continue;
                plan.entries.push_back({entries[k], {}});
            }
            if (name == "LTYPE") {
                for (const LinetypeDefinition& type : drawing_.linetypes()) {
                    if (have.insert(upper(type.name)).second) plan.entries.push_back({nullptr, type.name, &type});
                }
            }
        }
    }

    // An R12 standard table: LTYPE with CONTINUOUS, STYLE with STANDARD,
    // LAYER and APPID, whose entries are the drawing's lists.
    static FileParts::Table r12_standard_table(const char* name) {
        FileParts::Table table;
        table.name = name;
        if (table.name == "LTYPE") {
            table.entries.push_back({{group::entity_type, "LTYPE"}, {group::name, "CONTINUOUS"}, {group::flags, "0"},
                                     {group::description, "Solid line"}, {group::alignment, "65"},
                                     {group::dash_count, "0"}, {group::pattern_length, "0.0"}});
        } else if (table.name == "STYLE") {
            table.entries.push_back({{group::entity_type, "STYLE"}, {group::name, "STANDARD"}, {group::flags, "0"},
                                     {group::height, "0.0"}, {group::x_scale, "1.0"}, {group::rotation, "0.0"},
                                     {group::generation_flags, "0"}, {group::last_height, "0.2"},
                                     {group::font_file, "txt"}, {group::big_font_file, ""}});
        }
        return table;
    }

    // A new layer's or application's entry, a layer with the colour and
    // linetype the host gave it.
    void new_entry(const FileParts::Table& table, const std::string& name) {
        const bool layer = same_upper(table.name, "LAYER");
        if (later_) entry_start(layer ? "LAYER" : "APPID", &table, layer ? "AcDbLayerTableRecord" : "AcDbRegAppTableRecord");
        else line(group::entity_type, layer ? "LAYER" : "APPID");
        line(group::name, name);
        integer_line(group::flags, 0);
        if (!layer) return;
        const LayerLook* look = drawing_.layer_look(name);
        integer_line(group::colour, look != nullptr ? look->colour : 7);
        line(group::linetype_name, look != nullptr ? linetype_named(look->linetype)
                                   : later_        ? linetype_named("Continuous")
                                                   : std::string("CONTINUOUS"));
    }

    // A kept layer entry with the colour and linetype the host gave it; a
    // layer that is off keeps its colour negative.
    RawTags with_look(const RawTags& kept, const LayerLook& look) const {
        RawTags tags;
        bool coloured = false, typed = false;
        for (const RawTag& tag : kept) {
            RawTag changed = tag;
            if (tag.code == group::colour && !coloured) {
                const bool off = trim(tag.value).substr(0, 1) == "-";
                changed.value = std::to_string(off ? -look.colour : look.colour);
                coloured = true;
            } else if (tag.code == group::linetype_name && !typed) {
                changed.value = linetype_named(look.linetype);
                typed = true;
            }
            tags.push_back(std::move(changed));
        }
        if (!coloured) tags.push_back(RawTag{group::colour, std::to_string(look.colour)});
        if (!typed) tags.push_back(RawTag{group::linetype_name, linetype_named(look.linetype)});
        return tags;
    }

    // A linetype the host defined; from R2000 on with its handle (counted
    // in table_handles), owner and subclasses.
    void linetype_entry(const LinetypeDefinition& type, const FileParts::Table& table) {
        if (later_) entry_start("LTYPE", &table, "AcDbLinetypeTableRecord");
        else line(group::entity_type, "LTYPE");
        line(group::name, type.name);
        integer_line(group::flags, 0);
        line(group::description, type.description);
        integer_line(group::alignment, 65);
        integer_line(group::dash_count, static_cast<std::int64_t>(type.pattern.size()));
        double length = 0;
        for (const double dash : type.pattern) length += std::fabs(dash);
        real_line(group::pattern_length, length);
        for (const double dash : type.pattern) {
            real_line(group::dash_length, dash);
            if (later_) integer_line(group::dash_kind, 0);
        }
    }

    // The new block records follow the table's own.
    void new_records(const FileParts::Table& table) {
        for (std::size_t index : new_records_) {
            line(group::entity_type, "BLOCK_RECORD");
            format_.handle_line(group::handle, records_[index]);
            line(group::owner, table_handle(&table));
            line(group::subclass, "AcDbSymbolTableRecord");
            line(group::subclass, "AcDbBlockTableRecord");
            line(group::name, drawing_.block(static_cast<std::int32_t>(index)).name);
            line(group::layout, "0");
        }
    }

    void tables() {
        line(group::entity_type, "SECTION");
        line(group::name, "TABLES");
        for (const TablePlan& plan : plans_) {
            const bool records = same_upper(plan.table->name, "BLOCK_RECORD");
            const std::size_t count = plan.entries.size() + (records ? new_records_.size() : 0);
            table_head(plan.table->name, plan.table->head.empty() ? nullptr : &plan.table->head, count);
            const bool layers = same_upper(plan.table->name, "LAYER");
            for (const Planned& planned : plan.entries) {
                const LayerLook* look = layers && planned.kept != nullptr
                                            ? drawing_.layer_look(raw_name(*planned.kept)) : nullptr;
                if (look != nullptr) entry(with_look(*planned.kept, *look), *plan.table);
                else if (planned.kept != nullptr) entry(*planned.kept, *plan.table);
                else if (planned.linetype != nullptr) linetype_entry(*planned.linetype, *plan.table);
                else new_entry(*plan.table, planned.name);
            }
            if (records) new_records(*plan.table);
            line(group::entity_type, "ENDTAB");
        }
        line(group::entity_type, "ENDSEC");
    }

    // --- entities

    void blocks(Progress& progress) {
        line(group::entity_type, "SECTION");
        line(group::name, "BLOCKS");
        std::uint64_t done = 0;
        for (const RawTags& space : space_blocks_) raw(space);
        for (std::size_t index = 0; index < drawing_.block_count(); ++index) {
            const Block& block = drawing_.block(static_cast<std::int32_t>(index));
            // R12 has no blocks of the spaces.
            if (to_r12_ && (same_upper(block.name, "*MODEL_SPACE") || same_upper(block.name, "*PAPER_SPACE"))) continue;
            if (later_) format_.set_owner(records_[index]);
            format_.entity(block.header);
            for (EntityId id : block.entities) {
                shape_lines_.entity(format_, id, scratch_);
                progress.update(++done);
            }
            if (block.end.empty()) {
                format_.entity(TagList{Tag::of_text(group::entity_type, "ENDBLK"), Tag::of_text(group::layer, "0")});
            } else {
                format_.entity(block.end);
            }
        }
        line(group::entity_type, "ENDSEC");
        entities_done_ = done;
    }

    // batches: model space being formatted by workers, or nullptr.
    void entities(Progress& progress, Batches* batches) {
        line(group::entity_type, "SECTION");
        line(group::name, "ENTITIES");
        format_.set_owner(model_record_, paper_record_);
        if (batches != nullptr) {
            batches->write(format_, out_, progress, entities_done_);
        } else {
            std::uint64_t done = entities_done_;
            for (EntityId id : drawing_.model()) {
                shape_lines_.entity(format_, id, scratch_);
                progress.update(++done);
            }
        }
        line(group::entity_type, "ENDSEC");
    }

    // Workers formatting model space, when it is large enough to be worth
    // them and they can be had; nullptr when this thread is to write it.
    // first_handle: model space's, after those blocks() gives.
    std::unique_ptr<Batches> start_batches(std::uint64_t first_handle) const {
        if (threads_.workers == 0 || drawing_.model().empty() || drawing_.model().size() < threads_.least_entities) {
            return nullptr;
        }
        auto batches = std::make_unique<Batches>(drawing_, threads_, first_handle, later_, model_record_,
                                                 paper_record_, page_);
        if (!batches->started()) return nullptr;
        return batches;
    }

    const Drawing& drawing_;
    const FileParts* parts_;
    Out& out_;
    std::string what_;
    DxfSaveThreads threads_;
    Formatter format_;
    std::uint64_t entities_done_ = 0;
    bool later_ = false;                    // saved as R2000 or later
    bool from_r12_ = false;                 // an R12 drawing saved so
    bool to_r12_ = false;                   // a drawing that holds entities of later versions saved as R12
    const CodePage* page_ = nullptr;        // the code page of the texts before R2007; nullptr: UTF-8
    bool page_chosen_ = false;              // page_ is not the one $DWGCODEPAGE names, which it replaces
    std::set<char32_t>* characters_ = nullptr;  // a writer that notes the characters of texts, and writes nothing
    FileParts merged_;                      // from_r12_: the drawing's parts in the skeleton's
    std::vector<RawTags> space_blocks_;     // from_r12_: the spaces' BLOCKs and ENDBLKs
    std::vector<FileParts::Table> standard_;  // the standard tables the drawing lacks
    std::vector<TablePlan> plans_;            // what each table written holds
    std::vector<std::uint64_t> records_;    // the record of each block, from R2000 on
    std::vector<std::size_t> new_records_;  // the blocks given a new record
    std::uint64_t model_record_ = 0;
    std::uint64_t paper_record_ = 0;
    ShapeLines shape_lines_{drawing_};  // the lines of the shapes of the entities written here
    TagViews scratch_;  // the tags of an entity written from them, its storage reused
};

}  // namespace

std::string r12_losses(const Drawing& drawing) {
    if (drawing.save_version() != DxfVersion::r12 || !drawing.holds_later_entities()) return {};
    std::string list;
    for (const auto& [type, count] : r12_shift(drawing).left_out) {
        list += (list.empty() ? "" : ", ") + std::to_string(count) + " " + type;
    }
    const FileParts* parts = drawing.file_parts().get();
    if (drawing.version() != DxfVersion::r12 && parts != nullptr) {
        for (const RawTags& section : parts->sections) {
            if (!section.empty()) list += (list.empty() ? "the " : ", the ") + std::string(trim(section.front().value)) + " section";
        }
    }
    if (list.empty()) return {};
    return "Saved as R12 without what R12 cannot hold: " + list + ".";
}

DxfSaveThreads default_save_threads() {
    DxfSaveThreads threads;
    const unsigned hardware = std::thread::hardware_concurrency();
    threads.workers = hardware < 2 ? 0 : std::min(hardware, 8u);
    threads.batch = 2048;
    threads.least_entities = 20000;
    return threads;
}

std::string dxf_text(const Drawing& drawing, const DxfSaveThreads& threads) {
    std::string text;
    Out out([&](std::string_view chunk) { text.append(chunk); });
    Writer(drawing, out, "Writing DXF", threads).write();
    out.flush();
    return text;
}

std::string dxf_text(const Drawing& drawing) { return dxf_text(drawing, default_save_threads()); }

namespace {

// Thrown out of the writer once the file has failed or been abandoned, so
// that the rest of the drawing is not formatted for nothing.
struct SaveAbandoned {};

}  // namespace

namespace {

enum class Saved { yes, no, out_of_memory };

Saved save_once(const Drawing& drawing, const std::string& path, const DxfSaveThreads& threads, std::string& error) {
    FileWriter file;
    try {
        if (!file.open(path, error)) return Saved::no;
        Out out([&](std::string_view chunk) {
            file.write(chunk);
            file.flush_if_full();
            if (file.failed()) throw SaveAbandoned{};
        });
        Writer(drawing, out, "Saving " + path, threads).write();
        out.flush();
    } catch (const SaveAbandoned&) {
        // commit reports what failed and removes the temporary file.
    } catch (const std::bad_alloc&) {
        return Saved::out_of_memory;  // the file writer's end removes the temporary file
    }
    return file.commit(error) ? Saved::yes : Saved::no;
}

// Whether a target can be written again from its start: a regular file or
// none, not a device or a pipe, which would get the text twice.
bool rewritable(const std::string& path) {
    std::error_code ignored;
    const auto status = std::filesystem::status(path, ignored);
    return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

}  // namespace

bool save_dxf(const Drawing& drawing, const std::string& path, std::string& error) {
    DxfSaveThreads threads = default_save_threads();
    for (;;) {
        const Saved saved = save_once(drawing, path, threads, error);
        if (saved != Saved::out_of_memory) return saved == Saved::yes;
        // The workers' buffers are the first to go when memory is short:
        // once more on this thread alone, which needs far less, with the
        // reserve given back for it.
        const bool more = release_memory_reserve();
        if ((threads.workers == 0 && !more) || !rewritable(path)) {
            error = "cannot write " + path + ": out of memory";
            return false;
        }
        threads.workers = 0;
    }
}

}  // namespace hostsim
