// Reading ASCII DXF into a new drawing, and symbol drawings into blocks.
//
// The file is read as a stream of tags (a group code line, a value line);
// the drawing is built aside and handed over only when the whole file has
// been read, so a refused file leaves nothing behind. Errors name the file
// and the line.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <unordered_set>

#include <sys/stat.h>

#include "hostsim/dxf.h"
#include "hostsim/file_writer.h"

namespace hostsim {

namespace {

constexpr std::string_view binary_sentinel = "AutoCAD Binary DXF";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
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

bool parse_hex(std::string_view text, std::uint64_t& value) {
    text = trimmed(text);
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A group code line: an integer, with blanks around it. Hand-made because
// it is read for every tag of the file.
bool group_code(std::string_view line, int& code) {
    const char* at = line.data();
    const char* end = at + line.size();
    while (at != end && (*at == ' ' || *at == '\t')) ++at;
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    const char* digits = at;
    long value = 0;
    while (at != end && *at >= '0' && *at <= '9' && at - digits < 9) value = value * 10 + (*at++ - '0');
    if (at == digits) return false;
    while (at != end && (*at == ' ' || *at == '\t')) ++at;
    if (at != end) return false;
    code = static_cast<int>(negative ? -value : value);
    return true;
}

// A real of the plain form [-]digits[.digits] with at most 15 significant
// digits: the digits as an integer divided by a power of ten, both exact as
// doubles, which rounds exactly as the general reader does. False for any
// other form, which the general reader then takes.
bool short_real(std::string_view text, double& value) {
    static const double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13,
                                    1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* at = text.data();
    const char* end = at + text.size();
    while (at != end && *at == ' ') ++at;
    while (end != at && end[-1] == ' ') --end;
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    std::int64_t digits = 0;
    int count = 0;
    int decimals = 0;
    bool point = false;
    bool any = false;
    for (; at != end; ++at) {
        if (*at >= '0' && *at <= '9') {
            any = true;
            if (digits != 0 || *at != '0') ++count;
            if (count > 15) return false;
            digits = digits * 10 + (*at - '0');
            if (point) ++decimals;
        } else if (*at == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!any || decimals > 22) return false;
    value = static_cast<double>(digits) / powers[decimals];
    if (negative) value = -value;
    return true;
}

// Lines of DXF text from memory or a file, without their line ends.
class Lines {
public:
    explicit Lines(std::string_view memory) : memory_(memory) {}
    // Lines of file, whose first bytes, already read from it, are start.
    Lines(std::FILE* file, std::string_view start)
        : file_(file), buffer_(std::max(std::size_t{1} << 20, start.size())) {
        std::memcpy(buffer_.data(), start.data(), start.size());
        filled_ = start.size();
    }

    // The next line; false at the end of the text.
    bool next(std::string_view& line) {
        if (file_ == nullptr) {
            if (at_ >= memory_.size()) return false;
            const auto end = memory_.find('\n', at_);
            const std::size_t stop = end == std::string_view::npos ? memory_.size() : end;
            line = memory_.substr(at_, stop - at_);
            at_ = end == std::string_view::npos ? memory_.size() : end + 1;
        } else if (!next_from_file(line)) {
            return false;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number_;
        return true;
    }

    std::size_t number() const { return number_; }
    std::uint64_t consumed() const { return file_ == nullptr ? at_ : consumed_; }
    bool read_failed() const { return read_error_; }

private:
    bool next_from_file(std::string_view& line) {
        for (;;) {
            const char* start = buffer_.data() + begin_;
            const char* const stop = buffer_.data() + filled_;
            // DXF lines are short: a plain scan beats a call per line.
            const char* end = start;
            while (end != stop && *end != '\n') ++end;
            if (end != stop) {
                const auto length = static_cast<std::size_t>(end - start);
                line = std::string_view(start, length);
                begin_ += length + 1;
                consumed_ += length + 1;
                return true;
            }
            if (at_end_) {
                if (begin_ == filled_) return false;
                line = std::string_view(start, filled_ - begin_);
                consumed_ += filled_ - begin_;
                begin_ = filled_;
                return true;
            }
            // Keep the partial line and read more after it.
            std::memmove(buffer_.data(), start, filled_ - begin_);
            filled_ -= begin_;
            begin_ = 0;
            if (filled_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
            const std::size_t got = std::fread(buffer_.data() + filled_, 1, buffer_.size() - filled_, file_);
            filled_ += got;
            if (got == 0) {
                at_end_ = true;
                read_error_ = std::ferror(file_) != 0;
            }
        }
    }

    std::string_view memory_;
    std::size_t at_ = 0;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t consumed_ = 0;
    bool at_end_ = false;
    bool read_error_ = false;
    std::size_t number_ = 0;
};

// One tag as read: its code, its value line and the line of its code.
struct Read {
    int code = 0;
    std::string_view value;
    std::size_t line = 0;
};

class Reader {
public:
    Reader(Lines& lines, std::string name, std::uint64_t size)
        : lines_(lines), name_(std::move(name)), progress_("Loading " + name_, size) {}

    std::unique_ptr<Drawing> read(std::string& error) {
        drawing_ = std::make_unique<Drawing>();
        parts_ = std::make_shared<FileParts>();
        for (const std::string& layer : drawing_->layers()) layers_.insert(upper(layer));
        const bool ok = sections();
        if (!ok) {
            error = error_;
            return nullptr;
        }
        if (drawing_->variables().count("LTSCALE") == 0) {
            Variable ltscale;
            ltscale.kind = Kind::real;
            ltscale.real = 1.0;
            drawing_->variables()["LTSCALE"] = ltscale;
        }
        parts_->next_handle = std::max(handle_seed_, highest_handle_ + 1);
        drawing_->file_parts() = parts_;
        progress_.finish();
        return std::move(drawing_);
    }

private:
    // --- tags

    bool fail(std::size_t line, const std::string& message) {
        error_ = name_ + " line " + std::to_string(line) + ": " + message;
        return false;
    }

    // The next tag into tag; false at the end of the text (end_ set) or on
    // a malformed tag (error_ set).
    bool next(Read& tag) {
        if (pending_) {
            tag = *pending_;
            pending_.reset();
            return true;
        }
        std::string_view code_line;
        if (!lines_.next(code_line)) {
            end_ = true;
            return false;
        }
        tag.line = lines_.number();
        int code = 0;
        if (!group_code(code_line, code)) {
            return fail(tag.line, "group code \"" + std::string(code_line.substr(0, 40)) + "\" is not a number");
        }
        // DXF group codes end at 1071; the drawing database holds a code in
        // 16 bits, where a larger one would turn into another code.
        if (code < 0 || code > 1071) {
            return fail(tag.line, "group code " + std::to_string(code) + " has no place in a DXF file");
        }
        if (!lines_.next(tag.value)) return fail(tag.line, "group code " + std::to_string(code) + " has no value");
        tag.code = code;
        if ((code == group::handle || code == 105) && !in_header_) {
            std::uint64_t handle = 0;
            if (parse_hex(tag.value, handle) && handle > highest_handle_) highest_handle_ = handle;
        }
        progress_.update(lines_.consumed());
        return true;
    }

    // The next tag, which must exist: the end of the text is an error here.
    bool need(Read& tag) {
        if (next(tag)) return true;
        if (end_) {
            if (lines_.read_failed()) return fail(lines_.number(), "the file could not be read to its end");
            return fail(lines_.number(), "the file ends before EOF (truncated?)");
        }
        return false;
    }

    bool is(const Read& tag, int code, std::string_view value) const {
        return tag.code == code && trimmed(tag.value) == value;
    }

    // Raw tags up to (not including) the next 0 tag, which is left pending.
    bool raw_until_zero(RawTags& into) {
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            if (tag.code == 0) {
                pending_ = tag;
                return true;
            }
            into.push_back(RawTag{tag.code, std::string(tag.value)});
        }
    }

    // --- sections

    bool sections() {
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            if (tag.code == 999) continue;
            if (is(tag, 0, "EOF")) return true;
            if (!is(tag, 0, "SECTION")) {
                return fail(tag.line, "expected 0 SECTION or 0 EOF, found " + std::to_string(tag.code) + " \"" +
                                          std::string(tag.value.substr(0, 40)) + "\"");
            }
            Read name;
            if (!need(name)) return false;
            if (name.code != 2) return fail(name.line, "a SECTION must be followed by its name (group 2)");
            const std::string_view section = trimmed(name.value);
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
        in_header_ = true;
        const bool ok = header_variables();
        in_header_ = false;
        return ok;
    }

    bool header_variables() {
        Read tag;
        RawTags* current = nullptr;
        enum class Kept { file, version, ltscale, seed, dropped } kept = Kept::file;
        for (;;) {
            if (!need(tag)) return false;
            if (tag.code == 0) {
                if (is(tag, 0, "ENDSEC")) return true;
                return fail(tag.line, "the HEADER section has no ENDSEC before \"" + std::string(tag.value) + "\"");
            }
            if (tag.code == group::variable) {
                const std::string_view name = trimmed(tag.value);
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
                        return fail(tag.line, "group " + std::to_string(tag.code) + " before the first header variable");
                    }
                    current->push_back(RawTag{tag.code, std::string(tag.value)});
                    break;
                case Kept::version: {
                    const std::string_view version = trimmed(tag.value);
                    if (!readable_version(version)) {
                        error_ = name_ + ": DXF version " + release_of(version) +
                                 " is later than R12 (AC1009); save it as DXF R12 to open it here";
                        return false;
                    }
                    break;
                }
                case Kept::ltscale: {
                    Variable ltscale;
                    ltscale.kind = Kind::real;
                    if (!real_of(tag, ltscale.real)) return false;
                    drawing_->variables()["LTSCALE"] = ltscale;
                    break;
                }
                case Kept::seed: {
                    std::uint64_t seed = 0;
                    if (parse_hex(tag.value, seed)) handle_seed_ = seed;
                    break;
                }
                case Kept::dropped: break;
            }
        }
    }

    bool tables() {
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            if (is(tag, 0, "ENDSEC")) return true;
            if (tag.code == 999) continue;
            if (!is(tag, 0, "TABLE")) {
                return fail(tag.line, "expected 0 TABLE in the TABLES section, found " + std::to_string(tag.code) +
                                          " \"" + std::string(tag.value.substr(0, 40)) + "\"");
            }
            FileParts::Table table;
            RawTags head;
            if (!raw_until_zero(head)) return false;
            bool named = false;
            for (const RawTag& raw : head) {
                if (raw.code == 2 && !named) {
                    table.name = std::string(trimmed(raw.value));
                    named = true;
                } else {
                    table.head.push_back(raw);
                }
            }
            if (!named) return fail(tag.line, "a TABLE without its name (group 2)");
            const std::string kind = upper(table.name);
            for (;;) {
                if (!need(tag)) return false;  // a 0 tag, left by raw_until_zero
                if (is(tag, 0, "ENDTAB")) break;
                if (is(tag, 0, "ENDSEC") || is(tag, 0, "EOF")) return fail(tag.line, "table " + table.name + " has no ENDTAB");
                RawTags entry{RawTag{tag.code, std::string(tag.value)}};
                if (!raw_until_zero(entry)) return false;
                std::string entry_name;
                for (const RawTag& raw : entry) {
                    if (raw.code == 2) {
                        entry_name = std::string(trimmed(raw.value));
                        break;
                    }
                }
                if (kind == "LAYER" && !entry_name.empty()) note_layer(entry_name);
                if (kind == "APPID" && !entry_name.empty()) drawing_->add_application(entry_name);
                table.entries.push_back(std::move(entry));
            }
            parts_->tables.push_back(std::move(table));
        }
    }

    bool blocks() {
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            if (is(tag, 0, "ENDSEC")) return true;
            if (tag.code == 999) continue;
            if (!is(tag, 0, "BLOCK")) {
                return fail(tag.line, "expected 0 BLOCK in the BLOCKS section, found " + std::to_string(tag.code) +
                                          " \"" + std::string(tag.value.substr(0, 40)) + "\"");
            }
            const std::size_t block_line = tag.line;
            TagList header;
            if (!entity(tag, header)) return false;
            const Tag* name = find_tag(header, group::name);
            if (name == nullptr || name->text.empty()) return fail(block_line, "a BLOCK without its name (group 2)");
            if (drawing_->find_block(name->text) != nullptr) {
                return fail(block_line, "block " + name->text + " is defined twice");
            }
            const std::int32_t index = drawing_->add_block(name->text, header, {});
            for (;;) {
                if (!need(tag)) return false;
                if (tag.code != 0) return fail(tag.line, "expected an entity (group 0)");
                if (is(tag, 0, "ENDSEC") || is(tag, 0, "EOF") || is(tag, 0, "BLOCK")) {
                    return fail(tag.line, "block " + drawing_->block(index).name + " has no ENDBLK");
                }
                if (is(tag, 0, "ENDBLK")) {
                    TagList end;
                    if (!entity(tag, end)) return false;
                    drawing_->block(index).end = std::move(end);
                    break;
                }
                if (!entity(tag, tags_)) return false;
                drawing_->append(index, tags_);
            }
        }
    }

    bool entities() {
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            if (is(tag, 0, "ENDSEC")) return true;
            if (tag.code == 999) continue;
            if (tag.code != 0) return fail(tag.line, "expected an entity (group 0)");
            if (is(tag, 0, "EOF") || is(tag, 0, "SECTION")) return fail(tag.line, "the ENTITIES section has no ENDSEC");
            if (!entity(tag, tags_)) return false;
            drawing_->append(model_space, tags_);
        }
    }

