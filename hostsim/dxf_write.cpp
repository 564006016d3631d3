// Writing a drawing as ASCII DXF R12: HEADER, TABLES, BLOCKS, ENTITIES, EOF.
//
// Every entity is written as its tags stand, with a handle added after its
// type when it has none; points are written as their x/y/z codes, and the
// extended data after its -3 marker as the 1001 groups that end the entity.
// Reals are written in the shortest form that reads back to the same
// double. Writing the same drawing twice gives the same text, and so does
// writing a drawing that was read from that text.
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "hostsim/dxf.h"
#include "hostsim/file_writer.h"

namespace hostsim {

namespace {

// The standard tables a drawing gets when it has none of its own, in the
// order R12 writes them.
const char* const standard_tables[] = {"LTYPE", "LAYER", "STYLE", "APPID"};

bool same_name(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of the 2 tag of raw entry tags, or empty.
std::string_view raw_name(const RawTags& tags) {
    for (const RawTag& tag : tags) {
        if (tag.code == 2) return trimmed(tag.value);
    }
    return {};
}

// Text going out: gathered in a fixed buffer and handed on in chunks (to
// a file or a string) whenever it fills.
class Out {
public:
    explicit Out(std::function<void(std::string_view)> take)
        : take_(std::move(take)), start_(new char[size]), at_(start_.get()), end_(at_ + size) {}
    ~Out() { flush(); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    void put(char c) {
        if (at_ == end_) flush();
        *at_++ = c;
    }
    void put(std::string_view text) {
        if (text.size() > static_cast<std::size_t>(end_ - at_)) {
            flush();
            if (text.size() > size) {
                take_(text);
                return;
            }
        }
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    // Room for a number of at most 64 characters: write there, then
    // advance() to its end.
    char* room() {
        if (end_ - at_ < 64) flush();
        return at_;
    }
    char* room_end() const { return at_ + 64; }
    void advance(char* to) { at_ = to; }
    void flush() {
        if (at_ != start_.get()) take_(std::string_view(start_.get(), static_cast<std::size_t>(at_ - start_.get())));
        at_ = start_.get();
    }

private:
    static constexpr std::size_t size = std::size_t{1} << 20;
    std::function<void(std::string_view)> take_;
    std::unique_ptr<char[]> start_;
    char* at_;
    char* end_;
};

class Writer {
public:
    // what names the output in progress messages.
    Writer(const Drawing& drawing, Out& out, std::string what)
        : drawing_(drawing), parts_(drawing.file_parts().get()), out_(out), what_(std::move(what)) {
        if (parts_ != nullptr) next_handle_ = parts_->next_handle;
    }

    void write() {
        Progress progress(what_, drawing_.entity_count());
        header();
        tables();
        blocks(progress);
        entities(progress);
        line(0, "EOF");
        progress.finish();
    }

private:
    void code(int value) {
        // The codes of an R12 file, formatted once: "  0", " 10", "100",
        // "1001", each with its line end, in a fixed slot of 8 bytes so that
        // writing one is a single fixed-size copy.
        struct Formatted {
            char text[8];
            std::uint8_t size;
        };
        static const std::vector<Formatted> formatted = [] {
            std::vector<Formatted> table;
            for (int code = 0; code < 1100; ++code) {
                std::string text = std::to_string(code);
                if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
                text += '\n';
                Formatted entry{};
                std::memcpy(entry.text, text.data(), text.size());
                entry.size = static_cast<std::uint8_t>(text.size());
                table.push_back(entry);
            }
            return table;
        }();
        char* at = out_.room();
        if (value >= 0 && value < static_cast<int>(formatted.size())) {
            const Formatted& entry = formatted[static_cast<std::size_t>(value)];
            std::memcpy(at, entry.text, sizeof entry.text);
            out_.advance(at + entry.size);
            return;
        }
        at = std::to_chars(at, out_.room_end(), value).ptr;
        *at++ = '\n';
        out_.advance(at);
    }

    void line(int group, std::string_view value) {
        code(group);
        bool plain = true;
        for (char c : value) plain = plain && c != '\n' && c != '\r';
        if (plain) {
            out_.put(value);
        } else {
            // A line end inside a value would end the value early and misread
            // the rest of the file: written as the caret forms ^J and ^M.
            for (char c : value) {
                if (c == '\n') out_.put("^J");
                else if (c == '\r') out_.put("^M");
                else out_.put(c);
            }
        }
        out_.put('\n');
    }

    void real_line(int group, double value) {
        code(group);
        if (short_real(value)) return;
        char* const start = out_.room();
        char* at = std::to_chars(start, out_.room_end() - 3, value).ptr;
        bool has_point = false;
        for (const char* c = start; c != at; ++c) has_point = has_point || *c == '.' || *c == 'e' || *c == 'n';
        if (!has_point) {
            *at++ = '.';
            *at++ = '0';
        }
        *at++ = '\n';
        out_.advance(at);
    }

    // Coordinates and sizes mostly have a few decimals: those are written
    // from an integer count of millionths, which is much faster than the
    // general shortest form. Exact: value is the double nearest to the
    // decimal written, because the division that checks it rounds so.
    bool short_real(double value) {
        if (!(std::fabs(value) < 1e9) || (value == 0 && std::signbit(value))) return false;
        const double millionths = std::nearbyint(value * 1e6);
        if (millionths / 1e6 != value) return false;
        auto count = static_cast<std::int64_t>(millionths);
        char* at = out_.room();
        if (count < 0) {
            *at++ = '-';
            count = -count;
        }
        at = std::to_chars(at, at + 24, count / 1000000).ptr;
        *at++ = '.';
        std::int64_t fraction = count % 1000000;
        if (fraction == 0) {
            *at++ = '0';
        } else {
            int digits = 6;
            while (fraction % 10 == 0) {
                fraction /= 10;
                --digits;
            }
            for (int k = digits - 1; k >= 0; --k) {
                at[k] = static_cast<char>('0' + fraction % 10);
                fraction /= 10;
            }
            at += digits;
        }
        *at++ = '\n';
        out_.advance(at);
        return true;
    }

    void integer_line(int group, std::int64_t value) {
        code(group);
        char* at = out_.room();
        at = std::to_chars(at, out_.room_end() - 1, value).ptr;
        *at++ = '\n';
        out_.advance(at);
    }

    void handle_line(int group, std::uint64_t handle) {
        code(group);
        char* const start = out_.room();
        char* at = std::to_chars(start, out_.room_end() - 1, handle, 16).ptr;
        for (char* c = start; c != at; ++c) {
            if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
        }
        *at++ = '\n';
        out_.advance(at);
    }

    void raw(const RawTags& tags) {
        for (const RawTag& tag : tags) line(tag.code, tag.value);
    }

    // --- HEADER

    // Handles the save will give: one per entity, block and block end that
    // has none, so that $HANDSEED can be written first.
    std::uint64_t handles_needed() const {
        std::uint64_t count = 0;
        for (std::size_t id = 0; id < drawing_.entity_count(); ++id) {
            if (!drawing_.has_handle(static_cast<EntityId>(id))) ++count;
        }
        for (std::size_t index = 0; index < drawing_.block_count(); ++index) {
            const Block& block = drawing_.block(static_cast<std::int32_t>(index));
            if (find_tag(block.header, group::handle) == nullptr) ++count;
            if (find_tag(block.end, group::handle) == nullptr) ++count;
        }
        return count;
    }

    void header() {
        line(0, "SECTION");
        line(2, "HEADER");
        line(9, "$ACADVER");
        line(1, "AC1009");
        for (const auto& [name, variable] : drawing_.variables()) {
            line(9, "$" + name);
            if (variable.kind == Kind::real) real_line(40, variable.real);
            else if (variable.kind == Kind::int16) integer_line(70, variable.integer);
            else line(1, variable.text);
        }
        line(9, "$HANDLING");
        integer_line(70, 1);
        line(9, "$HANDSEED");
        handle_line(5, next_handle_ + handles_needed());
        if (parts_ != nullptr) {
            for (const RawTags& variable : parts_->header) raw(variable);
        }
        line(0, "ENDSEC");
    }

    // --- TABLES

    void table_head(const std::string& name, const RawTags* head, std::size_t count) {
        line(0, "TABLE");
        line(2, name);
        bool counted = false;
        if (head != nullptr) {
            for (const RawTag& tag : *head) {
                if (tag.code == 70 && !counted) {
                    integer_line(70, static_cast<std::int64_t>(count));
                    counted = true;
                } else {
                    line(tag.code, tag.value);
                }
            }
        }
        if (!counted) integer_line(70, static_cast<std::int64_t>(count));
    }

    // The entries of a table the host keeps a list for (layers,
    // applications): the file's own entry for each name it had, a new one
    // for each name it did not.
    template <typename Make>
    void listed_table(const std::string& name, const FileParts::Table* kept, std::vector<std::string> names,
                      Make make) {
        table_head(name, kept != nullptr ? &kept->head : nullptr, names.size());
        for (const std::string& entry_name : names) {
            const RawTags* found = nullptr;
            if (kept != nullptr) {
                for (const RawTags& entry : kept->entries) {
                    if (same_name(raw_name(entry), entry_name)) {
                        found = &entry;
                        break;
                    }
                }
            }
            if (found != nullptr) raw(*found);
            else make(entry_name);
        }
        line(0, "ENDTAB");
    }

    std::vector<std::string> application_names() const {
        std::vector<std::string> names;
        if (!drawing_.has_application("ACAD")) names.push_back("ACAD");
        for (const std::string& app : drawing_.applications()) names.push_back(app);
        return names;
    }

    void layer_table(const FileParts::Table* kept) {
        listed_table("LAYER", kept, drawing_.layers(), [&](const std::string& layer) {
            line(0, "LAYER");
            line(2, layer);
            integer_line(70, 0);
            integer_line(62, 7);
            line(6, "CONTINUOUS");
        });
    }

    void application_table(const FileParts::Table* kept) {
        listed_table("APPID", kept, application_names(), [&](const std::string& app) {
            line(0, "APPID");
            line(2, app);
            integer_line(70, 0);
        });
    }

    void standard_table(const std::string& name) {
        if (name == "LAYER") return layer_table(nullptr);
        if (name == "APPID") return application_table(nullptr);
        table_head(name, nullptr, 1);
        if (name == "LTYPE") {
            line(0, "LTYPE");
            line(2, "CONTINUOUS");
            integer_line(70, 0);
            line(3, "Solid line");
            integer_line(72, 65);
            integer_line(73, 0);
            real_line(40, 0.0);
        } else if (name == "STYLE") {
            line(0, "STYLE");
            line(2, "STANDARD");
            integer_line(70, 0);
            real_line(40, 0.0);
            real_line(41, 1.0);
            real_line(50, 0.0);
            integer_line(71, 0);
            real_line(42, 0.2);
            line(3, "txt");
            line(4, "");
        }
        line(0, "ENDTAB");
    }

    void tables() {
        line(0, "SECTION");
        line(2, "TABLES");
        std::vector<std::string> written;
        if (parts_ != nullptr) {
            for (const FileParts::Table& table : parts_->tables) {
                const std::string name = upper(table.name);
                written.push_back(name);
                if (name == "LAYER") {
                    layer_table(&table);
                } else if (name == "APPID") {
                    application_table(&table);
                } else {
                    table_head(table.name, &table.head, table.entries.size());
                    for (const RawTags& entry : table.entries) raw(entry);
                    line(0, "ENDTAB");
                }
            }
        }
        for (const char* name : standard_tables) {
            bool have = false;
            for (const std::string& done : written) have = have || done == name;
            if (!have) standard_table(name);
        }
        line(0, "ENDSEC");
    }

    // --- entities

    // tags: a TagList, or the TagViews of a stored entity.
    template <typename Tags>
    void entity(const Tags& tags) {
        // The type first, then the handle when the entity has none.
        std::size_t type_at = tags.size();
        bool has_handle = false;
        for (std::size_t k = 0; k < tags.size(); ++k) {
            if (tags[k].code == group::xdata) break;
            if (tags[k].code == group::entity_type && type_at == tags.size()) type_at = k;
            if (tags[k].code == group::handle) has_handle = true;
        }
        if (type_at < tags.size()) line(0, tags[type_at].text);
        if (!has_handle) handle_line(group::handle, next_handle_++);
        for (std::size_t k = 0; k < tags.size(); ++k) {
            if (k == type_at) continue;
            const auto& tag = tags[k];
            switch (kind_of(tag.code)) {
                case Kind::text: line(tag.code, tag.text); break;
                case Kind::real: real_line(tag.code, tag.real[0]); break;
                case Kind::int16:
                case Kind::int32:
                case Kind::int64: integer_line(tag.code, tag.integer); break;
                case Kind::point:
                    real_line(tag.code, tag.real[0]);
                    real_line(tag.code + 10, tag.real[1]);
                    real_line(tag.code + 20, tag.real[2]);
                    break;
                case Kind::marker:  // extended data follows: its 1001 groups need no marker in DXF
                case Kind::name: break;
            }
        }
    }

    void blocks(Progress& progress) {
        line(0, "SECTION");
        line(2, "BLOCKS");
        std::uint64_t done = 0;
        for (std::size_t index = 0; index < drawing_.block_count(); ++index) {
            const Block& block = drawing_.block(static_cast<std::int32_t>(index));
            entity(block.header);
            for (EntityId id : block.entities) {
                drawing_.views_into(id, scratch_);
                entity(scratch_);
                progress.update(++done);
            }
            if (block.end.empty()) {
                entity(TagList{Tag::of_text(group::entity_type, "ENDBLK"), Tag::of_text(group::layer, "0")});
            } else {
                entity(block.end);
            }
        }
        line(0, "ENDSEC");
        entities_done_ = done;
    }

    void entities(Progress& progress) {
        line(0, "SECTION");
        line(2, "ENTITIES");
        std::uint64_t done = entities_done_;
        for (EntityId id : drawing_.model()) {
            drawing_.views_into(id, scratch_);
            entity(scratch_);
            progress.update(++done);
        }
        line(0, "ENDSEC");
        if (parts_ != nullptr) {
            for (const RawTags& section : parts_->sections) {
                line(0, "SECTION");
                raw(section);
                line(0, "ENDSEC");
            }
        }
    }

    const Drawing& drawing_;
    const FileParts* parts_;
    Out& out_;
    std::string what_;
    std::uint64_t next_handle_ = 1;
    std::uint64_t entities_done_ = 0;
    TagViews scratch_;  // each entity's tags viewed here in turn, its storage reused
};

}  // namespace

std::string dxf_text(const Drawing& drawing) {
    std::string text;
    {
        Out out([&](std::string_view chunk) { text.append(chunk); });
        Writer(drawing, out, "Writing DXF").write();
    }
    return text;
}

bool save_dxf(const Drawing& drawing, const std::string& path, std::string& error) {
    FileWriter file;
    if (!file.open(path, error)) return false;
    {
        Out out([&](std::string_view chunk) {
            file.write(chunk);
            file.flush_if_full();
        });
        Writer(drawing, out, "Saving " + path).write();
    }
    return file.commit(error);
}

}  // namespace hostsim
