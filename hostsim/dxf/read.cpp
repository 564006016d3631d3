// Reading ASCII DXF into a new drawing: the section grammar.
//
// The lexer (dxf_lex.h) cuts the file into tags; the grammar here puts
// them together into sections, tables, blocks and entities. The drawing is
// built aside and handed over only when the whole file has been read, so a
// refused file leaves nothing behind. Errors name the file and the line.
// The ENTITIES section of a large drawing is read in parts at once
// (dxf_parts.h), a few hundred kilobytes of text at a time, and taken in
// file order. What no one tag or entity shows (the file's kind and
// version, the order of sequences, repeated handles, blocks that insert
// themselves) is checked in dxf_checks.h.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <thread>

#include "hostsim/dxf/checks.h"
#include "hostsim/dxf/dxf.h"
#include "hostsim/dxf/entity.h"
#include "hostsim/dxf/lex.h"
#include "hostsim/dxf/parts.h"
#include "hostsim/dxf/telling.h"
#include "platform/files.h"

namespace hostsim {

namespace {

using namespace dxf;

class Reader {
public:
    Reader(Lines& lines, std::string name, std::uint64_t size, const DxfLoadThreads& threads)
        : lexer_(lines), drawing_(std::make_unique<Drawing>()), parts_(std::make_shared<FileParts>()),
          mode_(std::move(name), size, *drawing_), filing_(*drawing_, mode_), tags_(lexer_, mode_, packed_) {
        DxfLoadThreads chosen = threads;
        if (chosen.part == 0) chosen.part = 1;
        if (chosen.workers > 1) entity_parts_ = std::make_unique<Parts>(chosen);
    }

    std::unique_ptr<Drawing> read(std::string& error) {
        if (!sections() || !filing_.has_model_space() || !filing_.no_block_inserts_itself()) {
            error = mode_.error();
            return nullptr;
        }
        if (drawing_->variables().count("LTSCALE") == 0) {
            Variable ltscale;
            ltscale.kind = Kind::real;
            ltscale.real = 1.0;
            drawing_->variables()["LTSCALE"] = ltscale;
        }
        if (tags_.highest_handle() > largest_file_handle) {
            const std::string why = "a handle above " + hex(largest_file_handle) +
                                    " leaves no room for the handles of new entities";
            if (tags_.highest_handle_line() == 0) mode_.refuse(why);
            else mode_.fail(tags_.highest_handle_line(), why);
            error = mode_.error();
            return nullptr;
        }
        parts_->next_handle = std::max(handle_seed_, tags_.highest_handle() + 1);
        filing_.give_new_handles(parts_->next_handle, parts_->tables);
        if (drawing_->version() != DxfVersion::r12) {
            filing_.mend_entity_pointers();
            if (objects_section_ < parts_->sections.size()) {
                filing_.mend_objects(parts_->sections[objects_section_], static_cast<std::uint32_t>(objects_section_),
                                     object_lines_);
            }
        }
        drawing_->set_next_handle(parts_->next_handle);
        parts_->notes = filing_.notes();
        if (!code_page_note_.empty()) parts_->notes.insert(parts_->notes.begin(), code_page_note_);
        const std::string odd = odd_texts_note(tags_.decoder(), mode_.name());
        if (!odd.empty()) parts_->notes.push_back(odd);
        drawing_->file_parts() = parts_;
        mode_.finish();
        return std::move(drawing_);
    }

private:
    static const RawTag* raw_tag(const RawTags& tags, int code) {
        for (const RawTag& tag : tags) {
            if (tag.code == code) return &tag;
        }
        return nullptr;
    }

    bool marks(const Read& tag, std::string_view value) const {
        return tag.code == group::entity_type && trim(tag.value) == value;
    }

    // Raw tags up to (not including) the next 0 tag, which is left pending.
    bool raw_until_zero(RawTags& into) {
        Read tag;
        for (;;) {
            if (!tags_.need(tag)) return false;
            if (tag.code == group::entity_type) {
                tags_.leave_pending(tag);
                return true;
            }
            if (!tags_.finite_if_number(tag)) return false;
            into.push_back(RawTag{tag.code, std::string(text_of(tag))});
        }
    }

