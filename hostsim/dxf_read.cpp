// Reading ASCII DXF into a new drawing: the section grammar.
//
// The lexer (dxf_lex.h) cuts the file into tags; the grammar here puts
// them together into sections, tables, blocks and entities. The drawing is
// built aside and handed over only when the whole file has been read, so a
// refused file leaves nothing behind. Errors name the file and the line.
// The ENTITIES section of a large drawing is read in parts at once
// (dxf_parts.h), a few hundred kilobytes of text at a time, and taken in
// file order.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

#include "hostsim/dxf.h"
#include "hostsim/dxf_checks.h"
#include "hostsim/dxf_entity.h"
#include "hostsim/dxf_lex.h"
#include "hostsim/dxf_parts.h"
#include "hostsim/file_writer.h"
#include "hostsim/platform.h"

namespace hostsim {

namespace {

using namespace dxf;

// A binary DXF opens with a line that ends in these words, then SUB and NUL.
constexpr char binary_mark_text[] = "Binary DXF\r\n\x1a";
constexpr std::string_view binary_mark(binary_mark_text, sizeof binary_mark_text);  // with its NUL

bool is_binary(std::string_view start) {
    const std::size_t at = start.find(binary_mark);
    return at != std::string_view::npos && start.substr(0, at).find('\n') == std::string_view::npos;
}

// The release a version string names, for messages.
std::string release_of(std::string_view version) {
    static const std::pair<const char*, const char*> known[] = {
        {"AC1012", "R13"},   {"AC1014", "R14"},   {"AC1015", "R2000"}, {"AC1018", "R2004"},
        {"AC1021", "R2007"}, {"AC1024", "R2010"}, {"AC1027", "R2013"}, {"AC1032", "R2018"}};
    for (const auto& [code, release] : known) {
        if (version == code) return std::string(version) + " (" + release + ")";
    }
    return std::string(version);
}

// True when version is R12 or earlier: "AC1009" and below, and the older
// "AC1.2" .. "AC2.10" forms.
bool readable_version(std::string_view version) {
    if (version.size() == 6 && version.substr(0, 2) == "AC") {
        int number = 0;
        const auto result = std::from_chars(version.data() + 2, version.data() + 6, number);
        if (result.ec == std::errc() && result.ptr == version.data() + 6) return number <= 1009;
        return false;
    }
    return version.substr(0, 4) == "AC1." || version.substr(0, 4) == "AC2.";
}

// The version a binary DXF names in its $ACADVER, if it can be found.
std::string binary_version(std::string_view text) {
    const auto at = text.find("$ACADVER");
    if (at == std::string_view::npos) return {};
    const auto version = text.find("AC", at + 8);
    if (version == std::string_view::npos || version > at + 16) return {};
    std::string result;
    for (std::size_t k = version; k < text.size() && k < version + 8 && text[k] != '\0'; ++k) result += text[k];
    return result;
}


// The main reader's Mode (see dxf_entity.h): faults told with the file and
// line, progress shown, layers and applications filed in the drawing.
class Telling {
public:
    Telling(std::string name, std::uint64_t size, Drawing& drawing)
        : name_(std::move(name)), progress_("Loading " + name_, size), drawing_(drawing) {}

    // "NAME line N: ", the start of a fault's or a note's text.
    std::string where(std::size_t line) const { return name_ + " line " + std::to_string(line) + ": "; }

    bool fail(std::size_t line, const std::string& message) {
        error_ = name_ + " line " + std::to_string(line) + ": " + message;
        return false;
    }
    template <typename Make>
    bool fault(std::size_t line, const Make& message) {
        return fail(line, message());
    }
    // A fault of the whole file, with no line.
    bool refuse(const std::string& message) {
        error_ = name_ + ": " + message;
        return false;
    }
    void read_to(std::uint64_t consumed) { progress_.update(consumed); }
    void finish() { progress_.finish(); }

    // Layer names are compared as the table's entry names are read:
    // trimmed, so that an entity's layer and a table entry with blanks
    // around the name are one layer, listed where it first appeared. A
    // blank name makes no layer.
    void layer(const std::string& layer) {
        const std::string name(trim(layer));
        if (name.empty()) return;
        drawing_.add_layer(name);
    }
    void application(const std::string& app) {
        if (!app.empty()) drawing_.add_application(app);
    }

    const std::string& error() const { return error_; }

private:
    std::string name_;
    Progress progress_;
    Drawing& drawing_;
    std::string error_;
};

class Reader {
public:
    Reader(Lines& lines, std::string name, std::uint64_t size, const DxfLoadThreads& threads)
        : lexer_(lines), drawing_(std::make_unique<Drawing>()), parts_(std::make_shared<FileParts>()),
          mode_(std::move(name), size, *drawing_), tags_(lexer_, mode_, packed_) {
        DxfLoadThreads chosen = threads;
        if (chosen.part == 0) chosen.part = 1;
        if (chosen.workers > 1) entity_parts_ = std::make_unique<Parts>(chosen);
    }

