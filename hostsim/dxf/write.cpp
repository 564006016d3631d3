// Writing a drawing as ASCII DXF R12: HEADER, TABLES, BLOCKS, ENTITIES, EOF.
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
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hostsim/dxf/batches.h"
#include "hostsim/dxf/lex.h"
#include "hostsim/dxf/dxf.h"
#include "hostsim/dxf/out.h"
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

// The value of the 2 tag of raw entry tags, or empty.
std::string_view raw_name(const RawTags& tags) {
    for (const RawTag& tag : tags) {
        if (tag.code == group::name) return trim(tag.value);
    }
    return {};
}

class Writer {
public:
    // what names the output in progress messages.
    Writer(const Drawing& drawing, Out& out, std::string what, const DxfSaveThreads& threads)
        : drawing_(drawing), parts_(drawing.file_parts().get()), out_(out), what_(std::move(what)),
          threads_(threads), format_(out, parts_ != nullptr ? parts_->next_handle : 1) {}

    void write() {
        Progress progress(what_, drawing_.entity_count());
        later_ = drawing_.version() != DxfVersion::r12;
        format_.set_later(later_);
        if (later_) plan_records();
        // Every handle the save gives is counted first, once, so that
        // $HANDSEED can stand in the header: the new block records, table
        // entries and blocks first, then model space, whose workers start
        // on it at once, while this thread writes the sections before it.
        const std::uint64_t model_handle = format_.next_handle() + table_handles() + block_handles();
        const std::unique_ptr<Batches> batches = start_batches(model_handle);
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

private:
    void line(int group, std::string_view value) { format_.line(group, value); }
    void real_line(int group, double value) { format_.real_line(group, value); }
    void integer_line(int group, std::int64_t value) { format_.integer_line(group, value); }
    void raw(const RawTags& tags) { format_.raw(tags); }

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

    // The handles the new entries of the layer and application tables take.
    std::uint64_t table_handles() const {
        if (!later_) return 0;
        return missing_entries("LAYER", drawing_.layers()) + missing_entries("APPID", application_names());
    }

    std::uint64_t missing_entries(const char* table, const std::vector<std::string>& names) const {
        const FileParts::Table* kept = kept_table(table);
        std::unordered_set<std::string> have;
        if (kept != nullptr) {
            for (const RawTags& entry : kept->entries) have.insert(upper(raw_name(entry)));
        }
        std::uint64_t count = 0;
        for (const std::string& name : names) count += have.count(upper(name)) == 0 ? 1 : 0;
        return count;
    }

    const FileParts::Table* kept_table(const char* name) const {
        if (parts_ == nullptr) return nullptr;
        for (const FileParts::Table& table : parts_->tables) {
            if (same_upper(table.name, name)) return &table;
        }
        return nullptr;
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
        if (parts_ == nullptr) return;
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
        line(group::text, version_code(drawing_.version()));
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
        if (parts_ != nullptr) {
            for (const RawTags& variable : parts_->header) raw(variable);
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

    // The entries of a table the host keeps a list for (layers,
    // applications): the file's own entry for each name it had, a new one
    // for each name it did not.
    template <typename Make>
    void listed_table(const std::string& name, const FileParts::Table* kept, std::vector<std::string> names,
                      Make make) {
        table_head(name, kept != nullptr ? &kept->head : nullptr, names.size());
        // The file's entries by name in upper case, the first of a name
        // kept: a table of many thousand entries is not searched through
        // for each name.
        std::unordered_map<std::string, const RawTags*> entries;
        if (kept != nullptr) {
            entries.reserve(kept->entries.size());
            for (const RawTags& entry : kept->entries) entries.emplace(upper(raw_name(entry)), &entry);
        }
        for (const std::string& entry_name : names) {
            const auto found = entries.find(upper(entry_name));
            if (found != entries.end()) raw(*found->second);
            else make(entry_name);
        }
        line(group::entity_type, "ENDTAB");
    }

    std::vector<std::string> application_names() const {
        std::vector<std::string> names;
        if (!drawing_.has_application("ACAD")) names.push_back("ACAD");
        for (const std::string& app : drawing_.applications()) names.push_back(app);
        return names;
    }

    void layer_table(const FileParts::Table* kept) {
        listed_table("LAYER", kept, drawing_.layers(), [&](const std::string& layer) {
            if (later_) entry_start("LAYER", kept, "AcDbLayerTableRecord");
            else line(group::entity_type, "LAYER");
            line(group::name, layer);
            integer_line(group::flags, 0);
            integer_line(group::colour, 7);
            line(group::linetype_name, later_ ? linetype_named("Continuous") : "CONTINUOUS");
        });
    }

    void application_table(const FileParts::Table* kept) {
        listed_table("APPID", kept, application_names(), [&](const std::string& app) {
            if (later_) entry_start("APPID", kept, "AcDbRegAppTableRecord");
            else line(group::entity_type, "APPID");
            line(group::name, app);
            integer_line(group::flags, 0);
        });
    }

    // The file's block records, and one for each block that has none.
    void record_table(const FileParts::Table& kept) {
        table_head(kept.name, &kept.head, kept.entries.size() + new_records_.size());
        for (const RawTags& entry : kept.entries) raw(entry);
        for (std::size_t index : new_records_) {
            line(group::entity_type, "BLOCK_RECORD");
            format_.handle_line(group::handle, records_[index]);
            const RawTag* handle = nullptr;
            for (const RawTag& tag : kept.head) {
                if (tag.code == group::handle) handle = &tag;
            }
            line(group::owner, handle != nullptr ? std::string(trim(handle->value)) : std::string("0"));
            line(group::subclass, "AcDbSymbolTableRecord");
            line(group::subclass, "AcDbBlockTableRecord");
            line(group::name, drawing_.block(static_cast<std::int32_t>(index)).name);
            line(group::layout, "0");
        }
        line(group::entity_type, "ENDTAB");
    }

    void standard_table(const std::string& name) {
        if (name == "LAYER") return layer_table(nullptr);
        if (name == "APPID") return application_table(nullptr);
        table_head(name, nullptr, 1);
        if (name == "LTYPE") {
            line(group::entity_type, "LTYPE");
            line(group::name, "CONTINUOUS");
            integer_line(group::flags, 0);
            line(group::description, "Solid line");
            integer_line(group::alignment, 65);
            integer_line(group::dash_count, 0);
            real_line(group::pattern_length, 0.0);
        } else if (name == "STYLE") {
            line(group::entity_type, "STYLE");
            line(group::name, "STANDARD");
            integer_line(group::flags, 0);
            real_line(group::height, 0.0);
            real_line(group::x_scale, 1.0);
            real_line(group::rotation, 0.0);
            integer_line(group::generation_flags, 0);
            real_line(group::last_height, 0.2);
            line(group::font_file, "txt");
            line(group::big_font_file, "");
        }
        line(group::entity_type, "ENDTAB");
    }

    void tables() {
        line(group::entity_type, "SECTION");
        line(group::name, "TABLES");
        std::vector<std::string> written;
        if (parts_ != nullptr) {
            for (const FileParts::Table& table : parts_->tables) {
                const std::string name = upper(table.name);
                written.push_back(name);
                if (name == "LAYER") {
                    layer_table(&table);
                } else if (name == "APPID") {
                    application_table(&table);
                } else if (name == "BLOCK_RECORD" && later_) {
                    record_table(table);
                } else {
                    table_head(table.name, &table.head, table.entries.size());
                    for (const RawTags& entry : table.entries) raw(entry);
                    line(group::entity_type, "ENDTAB");
                }
            }
        }
        for (const char* name : standard_tables) {
            bool have = false;
            for (const std::string& done : written) have = have || done == name;
            if (!have) standard_table(name);
        }
        line(group::entity_type, "ENDSEC");
    }

    // --- entities

    void blocks(Progress& progress) {
        line(group::entity_type, "SECTION");
        line(group::name, "BLOCKS");
        std::uint64_t done = 0;
        for (std::size_t index = 0; index < drawing_.block_count(); ++index) {
            const Block& block = drawing_.block(static_cast<std::int32_t>(index));
            if (later_) format_.set_owner(records_[index]);
            format_.entity(block.header);
            for (EntityId id : block.entities) {
                drawing_.views_into(id, scratch_);
                format_.entity(scratch_);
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
                drawing_.views_into(id, scratch_);
                format_.entity(scratch_);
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
                                                 paper_record_);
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
    std::vector<std::uint64_t> records_;    // the record of each block, from R2000 on
    std::vector<std::size_t> new_records_;  // the blocks given a new record
    std::uint64_t model_record_ = 0;
    std::uint64_t paper_record_ = 0;
    TagViews scratch_;  // each entity's tags viewed here in turn, its storage reused
};

}  // namespace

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