    // The value of tag as the drawing holds it: a text decoded.
    std::string_view text_of(const Read& tag) {
        return code_info(tag.code).kind == Kind::text ? tags_.decoded(tag) : tag.value;
    }

    // The file's texts are in UTF-8 from R2007 on, in the code page the
    // header names before: the header's own texts are decoded once it has
    // said which.
    void choose_encoding() {
        const CodePage* page = nullptr;
        if (drawing_->version() < DxfVersion::r2007) {
            page = &default_code_page();
            for (std::size_t k = 0; k < parts_->header.size(); ++k) {
                const RawTags& variable = parts_->header[k];
                if (variable.size() < 2 || trim(variable[0].value) != "$DWGCODEPAGE") continue;
                page = code_page_named(variable[1].value);
                if (page == nullptr) {
                    page = &default_code_page();
                    code_page_note_ = mode_.where(header_lines_[k]) + "code page " + std::string(trim(variable[1].value)) +
                                      " is not one this host knows: its texts are read as " + page->name +
                                      ", and saved back so";
                }
                break;
            }
        }
        tags_.decoder().set_code_page(page);
        // Each variable once, should a file hold two HEADER sections.
        for (std::size_t k = header_decoded_; k < parts_->header.size(); ++k) {
            for (RawTag& tag : parts_->header[k]) {
                if (code_info(tag.code).kind != Kind::text) continue;
                const std::string_view value = tags_.decoder().text(tag.value, header_lines_[k]);
                if (value.data() != tag.value.data()) tag.value = std::string(value);
            }
        }
        header_decoded_ = parts_->header.size();
    }

    // Refuses tag where wanted was expected, showing the start of its value.
    bool unexpected(const Read& tag, const char* wanted) {
        return mode_.fail(tag.line, std::string("expected ") + wanted + ", found " + std::to_string(tag.code) + " \"" +
                                  std::string(tag.value.substr(0, 40)) + "\"");
    }

    bool sections() {
        Read tag;
        for (;;) {
            if (!tags_.need(tag)) return false;
            if (tag.code == group::comment) continue;
            if (marks(tag, "EOF")) return true;
            if (!marks(tag, "SECTION")) {
                return unexpected(tag, "0 SECTION or 0 EOF");
            }
            Read name;
            if (!tags_.need(name)) return false;
            if (name.code != group::name) return mode_.fail(name.line, "a SECTION must be followed by its name (group 2)");
            const std::string_view section = trim(name.value);
            bool ok = false;
            if (section == "HEADER") ok = header(), own_sections_ = std::max(own_sections_, 1);
            else if (section == "TABLES") ok = tables(), own_sections_ = std::max(own_sections_, 2);
            else if (section == "BLOCKS") ok = blocks(), own_sections_ = std::max(own_sections_, 3);
            else if (section == "ENTITIES") ok = entities(), own_sections_ = std::max(own_sections_, 4);
            else ok = other_section(name);
            if (!ok) return false;
        }
    }

    bool header() {
        tags_.set_in_header(true);
        const bool ok = header_variables();
        tags_.set_in_header(false);
        if (ok) choose_encoding();
        return ok;
    }

