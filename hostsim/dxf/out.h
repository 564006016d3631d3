// The DXF save's output: text gathered in a buffer and handed on in
// chunks, and DXF lines (group code, value) formatted into it. Used by the
// writer and by its workers, each with an Out of its own.
#pragma once

#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <set>
#include <string_view>

#include "hostsim/dxf/dxf.h"
#include "hostsim/dxf/encoding.h"
#include "hostsim/dxf/layouts.h"
#include "hostsim/system/format.h"
#include "hostsim/system/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hostsim::dxf {

// Text going out, gathered in a buffer. Made with take, it hands the text
// on in chunks (to a file or a string) whenever the buffer fills, and the
// rest at flush(); made without, it keeps all of it, growing, for text() to
// give.
class Out {
public:
    explicit Out(std::function<void(std::string_view)> take) : take_(std::move(take)) { reserve(size); }
    Out() { reserve(size / 4); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    void put(char c) {
        if (at_ == end_) make_room(1);
        *at_++ = c;
    }
    void put(std::string_view text) {
        if (text.size() > static_cast<std::size_t>(end_ - at_)) {
            if (take_ && text.size() >= direct) {
                // Large text goes on as it is rather than through the buffer.
                flush();
                take_(text);
                return;
            }
            make_room(text.size());
        }
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    // What is gathered, then text, handed on as it is rather than copied
    // into the buffer (a worker's batch, formatted in a buffer of its own).
    void hand_on(std::string_view text) {
        if (!take_ || text.size() < direct) return put(text);
        flush();
        take_(text);
    }
    // Room for at least bytes characters: write there, then advance() to
    // their end.
    char* room(std::size_t bytes) {
        if (static_cast<std::size_t>(end_ - at_) < bytes) make_room(bytes);
        return at_;
    }
    void advance(char* to) { at_ = to; }
    void flush() {
        if (take_ && at_ != start_.get()) take_(text());
        at_ = start_.get();
    }

    // The text kept (or not yet handed on).
    std::string_view text() const {
        return std::string_view(start_.get(), static_cast<std::size_t>(at_ - start_.get()));
    }
    void clear() { at_ = start_.get(); }
    // Exchanges the texts (and the buffers) of two keeping Outs.
    void swap(Out& other) noexcept {
        start_.swap(other.start_);
        std::swap(at_, other.at_);
        std::swap(end_, other.end_);
    }

private:
    static constexpr std::size_t size = std::size_t{1} << 20;
    // Texts this long (a worker's batch) are handed on as they are.
    static constexpr std::size_t direct = std::size_t{64} << 10;

    void make_room(std::size_t needed);
    void reserve(std::size_t capacity);

    std::function<void(std::string_view)> take_;  // empty: the text is kept
    std::unique_ptr<char[]> start_;
    char* at_ = nullptr;
    char* end_ = nullptr;
};

// The codes of an R12 file, formatted once: "  0", " 10", "100", "1001",
// each with its line end, in a fixed slot of 8 bytes so that writing one is
// a single fixed-size copy.
struct FormattedCode {
    char text[8];
    std::uint8_t size;
};

constexpr int formatted_codes = 1100;

constexpr std::array<FormattedCode, formatted_codes> code_table() {
    std::array<FormattedCode, formatted_codes> table{};
    for (int code = 0; code < formatted_codes; ++code) {
        char digits[4] = {};
        int count = 0;
        for (int rest = code; count == 0 || rest > 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
        FormattedCode& entry = table[static_cast<std::size_t>(code)];
        int at = 0;
        for (int pad = count; pad < 3; ++pad) entry.text[at++] = ' ';
        while (count > 0) entry.text[at++] = digits[--count];
        entry.text[at++] = '\n';
        entry.size = static_cast<std::uint8_t>(at);
    }
    return table;
}

inline constexpr std::array<FormattedCode, formatted_codes> codes = code_table();

inline bool has_line_end(std::string_view text) {
    for (char c : text) {
        if (c == '\n' || c == '\r') return true;
    }
    return false;
}

// The bytes that keep a value from being written as it stands: its line
// ends, and before R2007 those beyond ASCII, which are written in the
// code page. One look-up a byte finds either.
struct Unwritable {
    bool byte[256];
};
constexpr Unwritable unwritable(bool beyond_ascii) {
    Unwritable table{};
    table.byte[static_cast<unsigned char>('\n')] = true;
    table.byte[static_cast<unsigned char>('\r')] = true;
    for (int c = 0x80; c < 0x100; ++c) table.byte[c] = beyond_ascii;
    return table;
}
inline constexpr Unwritable utf8_unwritable = unwritable(false);
inline constexpr Unwritable code_page_unwritable = unwritable(true);

inline bool holds_any(std::string_view text, const Unwritable& bytes) {
    for (const char c : text) {
        if (bytes.byte[static_cast<unsigned char>(c)]) return true;
    }
    return false;
}

// Whether text holds a byte of bytes, one of the two tables above.
// readable: the bytes from text.data() that may be read, at least
// text.size(); where they reach 16 bytes past the text, it is looked at 16
// bytes at a time, otherwise a byte at a time.
inline bool holds_any(std::string_view text, const Unwritable& bytes, std::size_t readable) {
    const char* const data = text.data();
    const std::size_t size = text.size();
#if defined(__SSE2__)
    if (readable >= size + 16) {
        const bool beyond_ascii = &bytes == &code_page_unwritable;
        for (std::size_t at = 0; at < size; at += 16) {
            const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                _mm_cmpeq_epi8(piece, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(piece, _mm_set1_epi8('\r')))));
            // A byte beyond ASCII has its top bit set.
            if (beyond_ascii) found |= static_cast<unsigned>(_mm_movemask_epi8(piece));
            // The bytes past the text do not count.
            if (size - at < 16) found &= (1u << (size - at)) - 1;
            if (found != 0) return true;
        }
        return false;
    }
#else
    static_cast<void>(readable);
#endif
    return holds_any(std::string_view(data, size), bytes);
}

namespace detail {
// The last number given to the settings of a formatter (Formatter::settings).
inline std::atomic<std::uint64_t> formatter_settings{0};
}  // namespace detail

// Group codes and values as DXF lines, onto one Out; entities with the
// handles they lack numbered from next_handle.
class Formatter {
public:
    Formatter(Out& out, std::uint64_t next_handle) : out_(out), next_handle_(next_handle) {}
    // Lines as like formats them (version, owners, code page), onto out,
    // with handles of its own from 0: for lines formatted ahead.
    Formatter(Out& out, const Formatter& like)
        : out_(out), next_handle_(0), later_(like.later_), owner_(like.owner_), paper_owner_(like.paper_owner_),
          page_(like.page_), unwritable_(like.unwritable_), characters_(like.characters_) {}
    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;