    bool other_section(const Read& name) {
        RawTags section{RawTag{name.code, std::string(name.value)}};
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            if (is(tag, 0, "ENDSEC")) break;
            if (is(tag, 0, "EOF")) return fail(tag.line, "section " + std::string(trimmed(name.value)) + " has no ENDSEC");
            section.push_back(RawTag{tag.code, std::string(tag.value)});
        }
        parts_->sections.push_back(std::move(section));
        return true;
    }

    // --- one entity

    bool real_of(const Read& tag, double& value) {
        if (short_real(tag.value, value)) return true;
        std::string_view text = trimmed(tag.value);
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
            return fail(tag.line + 1, "the value of group " + std::to_string(tag.code) + " \"" +
                                          std::string(tag.value.substr(0, 40)) + "\" is not a number");
        }
        return true;
    }

    bool integer_of(const Read& tag, std::int64_t low, std::int64_t high, std::int64_t& value) {
        std::string_view text = trimmed(tag.value);
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
            return fail(tag.line + 1, "the value of group " + std::to_string(tag.code) + " \"" +
                                          std::string(tag.value.substr(0, 40)) + "\" is not an integer");
        }
        if (value < low || value > high) {
            return fail(tag.line + 1, "the value of group " + std::to_string(tag.code) + " " + std::to_string(value) +
                                          " is out of range");
        }
        return true;
    }

    // Layer names are compared as the table's entry names are read:
    // trimmed, so that an entity's layer and a table entry with blanks
    // around the name are one layer, listed where it first appeared. A blank
    // name makes no layer.
    void note_layer(const std::string& layer) {
        if (layer == last_layer_) return;
        last_layer_ = layer;
        const std::string name(trimmed(layer));
        if (name.empty()) return;
        if (layers_.insert(upper(name)).second) drawing_->add_layer(name);
    }

    // Reads the entity that starts with the 0 tag first into tags: points
    // joined from their x, y and z codes, extended data after a -3 marker.
    // The 0 tag that follows the entity is left pending.
    bool entity(const Read& first, TagList& tags) {
        tags.clear();
        tags.push_back(Tag::of_text(group::entity_type, std::string(trimmed(first.value))));
        bool in_xdata = false;
        int point_code = -1;  // code of the point the last tag opened
        int point_stage = 0;  // 1 after its x, 2 after its y
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            if (tag.code == 0) {
                pending_ = tag;
                return true;
            }
            const int code = tag.code;
            const int stage = point_stage;
            point_stage = 0;
            if (code == group::xdata_app) {
                if (!in_xdata) tags.push_back(Tag::of_marker());
                in_xdata = true;
                const std::string app(trimmed(tag.value));
                if (!app.empty() && !drawing_->has_application(app)) drawing_->add_application(app);
            }
            switch (kind_of(code)) {
                case Kind::text: {
                    Tag& text = tags.emplace_back();
                    text.code = code;
                    text.text.assign(tag.value.data(), tag.value.size());
                    if (code == group::layer && !in_xdata) note_layer(text.text);
                    break;
                }
                case Kind::point: {
                    double x = 0;
                    if (!real_of(tag, x)) return false;
                    Tag& point = tags.emplace_back();
                    point.code = code;
                    point.real[0] = x;
                    point_code = code;
                    point_stage = 1;
                    break;
                }
                case Kind::real: {
                    double value = 0;
                    if (!real_of(tag, value)) return false;
                    if (stage == 1 && is_point_y(code) && code - 10 == point_code) {
                        tags.back().real[1] = value;
                        point_stage = 2;
                    } else if (stage == 2 && is_point_z(code) && code - 20 == point_code) {
                        tags.back().real[2] = value;
                    } else {
                        Tag& real = tags.emplace_back();
                        real.code = code;
                        real.real[0] = value;
                    }
                    break;
                }
                case Kind::int16: {
                    std::int64_t value = 0;
                    if (!integer_of(tag, -32768, 32767, value)) return false;
                    tags.push_back(Tag::of_int(code, value));
                    break;
                }
                case Kind::int32: {
                    std::int64_t value = 0;
                    if (!integer_of(tag, INT32_MIN, INT32_MAX, value)) return false;
                    tags.push_back(Tag::of_int(code, value));
                    break;
                }
                case Kind::int64: {
                    std::int64_t value = 0;
                    if (!integer_of(tag, INT64_MIN, INT64_MAX, value)) return false;
                    tags.push_back(Tag::of_int(code, value));
                    break;
                }
                case Kind::marker:
                case Kind::name: break;  // negative codes were refused in next()
            }
        }
    }

    Lines& lines_;
    std::string name_;
    Progress progress_;
    std::unique_ptr<Drawing> drawing_;
    std::shared_ptr<FileParts> parts_;
    std::optional<Read> pending_;
    bool end_ = false;
    bool in_header_ = false;  // its 5 groups are $HANDSEED, not handles
    std::string error_;
    TagList tags_;  // reused for every entity
    std::unordered_set<std::string> layers_;
    std::string last_layer_;
    std::uint64_t highest_handle_ = 0;
    std::uint64_t handle_seed_ = 1;
};