    bool header_variables() {
        Read tag;
        RawTags* current = nullptr;
        enum class Kept { file, version, ltscale, seed, dropped } kept = Kept::file;
        for (;;) {
            if (!tags_.need(tag)) return false;
            if (tag.code == group::entity_type) {
                if (marks(tag, "ENDSEC")) return true;
                return mode_.fail(tag.line, "the HEADER section has no ENDSEC before \"" + std::string(tag.value) + "\"");
            }
            if (tag.code == group::variable) {
                const std::string_view name = trim(tag.value);
                current = nullptr;
                kept = Kept::file;
                if (name == "$ACADVER") {
                    kept = Kept::version;
                } else if (name == "$LTSCALE") {
                    kept = Kept::ltscale;
                } else if (name == "$HANDSEED") {
                    kept = Kept::seed;
                } else if (name == "$HANDLING") {
                    kept = Kept::dropped;  // the writer says whether handles are on
                } else {
                    parts_->header.push_back({RawTag{tag.code, std::string(tag.value)}});
                    header_lines_.push_back(tag.line + 1);
                    current = &parts_->header.back();
                }
                continue;
            }
            switch (kept) {
                case Kept::file:
                    if (current == nullptr) {
                        return mode_.fail(tag.line, "group " + std::to_string(tag.code) + " before the first header variable");
                    }
                    if (!tags_.finite_if_number(tag)) return false;
                    current->push_back(RawTag{tag.code, std::string(tag.value)});
                    break;
                case Kept::version: {
                    const std::string_view version = trim(tag.value);
                    if (!readable_version(version)) {
                        return mode_.refuse("DXF version " + release_of(version) + " is not one this host reads (" +
                                            version_list() + "); save it as one of them to open it here");
                    }
                    const DxfVersion read = version_of_code(version).value_or(DxfVersion::r12);
                    drawing_->set_version(read);
                    filing_.check_owners(read != DxfVersion::r12);
                    break;
                }
                case Kept::ltscale: {
                    Variable ltscale;
                    ltscale.kind = Kind::real;
                    if (!tags_.real_of(tag, ltscale.real)) return false;
                    if (!ltscale_allowed(ltscale.real)) {
                        return mode_.fail(tag.line + 1, "$LTSCALE " + std::string(trim(tag.value)) +
                                                            " is not a scale: it must be above 0");
                    }
                    drawing_->variables()["LTSCALE"] = ltscale;
                    break;
                }
                case Kept::seed: {
                    std::uint64_t seed = 0;
                    if (hex_value(tag.value, seed)) {
                        if (seed > largest_file_handle) {
                            return mode_.fail(tag.line + 1, "$HANDSEED " + std::string(trim(tag.value)) +
                                                                " leaves no room for the handles of new entities");
                        }
                        handle_seed_ = seed;
                    }
                    break;
                }
                case Kept::dropped: break;
            }
        }
    }

    bool tables() {
        Read tag;
        for (;;) {
            if (!tags_.need(tag)) return false;
            if (marks(tag, "ENDSEC")) return true;
            if (tag.code == group::comment) continue;
            if (!marks(tag, "TABLE")) {
                return unexpected(tag, "0 TABLE in the TABLES section");
            }
            FileParts::Table table;
            RawTags head;
            if (!raw_until_zero(head)) return false;
            bool named = false;
            for (const RawTag& raw : head) {
                if (raw.code == group::name && !named) {
                    table.name = std::string(trim(raw.value));
                    named = true;
                } else {
                    table.head.push_back(raw);
                }
            }
            if (!named) return mode_.fail(tag.line, "a TABLE without its name (group 2)");
            const std::size_t table_index = parts_->tables.size();
            if (!filing_.table_handle(table.head, tag.line, Filing::Place::table_head, table.name, table_index, 0))
                return false;
            const std::string kind = upper(table.name);
            for (;;) {
                if (!tags_.need(tag)) return false;  // a 0 tag, left by raw_until_zero
                if (marks(tag, "ENDTAB")) break;
                if (marks(tag, "ENDSEC") || marks(tag, "EOF")) return mode_.fail(tag.line, "table " + table.name + " has no ENDTAB");
                const std::size_t entry_line = tag.line;
                RawTags entry{RawTag{tag.code, std::string(tag.value)}};
                if (!raw_until_zero(entry)) return false;
                if (!filing_.table_handle(entry, entry_line, Filing::Place::table_entry, table.name, table_index,
                                          table.entries.size()))
                    return false;
                std::string entry_name;
                for (const RawTag& raw : entry) {
                    if (raw.code == group::name) {
                        entry_name = std::string(trim(raw.value));
                        break;
                    }
                }
                if (kind == "LAYER" && !entry_name.empty()) tags_.note_layer(entry_name);
                if (kind == "APPID" && !entry_name.empty()) drawing_->add_application(entry_name);
                if (kind == "BLOCK_RECORD") {
                    if (const RawTag* handle = raw_tag(entry, group::handle)) filing_.block_record(entry_name, handle->value);
                }
                table.entries.push_back(std::move(entry));
            }
            parts_->tables.push_back(std::move(table));
        }
    }

