// Writing a drawing as ASCII DXF R12: HEADER, TABLES, BLOCKS, ENTITIES, EOF.
//
// Every entity is written as its tags stand, with a handle added after its
// type when it has none; points are written as their x/y/z codes, and the
// extended data after its -3 marker as the 1001 groups that end the entity.
// Reals are written in the shortest form that reads back to the same
// double. Writing the same drawing twice gives the same text, and so does
// writing a drawing that was read from that text.
//
// A large model space is formatted on several threads, in batches of
// consecutive entities; the saving thread writes the batches in order, so
// the text is the one a single thread writes.
#include "hostsim/dxf_write.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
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

    void make_room(std::size_t needed) {
        if (take_) {
            flush();
            return;
        }
        const std::size_t used = static_cast<std::size_t>(at_ - start_.get());
        const std::size_t capacity = static_cast<std::size_t>(end_ - start_.get());
        std::size_t grown = capacity * 2;
        if (grown < used + needed) grown = used + needed;
        std::unique_ptr<char[]> bigger(new char[grown]);
        if (used > 0) std::memcpy(bigger.get(), start_.get(), used);
        start_ = std::move(bigger);
        at_ = start_.get() + used;
        end_ = start_.get() + grown;
    }
    void reserve(std::size_t capacity) {
        start_.reset(new char[capacity]);
        at_ = start_.get();
        end_ = at_ + capacity;
    }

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

constexpr std::array<FormattedCode, formatted_codes> codes = code_table();

// "00" to "99", for writing two decimal digits at once.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

bool has_line_end(std::string_view text) {
    for (char c : text) {
        if (c == '\n' || c == '\r') return true;
    }
    return false;
}

// Group codes and values as DXF lines, onto one Out; entities with the
// handles they lack numbered from next_handle.
class Formatter {
public:
    Formatter(Out& out, std::uint64_t next_handle) : out_(out), next_handle_(next_handle) {}

    std::uint64_t next_handle() const { return next_handle_; }
    void set_next_handle(std::uint64_t handle) { next_handle_ = handle; }

    void code(int value) { out_.advance(code_at(out_.room(code_room), value)); }