// Refuses text that is no ASCII DXF at all before it is parsed.
bool refuse_early(std::string_view start, bool whole, const std::string& name, std::string& error) {
    if (start.substr(0, binary_sentinel.size()) == binary_sentinel) {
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

std::string_view without_bom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

}  // namespace

std::unique_ptr<Drawing> read_dxf(std::string_view text, const std::string& name, std::string& error) {
    text = without_bom(text);
    if (refuse_early(text, true, name, error)) return nullptr;
    Lines lines(text);
    Reader reader(lines, name, text.size());
    return reader.read(error);
}

std::unique_ptr<Drawing> load_dxf(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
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
    Lines lines(file, head);
    Reader reader(lines, path, size);
    return reader.read(error);
}

// --- symbol drawings ---------------------------------------------------------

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
        if (variable.empty() || trimmed(variable.front().value) != "$INSBASE") continue;
        for (const RawTag& tag : variable) {
            const int axis = tag.code == 10 ? 0 : tag.code == 20 ? 1 : tag.code == 30 ? 2 : -1;
            if (axis < 0) continue;
            const std::string_view text = trimmed(tag.value);
            double value = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            if (result.ec == std::errc()) base[static_cast<std::size_t>(axis)] = value;
        }
    }
    return base;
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
    // all checked before anything is defined.
    std::vector<std::int32_t> needed;
    std::set<std::string> seen;
    const std::string own = upper(name);
    std::function<bool(const std::vector<EntityId>&)> need_blocks = [&](const std::vector<EntityId>& members) {
        for (EntityId id : members) {
            if (source->type_of(id) != "INSERT") continue;
            const auto inserted = source->text_of(id, group::name);
            if (!inserted) continue;
            const std::string key = upper(*inserted);
            if (key == own) {
                error = path + " inserts a block named " + name + " like the symbol itself";
                return false;
            }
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
        if (flags == nullptr || (flags->integer & 2) == 0) has_attributes = true;
    }
    const std::array<double, 3> base = base_of(*source);
    const std::int32_t index = drawing.add_block(
        name,
        {Tag::of_text(group::entity_type, "BLOCK"), Tag::of_text(group::layer, "0"), Tag::of_text(group::name, name),
         Tag::of_int(group::flags, has_attributes ? 2 : 0), Tag::of_point(group::first_point, base[0], base[1], base[2])},
        {Tag::of_text(group::entity_type, "ENDBLK"), Tag::of_text(group::layer, "0")});
    for (EntityId id : model) drawing.append(index, without_handle(source->tags(id)));
    return true;
}

}  // namespace hostsim