    bool blocks() {
        Read tag;
        for (;;) {
            if (!tags_.need(tag)) return false;
            if (marks(tag, "ENDSEC")) return true;
            if (tag.code == group::comment) continue;
            if (!marks(tag, "BLOCK")) {
                return unexpected(tag, "0 BLOCK in the BLOCKS section");
            }
            const std::size_t block_line = tag.line;
            TagList header;
            Listed header_tags(header);
            if (!tags_.entity(tag, header_tags)) return false;
            const Tag* name = find_tag(header, group::name);
            if (name == nullptr || name->text.empty()) return mode_.fail(block_line, "a BLOCK without its name (group 2)");
            if (drawing_->find_block(name->text) != nullptr) {
                return mode_.fail(block_line, "block " + name->text + " is defined twice");
            }
            const std::int32_t index = drawing_->add_block(name->text, header, {});
            if (!filing_.listed_handle(header, block_line, Filing::Place::block_header, index)) return false;
            const bool later = drawing_->version() != DxfVersion::r12;
            if (later && !filing_.block_owner(index, drawing_->block(index).header, block_line)) return false;
            Sequences sequences;
            for (;;) {
                if (!tags_.need(tag)) return false;
                if (tag.code != group::entity_type) return mode_.fail(tag.line, "expected an entity (group 0)");
                if (marks(tag, "ENDSEC") || marks(tag, "EOF") || marks(tag, "BLOCK")) {
                    return mode_.fail(tag.line, "block " + drawing_->block(index).name + " has no ENDBLK");
                }
                if (marks(tag, "ENDBLK")) {
                    if (sequences.open_at_end()) filing_.close_sequence(index, sequences, tag.line);
                    const std::size_t end_line = tag.line;
                    TagList end;
                    Listed end_tags(end);
                    if (!tags_.entity(tag, end_tags)) return false;
                    drawing_->block(index).end = std::move(end);
                    if (!filing_.listed_handle(drawing_->block(index).end, end_line, Filing::Place::block_end, index)) {
                        return false;
                    }
                    if (later && !filing_.block_owner(index, drawing_->block(index).end, end_line)) return false;
                    break;
                }
                const std::size_t line = tag.line;
                if (!tags_.packed_entity(tag)) return false;
                if (!take(index, sequences, line)) return false;
            }
        }
    }

    bool entities() {
        Read tag;
        for (;;) {
            // Large drawings are read in parts at once, from the 0 line of
            // an entity: the one read last is read again.
            if (entity_parts_ && !batch()) return false;
            if (!tags_.need(tag)) return false;
            const std::string_view type = trim(tag.value);
            if (tag.code == group::entity_type && type == "ENDSEC") {
                if (model_sequences_.open_at_end()) filing_.close_sequence(model_space, model_sequences_, tag.line);
                return true;
            }
            if (tag.code == group::comment) continue;
            if (tag.code != group::entity_type) return mode_.fail(tag.line, "expected an entity (group 0)");
            if (type == "EOF" || type == "SECTION") return mode_.fail(tag.line, "the ENTITIES section has no ENDSEC");
            if (!tags_.packed_entity(tag)) return false;
            if (!take(model_space, model_sequences_, tag.line)) return false;
        }
    }