    std::unique_ptr<Drawing> read(std::string& error) {
        if (!sections() || !no_block_inserts_itself()) {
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
        give_new_handles();
        parts_->notes = std::move(notes_);
        drawing_->file_parts() = parts_;
        mode_.finish();
        return std::move(drawing_);
    }

private:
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
            into.push_back(RawTag{tag.code, std::string(tag.value)});
        }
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
            if (section == "HEADER") ok = header();
            else if (section == "TABLES") ok = tables();
            else if (section == "BLOCKS") ok = blocks();
            else if (section == "ENTITIES") ok = entities();
            else ok = other_section(name);
            if (!ok) return false;
        }
    }

    bool header() {
        tags_.set_in_header(true);
        const bool ok = header_variables();
        tags_.set_in_header(false);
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
                        return mode_.refuse("DXF version " + release_of(version) +
                                            " is later than R12 (AC1009); save it as DXF R12 to open it here");
                    }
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
            const std::string kind = upper(table.name);
            for (;;) {
                if (!tags_.need(tag)) return false;  // a 0 tag, left by raw_until_zero
                if (marks(tag, "ENDTAB")) break;
                if (marks(tag, "ENDSEC") || marks(tag, "EOF")) return mode_.fail(tag.line, "table " + table.name + " has no ENDTAB");
                RawTags entry{RawTag{tag.code, std::string(tag.value)}};
                if (!raw_until_zero(entry)) return false;
                std::string entry_name;
                for (const RawTag& raw : entry) {
                    if (raw.code == group::name) {
                        entry_name = std::string(trim(raw.value));
                        break;
                    }
                }
                if (kind == "LAYER" && !entry_name.empty()) tags_.note_layer(entry_name);
                if (kind == "APPID" && !entry_name.empty()) drawing_->add_application(entry_name);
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
            if (!listed_handle(header, block_line, Holder::Place::block_header, index)) return false;
            Sequences sequences;
            for (;;) {
                if (!tags_.need(tag)) return false;
                if (tag.code != group::entity_type) return mode_.fail(tag.line, "expected an entity (group 0)");
                if (marks(tag, "ENDSEC") || marks(tag, "EOF") || marks(tag, "BLOCK")) {
                    return mode_.fail(tag.line, "block " + drawing_->block(index).name + " has no ENDBLK");
                }
                if (marks(tag, "ENDBLK")) {
                    if (sequences.open_at_end()) close_sequence(index, sequences, tag.line);
                    const std::size_t end_line = tag.line;
                    TagList end;
                    Listed end_tags(end);
                    if (!tags_.entity(tag, end_tags)) return false;
                    drawing_->block(index).end = std::move(end);
                    if (!listed_handle(drawing_->block(index).end, end_line, Holder::Place::block_end, index)) {
                        return false;
                    }
                    break;
                }
                const std::size_t line = tag.line;
                if (!tags_.packed_entity(tag)) return false;
                if (!take(index, sequences, line)) return false;
                const EntityId id = drawing_->block(index).entities.back();
                if (same_upper(drawing_->type_of(id), "INSERT")) {
                    if (const auto inserted = drawing_->text_of(id, group::name)) {
                        block_inserts_.push_back(BlockInsert{index, std::string(*inserted), line});
                    }
                }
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
                if (model_sequences_.open_at_end()) close_sequence(model_space, model_sequences_, tag.line);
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
        Read tag;
        for (;;) {
            if (!tags_.need(tag)) return false;
            if (marks(tag, "ENDSEC")) break;
            if (marks(tag, "EOF")) return mode_.fail(tag.line, "section " + std::string(trim(name.value)) + " has no ENDSEC");
            if (!tags_.finite_if_number(tag)) return false;
            section.push_back(RawTag{tag.code, std::string(tag.value)});
        }
        parts_->sections.push_back(std::move(section));
        return true;
    }


    // Reads entities from the text at hand in parts, and files what they
    // read in file order; the reader then goes on after the last entity
    // taken, where it reads any fault with its line. False when an entity
    // taken is refused (told).
    bool batch() {
        const std::string_view text = lexer_.window(entity_parts_->least(), entity_parts_->most());
        if (text.empty()) return true;
        bool refused = false;
        std::size_t lines_before = lexer_.line();  // the lines before the run at hand
        const Parts::Taken taken = entity_parts_->read(text, [&](const Run& run) {
            std::size_t offset = 0;
            for (std::size_t k = 0; k < run.sizes.size() && !refused; ++k) {
                const std::size_t line = lines_before + run.entity_lines[k] + 1;
                refused = !take(model_space, model_sequences_, run.bytes.data() + offset, run.sizes[k], line,
                                run.facts[k]);
                offset += run.sizes[k];
            }
            lines_before += run.lines;
            if (refused) return;
            for (const std::string& layer : run.layers) tags_.note_layer(layer);
            for (const std::string& app : run.applications) tags_.note_application(app);
            tags_.raise_highest_handle(run.highest_handle);
        });
        if (refused) return false;
        lexer_.skip(taken.bytes, taken.lines);
        mode_.read_to(lexer_.consumed());
        return true;
    }

    // --- the order and the handles of the entities (dxf_checks.h)

    // Where an entity given a new handle at the end of the load is.
    struct Holder {
        enum class Place { entity, block_header, block_end } place;
        EntityId id;          // an entity's
        std::int32_t block;   // a block header's or end's
        std::size_t line;     // of its 0 tag
    };

    // Files the entity tags_ packed last, which starts at line in space,
    // after a SEQEND when the sequence before it lacks one; false when it
    // is refused.
    bool take(std::int32_t space, Sequences& sequences, std::size_t line) {
        return take(space, sequences, tags_.packed().data(), tags_.packed().size(), line, tags_.facts());
    }
    // The same of a packed entity whose facts a worker noted.
    bool take(std::int32_t space, Sequences& sequences, const unsigned char* data, std::size_t size,
              std::size_t line, const EntityFacts& facts) {
        const Sequences::Step step = sequences.before(facts, line, [&] { return type_of(data, size); });
        if (step == Sequences::Step::refuse) return mode_.fail(line, sequences.why());
        if (step == Sequences::Step::close_first) close_sequence(space, sequences, line);
        if (facts.has_handle && facts.handle_readable && facts.handle > largest_file_handle) {
            return mode_.fail(line, too_large(facts.handle));
        }
        const EntityId id = drawing_->append_packed(space, data, size, facts.has_handle);
        sequences.filed(id);
        if (facts.has_handle && facts.handle_readable && !handles_.insert(facts.handle)) {
            repeated_.push_back(Holder{Holder::Place::entity, id, space, line});
        }
        return true;
    }

    // The handle of a block's header or end, listed.
    bool listed_handle(const TagList& tags, std::size_t line, Holder::Place place, std::int32_t block) {
        const Tag* handle = find_tag(tags, group::handle);
        std::uint64_t value = 0;
        if (handle == nullptr || !hex_value(handle->text, value)) return true;
        if (value > largest_file_handle) return mode_.fail(line, too_large(value));
        if (!handles_.insert(value)) repeated_.push_back(Holder{place, 0, block, line});
        return true;
    }

    std::string too_large(std::uint64_t handle) const {
        return "handle " + hex(handle) + " is above " + hex(largest_file_handle) +
               " and leaves no room for the handles of new entities";
    }

    // The type of a packed entity, its first tag's text.
    static std::string_view type_of(const unsigned char* data, std::size_t size) {
        packed::Cursor cursor(data, size);
        return cursor.next() && cursor.code == group::entity_type ? trim(cursor.text()) : std::string_view();
    }

    // Adds the SEQEND the sequence before line lacks, on its owner's layer,
    // with a note.
    void close_sequence(std::int32_t space, const Sequences& sequences, std::size_t line) {
        const auto layer = drawing_->text_of(sequences.closed_owner(), group::layer);
        const std::string owner_layer = layer ? std::string(*layer) : std::string("0");
        drawing_->append(space, TagList{Tag::of_text(group::entity_type, "SEQEND"),
                                        Tag::of_text(group::layer, owner_layer)});
        notes_.push_back(mode_.where(line) + sequences.closed());
    }

    // Gives each entity that repeats an earlier one's handle a new handle,
    // above every handle of the file, with a note.
    void give_new_handles() {
        for (const Holder& holder : repeated_) {
            const std::uint64_t fresh = parts_->next_handle++;
            TagList tags;
            if (holder.place == Holder::Place::entity) tags = drawing_->tags(holder.id);
            Block* block = holder.place == Holder::Place::entity ? nullptr : &drawing_->block(holder.block);
            TagList& list = block == nullptr ? tags : holder.place == Holder::Place::block_header ? block->header
                                                                                                  : block->end;
            std::string old;
            for (Tag& tag : list) {
                if (tag.code == group::handle) {
                    old = tag.text;
                    tag.text = hex(fresh);
                    break;
                }
            }
            if (block == nullptr) drawing_->replace(holder.id, tags);
            notes_.push_back(mode_.where(holder.line) + "handle " + std::string(trim(old)) +
                             " is held by an entity before; this one is given handle " + hex(fresh));
        }
    }

    static std::string hex(std::uint64_t value) {
        char text[17];
        const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
        std::string result(text, end);
        return upper(result);
    }

    // Refuses a block that inserts itself, directly or through others,
    // naming the insert that closes the loop: such a block has no extent and
    // no picture. The walk keeps its own stack, for blocks nested many
    // thousands deep.
    bool no_block_inserts_itself() {
        const std::size_t count = drawing_->block_count();
        if (block_inserts_.empty()) return true;
        // The inserts of each block, as block indexes: block_inserts_ is in
        // file order, so each block's run is one range of it.
        std::vector<std::int32_t> target(block_inserts_.size(), -1);
        std::vector<std::size_t> first(count + 1, 0);
        for (std::size_t k = 0; k < block_inserts_.size(); ++k) {
            target[k] = drawing_->block_index(block_inserts_[k].name);
            ++first[static_cast<std::size_t>(block_inserts_[k].block) + 1];
        }
        for (std::size_t b = 0; b < count; ++b) first[b + 1] += first[b];
        enum : unsigned char { unseen, open, done };
        std::vector<unsigned char> state(count, unseen);
        struct Step {
            std::int32_t block;
            std::size_t next;  // index into block_inserts_
        };
        std::vector<Step> path;
        for (std::size_t root = 0; root < count; ++root) {
            if (state[root] != unseen) continue;
            state[root] = open;
            path.push_back({static_cast<std::int32_t>(root), first[root]});
            while (!path.empty()) {
                Step& step = path.back();
                const auto block = static_cast<std::size_t>(step.block);
                if (step.next == first[block + 1]) {
                    state[block] = done;
                    path.pop_back();
                    continue;
                }
                const std::size_t k = step.next++;
                if (target[k] < 0) continue;
                const auto inner = static_cast<std::size_t>(target[k]);
                if (state[inner] == open) return refuse_loop(path, target[k], block_inserts_[k].line);
                if (state[inner] == unseen) {
                    state[inner] = open;
                    path.push_back({target[k], first[inner]});
                }
            }
        }
        return true;
    }

    template <typename Path>
    bool refuse_loop(const Path& path, std::int32_t back_to, std::size_t line) {
        const std::string& last = drawing_->block(path.back().block).name;
        if (path.back().block == back_to) return mode_.fail(line, "block " + last + " inserts itself");
        std::size_t from = path.size();
        while (from > 0 && path[from - 1].block != back_to) --from;
        --from;
        // The loop's blocks, the first few and the last, however long it is.
        const std::size_t length = path.size() - from;
        std::string loop;
        for (std::size_t k = from; k < path.size(); ++k) {
            if (length > 8 && k == from + 5) {
                loop += " -> ... (" + std::to_string(length - 6) + " more)";
                k = path.size() - 1;
            }
            if (k != from) loop += " -> ";
            loop += drawing_->block(path[k].block).name;
        }
        loop += " -> " + drawing_->block(back_to).name;
        return mode_.fail(line, "block " + last + " inserts block " + drawing_->block(back_to).name +
                                    ", which inserts " + last + " in turn (" + loop + "): a block may not insert itself");
    }

    // An INSERT in a block: the block, the name inserted, its line.
    struct BlockInsert {
        std::int32_t block;
        std::string name;
        std::size_t line;
    };

    Lexer lexer_;
    std::unique_ptr<Drawing> drawing_;
    std::shared_ptr<FileParts> parts_;
    Telling mode_;
    packed::Buffer packed_;  // reused for every entity
    TagReader<Telling> tags_;
    std::uint64_t handle_seed_ = 1;
    std::unique_ptr<Parts> entity_parts_;  // the reader of parts, when it may use threads
    std::vector<BlockInsert> block_inserts_;  // in file order
    Sequences model_sequences_;
    HandlesSeen handles_;
    std::vector<Holder> repeated_;   // the entities that hold a handle seen before, in file order
    std::vector<std::string> notes_;  // what was mended, in file order
};

// Refuses text that is no ASCII DXF at all before it is parsed.
bool refuse_early(std::string_view start, bool whole, const std::string& name, std::string& error) {
    if (is_binary(start)) {
        const std::string version = binary_version(start);
        error = name + ": a binary DXF file" + (version.empty() ? std::string() : " of version " + release_of(version)) +
                "; this host reads ASCII DXF R12 only";
        return true;
    }
    if (whole && start.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        error = name + ": the file is empty, not a DXF drawing";
        return true;
    }
    return false;
}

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

std::string_view without_bom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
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

std::unique_ptr<Drawing> load_dxf(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    const InputFile closer(file);
    // The size, for the progress shown; a pipe has none.
    std::uint64_t size = 0;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) size = static_cast<std::uint64_t>(info.st_size);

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