    void line(int group, std::string_view value) {
        if (value.size() <= short_text && !has_line_end(value)) {
            // Code and value in one piece of room.
            char* at = code_at(out_.room(code_room + short_text + 1), group);
            std::memcpy(at, value.data(), value.size());
            at += value.size();
            *at++ = '\n';
            out_.advance(at);
            return;
        }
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

    void real_line(int group, double value) {
        char* at = code_at(out_.room(code_room + number_room), group);
        if (char* end = short_real_at(at, value)) {
            out_.advance(end);
            return;
        }
        char* const start = at;
        at = std::to_chars(start, start + number_room - 3, value).ptr;
        bool has_point = false;
        for (const char* c = start; c != at; ++c) has_point = has_point || *c == '.' || *c == 'e' || *c == 'n';
        if (!has_point) {
            *at++ = '.';
            *at++ = '0';
        }
        *at++ = '\n';
        out_.advance(at);
    }

    void integer_line(int group, std::int64_t value) {
        char* at = code_at(out_.room(code_room + number_room), group);
        at = std::to_chars(at, at + number_room - 1, value).ptr;
        *at++ = '\n';
        out_.advance(at);
    }

    void handle_line(int group, std::uint64_t handle) {
        char* const start = code_at(out_.room(code_room + number_room), group);
        char* at = std::to_chars(start, start + number_room - 1, handle, 16).ptr;
        for (char* c = start; c != at; ++c) {
            if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
        }
        *at++ = '\n';
        out_.advance(at);
    }

    void raw(const RawTags& tags) {
        for (const RawTag& tag : tags) line(tag.code, tag.value);
    }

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

private:
    // Coordinates and sizes mostly have a few decimals: those are written
    // from an integer count of millionths, which is much faster than the
    // general shortest form. Exact: value is the double nearest to the
    // decimal written, because the division that checks it rounds so.
    // Room a group code with its line end takes at most (a table entry
    // copies 8 bytes), a number with its line end, and the longest text
    // written in one piece with its code.
    static constexpr std::size_t code_room = 16;
    static constexpr std::size_t number_room = 48;
    static constexpr std::size_t short_text = 256;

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

    // Coordinates and sizes mostly have a few decimals: those are written
    // from an integer count of millionths, which is much faster than the
    // general shortest form. Exact: value is the double nearest to the
    // decimal written, because the division that checks it rounds so.
    // Writes value and its line end at at (number_room bytes) and returns
    // the end, or nullptr when value needs the general form.
    static char* short_real_at(char* at, double value) {
        if (!(std::fabs(value) < 1e9) || (value == 0 && std::signbit(value))) return nullptr;
        // Rounded to a whole number of millionths as nearbyint rounds (to
        // nearest, ties to even): exact for magnitudes below 2^52, and
        // cheaper than the library call.
        const double scaled = value * 1e6;
        const double shift = std::copysign(4503599627370496.0, scaled);
        const double millionths = (scaled + shift) - shift;
        if (millionths / 1e6 != value) return nullptr;
        auto count = static_cast<std::int64_t>(millionths);
        if (count < 0) {
            *at++ = '-';
            count = -count;
        }
        at = std::to_chars(at, at + 24, count / 1000000).ptr;
        *at++ = '.';
        auto fraction = static_cast<std::uint32_t>(count % 1000000);
        if (fraction == 0) {
            *at++ = '0';
        } else {
            // Six digits two at a time, then the trailing zeros dropped
            // (there is a digit other than zero).
            std::memcpy(at + 4, digit_pairs + 2 * (fraction % 100), 2);
            fraction /= 100;
            std::memcpy(at + 2, digit_pairs + 2 * (fraction % 100), 2);
            fraction /= 100;
            std::memcpy(at, digit_pairs + 2 * fraction, 2);
            at += 6;
            while (at[-1] == '0') --at;
        }
        *at++ = '\n';
        return at;
    }

    Out& out_;
    std::uint64_t next_handle_;
};

// Model space formatted by worker threads in batches of consecutive
// entities, and written by the calling thread strictly in batch order.
//
// A batch's first handle is known before it is formatted: model space's
// first handle plus one for each entity without a handle of its own
// (Drawing::has_handle) in the batches before it. Each worker formats into its own
// buffer with its own scratch list; a finished batch waits in one of
// `window` slots until it is written, and no batch is started while its
// slot still holds an unwritten one, so the text held at any time is
// bounded by the window and the workers, not by the drawing.
class Batches {
public:
    Batches(const Drawing& drawing, const DxfSaveThreads& threads, std::uint64_t first_handle)
        : drawing_(drawing), model_(drawing.model()), batch_(std::max<std::size_t>(threads.batch, 1)),
          count_((model_.size() + batch_ - 1) / batch_), window_(std::size_t{threads.workers} * 3),
          slots_(window_), first_handles_(count_ + 1) {
        workers_.reserve(threads.workers);  // so that only starting a thread can fail below
        for (unsigned k = 0; k < threads.workers; ++k) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: those started do the work
            }
        }
        // The first handles, handed to the workers a few batches at a time
        // so that they start while the rest are counted.
        std::uint64_t handle = first_handle;
        for (std::size_t index = 0; index < count_; ++index) {
            first_handles_[index] = handle;
            const std::size_t end = std::min(model_.size(), (index + 1) * batch_);
            for (std::size_t position = index * batch_; position < end; ++position) {
                if (!drawing_.has_handle(model_[position])) ++handle;
            }
            if (index % 16 == 0) publish(index + 1);
        }
        first_handles_[count_] = handle;
        publish(count_ + 1);
    }

    ~Batches() { stop(); }
    Batches(const Batches&) = delete;
    Batches& operator=(const Batches&) = delete;

    // False when not a single worker could be started.
    bool started() const { return !workers_.empty(); }

    // Writes every batch in turn through formatter, counting from done
    // entities in progress. Rethrows what stopped a worker.
    void write(Formatter& formatter, Out& out, Progress& progress, std::uint64_t done) {
        for (std::size_t index = 0; index < count_; ++index) {
            Slot& slot = slots_[index % window_];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                finished_.wait(lock, [&] { return slot.ready || failure_ != nullptr; });
                if (failure_ != nullptr) {
                    stopping_ = true;
                    claimable_.notify_all();
                    std::rethrow_exception(failure_);
                }
            }
            // The slot is this thread's until it is handed back below.
            const std::uint64_t handle = formatter.next_handle();
            if (handle == first_handles_[index] && slot.handles_used == first_handles_[index + 1] - handle) {
                out.put(slot.text.text());
                formatter.set_next_handle(first_handles_[index + 1]);
            } else {
                // Handles counted otherwise than the entities' own tags say:
                // the batch is formatted again here, from the handle due.
                format(index, formatter, scratch_);
            }
            slot.text.clear();
            done += std::min(batch_, model_.size() - index * batch_);
            progress.update_coarse(done);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.ready = false;
                ++written_;
            }
            claimable_.notify_all();
        }
    }