    bool other_section(const Read& name) {
        RawTags section{RawTag{name.code, std::string(name.value)}};
        // The objects' handles are checked as the entities' are.
        const bool objects = trim(name.value) == "OBJECTS";
        bool handle_due = false;  // after an object's 0 tag, before its handle
        std::size_t object_line = 0;
        std::size_t object_at = 0;  // the place of its 0 tag in the section
        std::vector<std::size_t> lines;  // of each object's 0 tag
        std::string object;
        Read tag;
        for (;;) {
            if (!tags_.need(tag)) return false;
            if (marks(tag, "ENDSEC")) break;
            if (marks(tag, "EOF")) return mode_.fail(tag.line, "section " + std::string(trim(name.value)) + " has no ENDSEC");
            if (!tags_.finite_if_number(tag)) return false;
            if (objects) {
                if (tag.code == group::entity_type) {
                    handle_due = true;
                    object_line = tag.line;
                    object_at = section.size();
                    lines.push_back(tag.line);
                    object.assign(trim(tag.value));
                } else if (handle_due && (tag.code == group::handle || tag.code == group::xdata_app)) {
                    handle_due = false;
                    const HandleHolder holder{HandleHolder::Kind::object,
                                              static_cast<std::uint32_t>(parts_->sections.size()),
                                              static_cast<std::uint32_t>(object_at)};
                    if (tag.code == group::handle && !filing_.raw_handle(tag.value, object_line, object, holder))
                        return false;
                }
            }
            section.push_back(RawTag{tag.code, std::string(text_of(tag))});
        }
        if (objects && objects_section_ == no_section) {  // a second one is kept, not looked into
            objects_section_ = parts_->sections.size();
            object_lines_ = std::move(lines);
        }
        parts_->sections.push_back(std::move(section));
        parts_->section_places.push_back(static_cast<std::uint8_t>(own_sections_));
        return true;
    }

    // Files the entity tags_ packed last, which starts at line in space
    // (dxf_checks.h); false when it is refused.
    bool take(std::int32_t space, Sequences& sequences, std::size_t line) {
        return filing_.take(space, sequences, tags_.packed().data(), tags_.packed().size(), line, tags_.facts());
    }

    // Reads entities from the text at hand in parts, batch after batch,
    // and files what they read in file order, each batch while the workers
    // read the next; the reader then goes on after the last entity taken,
    // where it reads any fault with its line. False when an entity taken is
    // refused (told).
    bool batch() {
        Parts::Taken filed;            // the batch read last, to be filed
        std::size_t filed_lines = 0;   // the lines before it
        std::uint64_t filed_end = 0;   // where it ends in the file
        for (;;) {
            const std::string_view text = lexer_.window(entity_parts_->least(), entity_parts_->most());
            if (text.empty()) break;
            const std::size_t lines_before = lexer_.line();
            entity_parts_->start(text, tags_.decoder().code_page());
            const bool ok = file_batch(filed, filed_lines, filed_end);
            lexer_.read_ahead(entity_parts_->most());
            const Parts::Taken taken = entity_parts_->finish();
            if (!ok) return false;
            lexer_.skip(taken.bytes, taken.lines);
            filed = taken;
            filed_lines = lines_before;
            filed_end = lexer_.consumed();
            // A part that stopped short of the next leaves the rest to this
            // reader, as does a batch that read nothing.
            if (!taken.whole || taken.bytes == 0) break;
        }
        return file_batch(filed, filed_lines, filed_end);
    }

    // Files the entities of the runs of batch, which starts after line
    // lines and ends at end of the file; false when one is refused (told).
    bool file_batch(const Parts::Taken& batch, std::size_t lines, std::uint64_t end) {
        for (std::size_t r = 0; r < batch.count; ++r) {
            Run& run = batch.runs[r];
            std::size_t offset = 0;
            std::size_t open_at = 0;
            const auto* const open = reinterpret_cast<const char*>(run.open.data());
            for (std::size_t k = 0; k < run.sizes.size(); ++k) {
                const std::size_t line = lines + run.entity_lines[k] + 1;
                const packed::Known known{drawing_shape(run, run.shape_ids[k]),
                                          std::string_view(open + open_at, run.open_sizes[k]), run.own_keys[k] != 0};
                if (!filing_.take(model_space, model_sequences_, run.bytes.data() + offset, run.sizes[k], line,
                                  run.facts[k], known))
                    return false;
                offset += run.sizes[k];
                open_at += run.open_sizes[k];
            }
            tags_.decoder().add_odd(run.decoder, lines);
            lines += run.lines;
            for (const std::string& layer : run.layers) tags_.note_layer(layer);
            for (const std::string& app : run.applications) tags_.note_application(app);
            tags_.raise_highest_handle(run.highest_handle);
        }
        if (batch.count > 0) mode_.read_to(end);
        return true;
    }