    // A number for how this formatter formats lines now, given anew to
    // each formatter and at each change of its settings, by all the
    // formatters of the process in turn: a reader that found another
    // formatter to format as this one does need not compare them again
    // while this number stays.
    std::uint64_t settings() const { return settings_; }

    // Whether other formats every line as this one does.
    bool formats_as(const Formatter& other) const {
        return later_ == other.later_ && owner_ == other.owner_ && paper_owner_ == other.paper_owner_ &&
               page_ == other.page_ && characters_ == other.characters_;
    }
    bool later() const { return later_; }
    // Whether texts beyond ASCII are noted rather than written.
    bool noting_characters() const { return characters_ != nullptr; }

    // Lines formatted ahead, written as they are. text has 16 bytes that
    // may be read past its size: it is copied 16 bytes at a time.
    void lines(const char* text, std::size_t size) {
        char* const at = out_.room(size + 16);
        for (std::size_t done = 0; done < size; done += 16) std::memcpy(at + done, text + done, 16);
        out_.advance(at + size);
    }
    // The handle line of an entity that has none, with the next handle.
    void new_handle_line() {
        // The handles given follow one another: the line of the last one,
        // kept, is counted up in place, its digits hex as handle_line's.
        if (!new_handle_.ready || new_handle_.handle != next_handle_) {
            char* const end = handle_line_at(new_handle_.text, group::handle, next_handle_);
            new_handle_.size = static_cast<std::uint8_t>(end - new_handle_.text);
            new_handle_.handle = next_handle_;
            new_handle_.ready = true;
        }
        char* const at = out_.room(sizeof new_handle_.text);
        std::memcpy(at, new_handle_.text, sizeof new_handle_.text);
        out_.advance(at + new_handle_.size);
        ++next_handle_;
        // The next one: the last digit up, '9' to 'A', 'F' to '0' and the
        // one before it up; a handle of one more digit is formatted anew.
        for (int digit = new_handle_.size - 2;; --digit) {
            char& c = new_handle_.text[digit];
            if (c == '\n') {
                new_handle_.ready = false;
                break;
            }
            if (c != 'F') {
                c = c == '9' ? 'A' : static_cast<char>(c + 1);
                new_handle_.handle = next_handle_;
                break;
            }
            c = '0';
        }
    }