private:
    struct Slot {
        Out text;                        // the batch's text, kept
        std::uint64_t handles_used = 0;  // handles given to its entities
        bool ready = false;              // formatted, not yet written
    };

    void format(std::size_t index, Formatter& formatter, TagViews& scratch) const {
        const std::size_t end = std::min(model_.size(), (index + 1) * batch_);
        for (std::size_t position = index * batch_; position < end; ++position) {
            drawing_.views_into(model_[position], scratch);
            formatter.entity(scratch);
        }
    }

    void work() {
        Out text;
        TagViews scratch;
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                claimable_.wait(lock, [&] {
                    return stopping_ || next_ >= count_ || (next_ < written_ + window_ && next_ < counted_);
                });
                if (stopping_ || next_ >= count_) return;
                index = next_++;
            }
            try {
                text.clear();
                Formatter formatter(text, first_handles_[index]);
                format(index, formatter, scratch);
                std::lock_guard<std::mutex> lock(mutex_);
                Slot& slot = slots_[index % window_];
                slot.text.swap(text);
                slot.handles_used = formatter.next_handle() - first_handles_[index];
                slot.ready = true;
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (failure_ == nullptr) failure_ = std::current_exception();
                stopping_ = true;
            }
            finished_.notify_all();
        }
    }

    // The first handles of batches before counted are known.
    void publish(std::size_t counted) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            counted_ = counted;
        }
        claimable_.notify_all();
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        claimable_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

    const Drawing& drawing_;
    const std::deque<EntityId>& model_;
    const std::size_t batch_;   // entities per batch
    const std::size_t count_;   // batches
    const std::size_t window_;  // slots, batches formatted and not yet written at most
    TagViews scratch_;          // the saving thread's, for a batch formatted again

    std::mutex mutex_;
    std::condition_variable claimable_;  // a worker may claim the next batch, or stop
    std::condition_variable finished_;   // a batch is ready, or a worker failed
    std::vector<Slot> slots_;            // batch index % window_
    std::vector<std::uint64_t> first_handles_;  // per batch, and one past the last
    std::size_t counted_ = 0;            // entries of first_handles_ set
    std::size_t next_ = 0;               // the next batch to claim
    std::size_t written_ = 0;            // batches written
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> workers_;
};

class Writer {
public:
    // what names the output in progress messages.
    Writer(const Drawing& drawing, Out& out, std::string what, const DxfSaveThreads& threads)
        : drawing_(drawing), parts_(drawing.file_parts().get()), out_(out), what_(std::move(what)),
          threads_(threads), format_(out, parts_ != nullptr ? parts_->next_handle : 1) {}

    void write() {
        Progress progress(what_, drawing_.entity_count());
        // The workers start on model space at once, while this thread
        // writes the sections before it.
        const std::unique_ptr<Batches> batches = start_batches();
        header();
        tables();
        blocks(progress);
        entities(progress, batches.get());
        format_.line(0, "EOF");
        progress.finish();
    }

private:
    void line(int group, std::string_view value) { format_.line(group, value); }
    void real_line(int group, double value) { format_.real_line(group, value); }
    void integer_line(int group, std::int64_t value) { format_.integer_line(group, value); }
    void raw(const RawTags& tags) { format_.raw(tags); }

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
        format_.handle_line(5, format_.next_handle() + handles_needed());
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

    void blocks(Progress& progress) {
        line(0, "SECTION");
        line(2, "BLOCKS");
        std::uint64_t done = 0;
        for (std::size_t index = 0; index < drawing_.block_count(); ++index) {
            const Block& block = drawing_.block(static_cast<std::int32_t>(index));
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
        line(0, "ENDSEC");
        entities_done_ = done;
    }

    // batches: model space being formatted by workers, or nullptr.
    void entities(Progress& progress, Batches* batches) {
        line(0, "SECTION");
        line(2, "ENTITIES");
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
        line(0, "ENDSEC");
        if (parts_ != nullptr) {
            for (const RawTags& section : parts_->sections) {
                line(0, "SECTION");
                raw(section);
                line(0, "ENDSEC");
            }
        }
    }

    // Workers formatting model space, when it is large enough to be worth
    // them and they can be had; nullptr when this thread is to write it.
    std::unique_ptr<Batches> start_batches() const {
        if (threads_.workers == 0 || drawing_.model().empty() || drawing_.model().size() < threads_.least_entities) {
            return nullptr;
        }
        // Model space's first handle: after those blocks() will give.
        std::uint64_t handle = format_.next_handle();
        for (std::size_t index = 0; index < drawing_.block_count(); ++index) {
            const Block& block = drawing_.block(static_cast<std::int32_t>(index));
            if (find_tag(block.header, group::handle) == nullptr) ++handle;
            for (EntityId id : block.entities) {
                if (!drawing_.has_handle(id)) ++handle;
            }
            if (find_tag(block.end, group::handle) == nullptr) ++handle;
        }
        auto batches = std::make_unique<Batches>(drawing_, threads_, handle);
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

bool save_dxf(const Drawing& drawing, const std::string& path, std::string& error) {
    FileWriter file;
    if (!file.open(path, error)) return false;
    Out out([&](std::string_view chunk) {
        file.write(chunk);
        file.flush_if_full();
    });
    Writer(drawing, out, "Saving " + path, default_save_threads()).write();
    out.flush();
    return file.commit(error);
}

}  // namespace hostsim