    // The drawing's number of shape of run's shapes (0: none), looked up
    // once it has one.
    std::uint32_t drawing_shape(Run& run, std::uint32_t shape) const {
        if (shape < run.drawing_shapes.size() && run.drawing_shapes[shape] != 0) return run.drawing_shapes[shape];
        if (shape == 0) return 0;
        if (run.drawing_shapes.size() <= shape) {
            run.drawing_shapes.resize(shape + 1, 0);
            run.looked_at.resize(shape + 1, ~std::size_t{0});
        }
        std::uint32_t& known = run.drawing_shapes[shape];
        if (known == 0 && run.looked_at[shape] != drawing_->shape_count()) {
            known = drawing_->shape_keyed(run.shapes->key(shape));
            run.looked_at[shape] = drawing_->shape_count();
        }
        return known;
    }

    Lexer lexer_;
    std::unique_ptr<Drawing> drawing_;
    std::shared_ptr<FileParts> parts_;
    Telling mode_;
    Filing filing_;
    packed::Buffer packed_;  // reused for every entity
    TagReader<Telling> tags_;
    std::uint64_t handle_seed_ = 1;
    std::unique_ptr<Parts> entity_parts_;  // the reader of parts, when it may use threads
    std::string code_page_note_;           // the header's code page is unknown: how its texts are read
    std::vector<std::size_t> header_lines_;  // the line of each variable's name in parts_->header
    std::size_t header_decoded_ = 0;         // the variables of parts_->header whose texts are decoded
    Sequences model_sequences_;
    int own_sections_ = 0;  // of HEADER, TABLES, BLOCKS, ENTITIES: the last read, 1 to 4
    static constexpr std::size_t no_section = ~std::size_t{0};
    std::size_t objects_section_ = no_section;  // the OBJECTS section's index in parts_->sections
    std::vector<std::size_t> object_lines_;      // the line of each of its objects' 0 tags
};

// A drawing read by read, or nullptr with the reason in error when the
// memory runs out: the drawing being built is dropped whole.
template <typename Read>
std::unique_ptr<Drawing> out_of_memory_refused(const std::string& name, std::string& error, const Read& read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    error = name + ": out of memory; the drawing is too large to open with the memory at hand";
    return nullptr;
}

}  // namespace

DxfLoadThreads default_load_threads() {
    static const unsigned cores = std::thread::hardware_concurrency();
    DxfLoadThreads threads;
    threads.workers = std::min(cores == 0 ? 1u : cores, 8u);
    threads.batch = dxf::batch_minimum;
    threads.part = dxf::part_minimum;
    return threads;
}

std::unique_ptr<Drawing> read_dxf(std::string_view text, const std::string& name, std::string& error,
                                  const DxfLoadThreads& threads) {
    text = without_bom(text);
    if (refuse_early(text, true, name, error)) return nullptr;
    return out_of_memory_refused(name, error, [&] {
        Lines lines(text);
        Reader reader(lines, name, text.size(), threads);
        return reader.read(error);
    });
}

std::unique_ptr<Drawing> read_dxf(std::string_view text, const std::string& name, std::string& error) {
    return read_dxf(text, name, error, default_load_threads());
}

std::unique_ptr<Drawing> load_dxf(const std::string& path, std::string& error, bool files_only) {
    bool not_regular = false;
    std::FILE* file = files_only ? platform::open_to_read(path, "rb", not_regular) : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path + ": " + (not_regular ? "a pipe or a device, not a file" : std::strerror(errno));
        return nullptr;
    }
    const platform::InputFile closer(file);
    // The size, for the progress shown; a pipe has none.
    std::uint64_t size = 0;
    const platform::FileStatus status = platform::file_status(path);
    if (status.kind == platform::FileStatus::Kind::regular) size = status.size;

    // Look at the start first: a binary or empty file gets its own message.
    char start[4096];
    const std::size_t got = std::fread(start, 1, sizeof start, file);
    if (std::ferror(file)) {  // a directory, or a device that fails
        error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    const std::string_view head = without_bom(std::string_view(start, got));
    if (refuse_early(head, got < sizeof start, path, error)) return nullptr;

    // Reading goes on from what was read, so a pipe reads as a file does.
    return out_of_memory_refused(path, error, [&] {
        Lines lines(file, head);
        Reader reader(lines, path, size, default_load_threads());
        return reader.read(error);
    });
}

}  // namespace hostsim