    std::uint64_t next_handle() const { return next_handle_; }
    void set_next_handle(std::uint64_t handle) { next_handle_ = handle; }

    void code(int value) { out_.advance(code_at(out_.room(code_room), value)); }

    void line(int group, std::string_view value) {
        if (value.size() <= short_text) {
            // Code and value in one piece of room, the value looked at
            // where it is copied to.
            char* at = code_at(out_.room(code_room + short_text + 16), group);
            if (value.size() != 0) std::memcpy(at, value.data(), value.size());
            if (!holds_any(std::string_view(at, value.size()), *unwritable_, short_text + 16)) {
                at += value.size();
                *at++ = '\n';
                out_.advance(at);
                return;
            }
        }
        other_line(group, value);
    }

    // A line of a long text, or of one holding a byte that is not written
    // as it stands.
    [[gnu::noinline]] void other_line(int group, std::string_view value) {
        if (page_ != nullptr && beyond_ascii(value)) return encoded_line(group, value);
        if (characters_ != nullptr && beyond_ascii(value)) note_characters(value);
        written_line(group, value);
    }

    // value as it stands, after its code, line ends as caret forms.
    void written_line(int group, std::string_view value) {
        code(group);
        if (!has_line_end(value)) {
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

    [[gnu::always_inline]] void real_line(int group, double value) {
        char* const start = out_.room(code_room + real_room);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        if (group >= 0 && group < remembered_codes && written_[group].holds(bits)) {
            return out_.advance(written_[group].copy(start));
        }
        out_.advance(new_real_line(start, group, value, bits));
    }

    void integer_line(int group, std::int64_t value) {
        char* const start = out_.room(code_room + number_room);
        const auto bits = static_cast<std::uint64_t>(value);
        if (group >= 0 && group < remembered_codes && written_[group].holds(bits)) {
            return out_.advance(written_[group].copy(start));
        }
        out_.advance(new_integer_line(start, group, value));
    }

    void handle_line(int group, std::uint64_t handle) {
        out_.advance(handle_line_at(out_.room(code_room + number_room), group, handle));
    }

    void raw(const RawTags& tags) {
        for (const RawTag& tag : tags) line(tag.code, tag.value);
    }

    // Before R2007 texts are written in the drawing's code page (page),
    // from R2007 on (nullptr) in UTF-8 as the drawing holds them.
    void set_code_page(const CodePage* page) {
        page_ = page;
        unwritable_ = page != nullptr || characters_ != nullptr ? &code_page_unwritable : &utf8_unwritable;
        settings_ = next_settings();
    }
    // Texts written in UTF-8, each character beyond ASCII noted in
    // characters, for a choice of the code page to write them in.
    void note_characters_into(std::set<char32_t>* characters) {
        characters_ = characters;
        set_code_page(nullptr);  // a new settings() too
    }

    // From R2000 on, entities are laid out in subclasses, and an entity
    // made as an R12 list (with no marker) is written so, named as owned
    // by owner, the record of the space it is written in.
    void set_later(bool later) {
        later_ = later;
        settings_ = next_settings();
    }
    void set_owner(std::uint64_t owner, std::uint64_t paper_owner = 0) {
        owner_ = owner;
        paper_owner_ = paper_owner;
        settings_ = next_settings();
    }

    // What the writers of an entity look up in its tags before its
    // extended data, found in one walk: where its type and its first
    // handle are (tags.size() for none), where extended data starts, its
    // flags (70), whether it is laid out in subclasses and names an owner
    // before them.
    struct Walked {
        std::size_t type_at = 0;
        std::size_t handle_at = 0;
        std::size_t data_at = 0;
        std::int64_t flags = 0;
        bool has_marker = false;
        bool has_owner = false;
    };

    template <typename Tags>
    static Walked walk(const Tags& tags) {
        Walked walked;
        walked.type_at = walked.handle_at = walked.data_at = tags.size();
        for (std::size_t k = 0; k < tags.size(); ++k) {
            const int code = tags[k].code;
            if (code == group::xdata) {
                walked.data_at = k;
                break;
            }
            if (code == group::entity_type && walked.type_at == tags.size()) walked.type_at = k;
            if (code == group::handle && walked.handle_at == tags.size()) walked.handle_at = k;
            if (code == group::flags) walked.flags = tags[k].integer;
            if (code == group::owner && !walked.has_marker) walked.has_owner = true;
            if (code == group::subclass) walked.has_marker = true;
        }
        return walked;
    }

    // tags: a TagList, or the TagViews of a stored entity.
    template <typename Tags>
    void entity(const Tags& tags) {
        // The type first, then the handle when the entity has none.
        const Walked walked = walk(tags);
        const std::size_t type_at = walked.type_at;
        const std::size_t handle_at = walked.handle_at;
        if (later_ && !walked.has_marker) return laid_out(tags, walked);
        if (!later_ && walked.has_marker) return r12_entity(tags, walked);
        // An entity of a later file that names no owner is given its
        // owner after its handle.
        const bool add_owner = later_ && !walked.has_owner;
        if (type_at < tags.size()) line(group::entity_type, tags[type_at].text);
        if (handle_at == tags.size()) {
            new_handle_line();
            if (add_owner) owner_line(tags);
        }
        for (std::size_t k = 0; k < tags.size(); ++k) {
            if (k == type_at) continue;
            value(tags[k]);
            if (k == handle_at && add_owner) owner_line(tags);
        }
    }

    // The owner of an entity that names none: its space's record, or for
    // an entity of paper space (67 1) among model space's, paper space's.
    template <typename Tags>
    void owner_line(const Tags& tags) {
        for (const auto& tag : tags) {
            if (tag.code == group::xdata) break;
            if (tag.code == group::paper_space && tag.integer == 1 && paper_owner_ != 0) {
                return handle_line(group::owner, paper_owner_);
            }
        }
        handle_line(group::owner, owner_);
    }

    // One tag as its lines; a marker (-3) has none, since the 1001 groups of
    // extended data need none in DXF.
    template <typename AnyTag>
    void value(const AnyTag& tag) {
        switch (kind_of(tag.code)) {
            case Kind::text: line(tag.code, tag.text); break;
            case Kind::real: real_line(tag.code, tag.real[0]); break;
            case Kind::int16:
            case Kind::int32:
            case Kind::int64: integer_line(tag.code, tag.integer); break;
            case Kind::point:
                real_line(tag.code, tag.real[0]);
                if (tag.dims >= 2) real_line(tag.code + 10, tag.real[1]);
                if (tag.dims >= 3) real_line(tag.code + 20, tag.real[2]);
                break;
            case Kind::marker:
            case Kind::name: break;
        }
    }

private:
    static std::uint64_t next_settings() {
        return detail::formatter_settings.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    // value, beyond ASCII, written in page_: out of line, as few texts are.
    void encoded_line(int group, std::string_view value);
    void note_characters(std::string_view value);

    // Room a group code with its line end takes at most (a table entry
    // copies 8 bytes), an integer or handle with its line end, and the
    // longest text written in one piece with its code.
    static constexpr std::size_t code_room = 16;
    static constexpr std::size_t number_room = 48;
    static constexpr std::size_t short_text = 256;

    // The lines of a number group as last written: the entities of a
    // drawing mostly repeat the values of the one before in a group (the
    // scales and rotation of an insert, a text height, an elevation, flags,
    // the extrusion), and such a line is copied as it was written rather
    // than formatted again. Kept for the groups below 240, all that the
    // entities of an R12 drawing have but the extended data's.
    static constexpr int remembered_codes = 240;
    struct Written {
        std::uint64_t bits = 0;  // of the value, a double's or an integer's
        char text[32];           // the code line and the value line
        std::uint8_t size = 0;   // of text; 0: nothing remembered

        bool holds(std::uint64_t value) const { return size != 0 && bits == value; }
        char* copy(char* at) const {
            std::memcpy(at, text, sizeof text);
            return at + size;
        }
        // start: a line formatted in room of at least sizeof text bytes,
        // all of which are copied, in one fixed-size copy.
        void remember(const char* start, const char* end, std::uint64_t value) {
            const auto length = static_cast<std::size_t>(end - start);
            if (length > sizeof text) return;
            std::memcpy(text, start, sizeof text);
            size = static_cast<std::uint8_t>(length);
            bits = value;
        }
    };
    static_assert(sizeof(Written::text) <= code_room + real_room && sizeof(Written::text) <= code_room + number_room);

    // A number line not remembered as written: formatted at start, which
    // has the room, and remembered; returns its end. Apart, so that the
    // copy of a line remembered stays small where it is called.
    [[gnu::noinline]] char* new_real_line(char* start, int group, double value, std::uint64_t bits) {
        char* at = code_at(start, group);
        at = put_real(at, value, RealForm::dxf);
        *at++ = '\n';
        if (group >= 0 && group < remembered_codes) written_[group].remember(start, at, bits);
        return at;
    }
    [[gnu::noinline]] char* new_integer_line(char* start, int group, std::int64_t value) {
        char* at = code_at(start, group);
        at = std::to_chars(at, at + number_room - 1, value).ptr;
        *at++ = '\n';
        if (group >= 0 && group < remembered_codes) written_[group].remember(start, at, static_cast<std::uint64_t>(value));
        return at;
    }

    // The line of handle after group at at, which has code_room +
    // number_room bytes (for the handle group, 32); returns its end.
    static char* handle_line_at(char* at, int group, std::uint64_t handle) {
        at = code_at(at, group);
        // Upper-case hex digits, as DXF writers write handles, from the last.
        at += (67 - __builtin_clzll(handle | 1)) / 4;
        char* digit = at;
        do {
            *--digit = "0123456789ABCDEF"[handle & 15];
            handle >>= 4;
        } while (handle != 0);
        *at++ = '\n';
        return at;
    }

    // Writes group code value and its line end at at, which has code_room
    // bytes; returns the end.
    static char* code_at(char* at, int value) {
        if (value >= 0 && value < formatted_codes) {
            const FormattedCode& entry = codes[static_cast<std::size_t>(value)];
            std::memcpy(at, entry.text, sizeof entry.text);
            return at + entry.size;
        }
        at = std::to_chars(at, at + code_room - 1, value).ptr;
        *at++ = '\n';
        return at;
    }

    // An R12 list written in the subclasses of its type's layout: type,
    // handle, owner, AcDbEntity's groups, each subclass's, extended data.
    template <typename Tags>
    void laid_out(const Tags& tags, const Walked& walked) {
        const std::size_t type_at = walked.type_at;
        const std::size_t handle_at = walked.handle_at;
        const std::size_t data_at = walked.data_at;
        const std::string_view type = type_at < tags.size() ? std::string_view(tags[type_at].text) : std::string_view();
        const Layout& layout = layout_of(type, walked.flags);
        line(group::entity_type, type);
        if (handle_at < tags.size()) line(group::handle, tags[handle_at].text);
        else new_handle_line();
        owner_line(tags);
        line(group::subclass, "AcDbEntity");
        for (int subclass = -1; subclass < layout.count; ++subclass) {
            if (subclass >= 0) line(group::subclass, layout.markers[static_cast<std::size_t>(subclass)]);
            for (std::size_t k = 0; k < data_at; ++k) {
                const int code = tags[k].code;
                if (k == type_at || code == group::handle || later_only(code)) continue;
                const int in = code >= 0 && code < static_cast<int>(layout.subclass.size())
                                   ? layout.subclass[static_cast<std::size_t>(code)]
                                   : layout.count - 1;
                if (in == subclass) value(tags[k]);
            }
        }
        for (std::size_t k = data_at; k < tags.size(); ++k) value(tags[k]);
    }

    // Whether R12 has group code of an entity: those below 100, the
    // extrusion and extended data; the rest came with R2000.
    static bool r12_code(int code) { return code < 100 || code == 210 || code >= 1000 || code == group::xdata; }

    // An entity laid out as R2000 and later lay them out, written for R12:
    // without its markers, owner, application groups and the groups R12
    // lacks; an LWPOLYLINE as a POLYLINE with a VERTEX for each of its
    // points; a type R12 does not have is left out (r12_losses has told).
    template <typename Tags>
    void r12_entity(const Tags& tags, const Walked& walked) {
        const std::size_t type_at = walked.type_at;
        const std::size_t handle_at = walked.handle_at;
        const std::string_view type = type_at < tags.size() ? std::string_view(tags[type_at].text) : std::string_view();
        if (same_upper(type, "LWPOLYLINE")) return r12_polyline(tags, walked);
        if (!r12_type(type)) return;
        line(group::entity_type, type);
        if (handle_at < tags.size()) line(group::handle, tags[handle_at].text);
        else new_handle_line();
        bool in_group = false;
        bool in_data = false;
        for (std::size_t k = 0; k < tags.size(); ++k) {
            const int code = tags[k].code;
            if (code == group::xdata) in_data = true;
            if (!in_data) {
                if (code == group::control_string) {
                    in_group = opens_group(tags[k].text);
                    continue;
                }
                if (in_group || k == type_at || k == handle_at || !r12_code(code)) continue;
            }
            value(tags[k]);
        }
    }

    template <typename Tags>
    void r12_polyline(const Tags& tags, const Walked& walked) {
        // What every piece takes of the whole: layer, linetype, colour, space.
        const std::size_t handle_at = walked.handle_at;
        const std::size_t data_at = walked.data_at;
        const std::int64_t flags = walked.flags;
        double elevation = 0;
        const std::size_t none = tags.size();
        std::size_t width = none, thickness = none, extrusion = none;
        for (std::size_t k = 0; k < data_at; ++k) {
            const int code = tags[k].code;
            if (code == lw_elevation) elevation = tags[k].real[0];
            if (code == lw_width) width = k;
            if (code == group::thickness) thickness = k;
            if (code == lw_extrusion) extrusion = k;
        }
        auto common = [&] {
            for (std::size_t k = 0; k < data_at; ++k) {
                const int code = tags[k].code;
                if (code == group::layer || code == group::linetype_name || code == group::colour ||
                    code == group::paper_space) {
                    value(tags[k]);
                }
            }
        };
        line(group::entity_type, "POLYLINE");
        if (handle_at < tags.size()) line(group::handle, tags[handle_at].text);
        else new_handle_line();
        common();
        integer_line(group::attributes_follow, 1);
        real_line(group::first_point, 0);
        real_line(group::first_point + group::point_y_offset, 0);
        real_line(group::first_point + group::point_z_offset, elevation);
        integer_line(group::flags, flags & (lw_closed | lw_linetype_generation));
        if (thickness != none) value(tags[thickness]);
        if (width != none) {
            real_line(lw_start_width, tags[width].real[0]);
            real_line(lw_end_width, tags[width].real[0]);
        }
        if (extrusion != none) value(tags[extrusion]);
        for (std::size_t k = data_at; k < tags.size(); ++k) value(tags[k]);
        for (std::size_t k = 0; k < data_at; ++k) {
            if (tags[k].code != group::first_point) continue;
            line(group::entity_type, "VERTEX");
            new_handle_line();
            common();
            real_line(group::first_point, tags[k].real[0]);
            real_line(group::first_point + group::point_y_offset, tags[k].real[1]);
            real_line(group::first_point + group::point_z_offset, elevation);
            for (std::size_t v = k + 1; v < data_at && tags[v].code != group::first_point; ++v) {
                const int code = tags[v].code;
                if (code == lw_start_width || code == lw_end_width || code == group::bulge) value(tags[v]);
            }
            integer_line(group::flags, 0);
        }
        line(group::entity_type, "SEQEND");
        new_handle_line();
        common();
    }

    // The groups of an LWPOLYLINE that a POLYLINE writes otherwise.
    static constexpr int lw_elevation = 38;
    static constexpr int lw_width = 43;
    static constexpr int lw_start_width = 40;
    static constexpr int lw_end_width = 41;
    static constexpr int lw_extrusion = 210;
    static constexpr int lw_closed = 1;
    static constexpr int lw_linetype_generation = 128;

    Out& out_;
    std::uint64_t settings_ = next_settings();
    std::uint64_t next_handle_;
    std::array<Written, remembered_codes> written_{};
    // The handle line new_handle_line() writes next, for handle, when
    // ready: " 5", the digits of a handle of 64 bits at most, line ends.
    struct NewHandle {
        char text[32];
        std::uint8_t size = 0;
        bool ready = false;
        std::uint64_t handle = 0;
    } new_handle_;
    bool later_ = false;
    std::uint64_t owner_ = 0;
    std::uint64_t paper_owner_ = 0;  // of model space's entities of paper space
    const CodePage* page_ = nullptr;  // the code page texts are written in; nullptr: UTF-8
    const Unwritable* unwritable_ = &utf8_unwritable;  // of page_
    std::set<char32_t>* characters_ = nullptr;      // where the characters of texts are noted, or nullptr
    std::string encoded_;             // a text in page_, being written
};

}  // namespace hostsim::dxf
