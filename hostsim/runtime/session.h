// Inside the stand-in host: one Session is one running host with its
// drawing, its module thread, its cell ledger and the state of the current
// invocation. The sds_ functions find the session of the calling thread.
#pragma once

#include <array>
#include <cstdarg>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/sds.h"
#include "hostsim/drawing/history.h"
#include "hostsim/runtime/cell_plans.h"
#include "hostsim/runtime/cell_pool.h"
#include "hostsim/runtime/options.h"
#include "hostsim/system/platform.h"
#include "hostsim/terminal/console.h"
#include "hostsim/terminal/live_progress.h"

namespace hostsim {

// One answer of an sds_command argument list.
struct Item {
    int type = SDS_TYPE_STRING;
    std::string text;
    double value[3] = {0, 0, 0};  // reals, integers and points
};

// One answer of an sds_command list. Its text is a view of the caller's
// string, which stays put while the command runs.
struct CommandItem {
    int type = SDS_TYPE_STRING;
    std::string_view text;
    double value[3] = {0, 0, 0};  // reals, integers and points
};

// The answers of one sds_command list, taken from the front; the list's
// storage is kept from one command to the next.
class Answers {
public:
    bool empty() const { return next_ == count_; }
    // The next answer; valid until the list is refilled.
    const CommandItem& take() { return items_[next_++]; }
    // The answers not taken yet, left() of them from rest(); skip(n) takes
    // n of them at once.
    std::size_t left() const { return count_ - next_; }
    const CommandItem* rest() const { return items_.data() + next_; }
    void skip(std::size_t n) { next_ += n; }
    void clear() { next_ = count_ = 0; }
    // A new answer at the end, of type with no text and no value.
    CommandItem& add(int type) {
        if (count_ == items_.size()) grow();
        CommandItem& item = items_[count_++];
        item = CommandItem{type, {}, {0, 0, 0}};
        return item;
    }

    // Fills the list anew, one answer after another, keeping where the
    // next goes to itself (in registers, rather than in the list, which the
    // answers written might alias); the list holds them once it is gone.
    class Filling {
    public:
        explicit Filling(Answers& answers) : answers_(answers) {
            answers.next_ = answers.count_ = 0;
            at_ = answers.items_.data();
            end_ = at_ + answers.items_.size();
        }
        ~Filling() { answers_.count_ = static_cast<std::size_t>(at_ - answers_.items_.data()); }
        Filling(const Filling&) = delete;
        Filling& operator=(const Filling&) = delete;
        // A text, or a number or point.
        void text(std::string_view text) { put(SDS_TYPE_STRING, text, 0, 0, 0); }
        void value(int type, double x, double y = 0, double z = 0) { put(type, {}, x, y, z); }

    private:
        void put(int type, std::string_view text, double x, double y, double z) {
            if (at_ == end_) {
                const auto count = static_cast<std::size_t>(at_ - answers_.items_.data());
                answers_.count_ = count;
                answers_.grow();
                at_ = answers_.items_.data() + count;
                end_ = answers_.items_.data() + answers_.items_.size();
            }
            *at_++ = CommandItem{type, text, {x, y, z}};
        }
        Answers& answers_;
        CommandItem* at_;
        CommandItem* end_;
    };

private:
    void grow() { items_.resize(items_.size() < 16 ? 16 : items_.size() * 2); }

    std::vector<CommandItem> items_;
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

// A value handed back to the LISP level, kept in host-made cells.
struct Returned {
    int integer = 0;
    bool is_integer = false;
    sds_resbuf* list = nullptr;  // owned by the session once handed back
};

// The printed form of a value handed back to LISP: an integer, a list in
// parentheses, or nil. A long list is written in parts on threads of their
// own (hostsim/runtime/lisp_text.cpp), the same text as one thread writes.
std::string lisp_text(const Returned& returned);
// The same in up to parts parts, whatever the list's length: for tests.
std::string lisp_text(const Returned& returned, std::size_t parts);

// What INSERT read from blocks' ATTDEFs, kept between inserts.
struct InsertCache;

class Session {
public:
    explicit Session(Options options);
    ~Session();

    // --- the link (host side)
    bool start(std::string& error);
    int request(int code);
    void stop_module();
    bool module_running() const;

    // --- the link (module side), on the module's thread
    int module_link(int status);
    [[noreturn]] void module_exit();

    // --- invocations
    int invoke(int function_code, sds_resbuf* args, const std::string& name);
    void within_invocation(const std::function<void()>& fn);
    void finish_invocation(const std::string& what);
    bool in_invocation() const { return invoking_; }
    // Says that memory ran out and what became of the work: "Out of memory:
    // " and what. Says at least "out of memory" when even that cannot be
    // had. Within an invocation only the first shortage is said; the others
    // are counted, and the end of the invocation says how many there were.
    void out_of_memory(const char* what) noexcept;
    // Whether memory has run out in this invocation: its value is not to
    // be trusted, and the host gives it no more cells, so that a module
    // that goes on calling ends soon instead of trying for each.
    bool gave_up() const { return invoking_ && ran_out_; }

    // The function code of the current invocation, and the printed form of
    // the last invocation's value.
    int function_code() const { return function_code_; }
    const std::string& last_value() const { return last_value_; }
    // What the invocation hands back: an integer, or a list the host handed
    // out, which becomes the host's. A list the host did not hand out is a
    // misuse: counted, told, and SDS_ERROR.
    void hand_back_integer(int value);
    int hand_back_list(sds_resbuf* list);

    // --- what the module registered (sds_defun), by name in lower case
    void register_function(const std::string& name, int code);
    const std::map<std::string, int>& registered() const { return registered_; }
    std::optional<int> registered_code(const std::string& name) const;

    // --- what the command line keeps of a run (hostsim/commands/)
    // The lines that failed, the first with its number in the input.
    const Failures& failures() const { return failures_; }
    void note_failed_line(std::string_view line, long number);
    // The command word of the last command run at "Command:" (the host's or
    // the module's, not a LISP call), which Enter alone repeats at the
    // keyboard.
    const std::string& last_command() const { return last_command_; }
    void set_last_command(std::string word) { last_command_ = std::move(word); }

    // --- cells
    sds_resbuf* new_cell(int type);   // counted; value zeroed
    char* new_text(std::string_view text);
    // Gives cell, one of new_cell's, a copy of text as its value: beside
    // the cell when it is short, else from new_text. False when there is
    // no memory for it.
    bool set_text(sds_resbuf* cell, std::string_view text);
    // Frees the text of a text cell, unless it is kept beside one of
    // new_cell's cells.
    void free_text(sds_resbuf* cell);
    int release(sds_resbuf* list);
    void release_returned();
    void reclaim_cells();
    long cells_outstanding() const { return static_cast<long>(cells_.out()); }
    bool is_live(const sds_resbuf* cell) const { return cells_.is_out(cell); }
    sds_resbuf* list_from_tags(EntityId id, const TagList& tags, bool with_xdata,
                               const std::vector<std::string>& apps, bool all_apps);
    sds_resbuf* list_from_tags(EntityId id, const TagViews& tags, bool with_xdata,
                               const std::vector<std::string>& apps, bool all_apps);
    // The same of the count tags at tags, which hold no extended data.
    sds_resbuf* list_from_tags(EntityId id, const TagView* tags, std::size_t count);
    // The same of the entity id as the drawing stores it, with no list of
    // its tags made on the way.
    sds_resbuf* list_from_entity(EntityId id, bool with_xdata, const std::vector<std::string>& apps, bool all_apps);
    // The entity data of list as views of its cells' values (valid while
    // the list is); false with the reason when a cell is no entity data.
    // Pointers, which the list holds as names, are viewed as their handles'
    // texts, kept in pointers.
    bool views_from_list(const sds_resbuf* list, TagViews& tags, std::deque<std::string>& pointers,
                         std::string& error) const;
    // The same of one cell, no entity name (-1, -2), into tag, of which
    // only what the kind of its code holds is set (and its text, empty).
    bool view_of(const sds_resbuf* cell, TagView& tag, std::deque<std::string>& pointers, std::string& error) const;
    // The change of sds_entmod's list when it is entity id as it is plus
    // extended data (Drawing::append_extended_data), read from the list's
    // cells where they lie: true when made, false when refused, nothing
    // (nothing done) when the list makes another change.
    std::optional<bool> append_from_list(EntityId id, const sds_resbuf* list);
    // The arguments of the current invocation as a new list; nullptr when a
    // cell cannot be had. The caller releases it.
    sds_resbuf* arguments_list();
    // A new list of (type, value) pairs read from values up to
    // SDS_TYPE_END, as sds_buildlist takes them; nullptr, with nothing
    // left out, on a type it does not take or a cell it cannot have.
    sds_resbuf* build_list(int type, va_list& values);

    // --- faults, and the record of calls
    // Counts a call of kind call (about: the variable of sds_getvar and
    // sds_setvar, for the record) and tells whether it is to fail.
    // Every sds_ function asks this, so the common answer (no record kept,
    // no fault asked for) is given here, the rest in should_fail_counted.
    bool should_fail(Call call, const char* about = nullptr) {
        const auto k = static_cast<std::size_t>(call);
        ++calls_[k];
        if (!recording_ && fail_at_[k] <= 0) return false;
        return should_fail_counted(k, about);
    }
    long calls(Call call) const { return calls_[static_cast<std::size_t>(call)]; }
    void fail_call(Call call, long nth, int status) {
        fail_at_[static_cast<std::size_t>(call)] = nth;
        fail_status_[static_cast<std::size_t>(call)] = status;
    }
    // The result code a call made to fail returns.
    int failure_status(Call call) const { return fail_status_[static_cast<std::size_t>(call)]; }
    void record_calls(bool on) { recording_ = on; }
    const std::vector<std::string>& recorded_calls() const { return recorded_; }
    // Cells the module misused (sds_relrb of a cell not live, sds_retlist
    // of a list not the host's), and those it left over after invocations.
    void note_misuse(const std::string& what);
    long misuses() const { return misuses_; }
    long leaks() const { return leaks_; }

    // --- entity names
    // An entity's name is the drawing's id and the entity's id + 1. What a
    // pointer names that is no entity (a block record, a table entry, a
    // dictionary or another object) is named by the drawing's id and the
    // negative of its number in the drawing's index by handle, + 1. A name
    // of another drawing, or of nothing the drawing holds, names nothing.
    // Both inline, as every entity call asks for one or both.
    void name_of(EntityId id, sds_name name) const {
        name[0] = static_cast<std::int32_t>(drawing_->id());
        name[1] = static_cast<std::int32_t>(id + 1);
    }
    std::optional<EntityId> entity_of(const sds_name name) const {
        if (name == nullptr || name[0] != static_cast<std::int32_t>(drawing_->id()) || name[1] <= 0) {
            return std::nullopt;
        }
        const auto id = static_cast<EntityId>(name[1] - 1);
        if (!drawing_->valid(id)) return std::nullopt;
        return id;
    }
    // The name of what the pointer of handle text points at; the null name
    // (0, 0) for handle 0 or one that points at nothing held.
    void pointer_name(std::string_view handle, sds_name name) const;
    // The handle text a pointer to what name names stores: "0" for the null
    // name; false for a stale or foreign name, or an entity without a handle.
    bool pointer_handle(const sds_name name, std::string& handle) const;
    // The handle of what name names when it is no entity.
    std::optional<std::uint64_t> referent_of(const sds_name name) const;

    // --- entities and tables (the sds_ calls of the same names)
    // The entity data of entity as a new list (the caller releases it),
    // with the extended data of apps ("*": all) when extended; nullptr when
    // entity names none or a cell cannot be had.
    sds_resbuf* entity_list(const sds_name entity, bool extended, const sds_resbuf* apps);
    // The entity after entity in its space, or the drawing's first when
    // entity is nullptr: SDS_NORMAL, SDS_REJECT for no entity's name,
    // SDS_ERROR when there is none after it.
    int next_entity(const sds_name entity, sds_name next);
    int last_entity(sds_name result);  // SDS_ERROR in an empty drawing
    // Changes the entity that list's -1 cell names to list's data;
    // SDS_REJECT when it names none or the data is not acceptable
    // (Drawing::modify).
    int modify_entity(const sds_resbuf* list);
    int register_application(const char* name);  // SDS_REJECT for a bad name
    // The table entry as a new list (the caller releases it) with no -1
    // cell; a block's -2 cell names its first entity. nullptr when there
    // is no such entry or a cell cannot be had.
    sds_resbuf* table_list(const char* table, const char* name);

    // --- selection
    int select(const char* mode, const void* p1, const void* p2, const sds_resbuf* filter, sds_name set);
    const std::vector<EntityId>* selection(const sds_name set) const;

    // --- commands and prompts
    // Runs the host commands of an sds_command list, each with the answers
    // that follow it: SDS_NORMAL, or the status of the first that failed.
    int command(Answers& answers);
    // The answers of sds_cmd's list into answers, viewing its texts:
    // SDS_REJECT for a cell that is no answer or not the module's.
    int command_items(const sds_resbuf* list, Answers& answers);
    // INSERT, its answers from the list first and then from the user;
    // SDS_NORMAL once placed, SDS_CANCEL or SDS_ERROR (told why) if not.
    int run_insert(Answers& answers, bool from_module);
    // sds_command's list, emptied for the next command; its storage is
    // kept from one to the next.
    Answers& fresh_command_answers() {
        command_answers_.clear();
        return command_answers_;
    }
    // 3DPOLY (a 3D polyline) or PLINE (flat), and LAYER, the same way.
    int run_polyline(Answers& answers, bool from_module, bool flat);
    int run_layer(Answers& answers, bool from_module);
    // The current layer (CLAYER), which 3DPOLY and PLINE draw on; made
    // again when it was taken back with the command that made it.
    std::string current_layer();
    // Makes layer name current; false when the drawing has no such layer.
    bool set_current_layer(const std::string& name);
    // A prompt of the host's or of the module's; a command the user broke
    // off gets a cancel without one.
    Answer ask(const std::string& prompt) {
        if (broken_off()) return Answer{Answer::Kind::cancel, {}};
        return console_.ask(prompt);
    }

    // --- the steps UNDO takes back, and what was saved
    History& history() { return history_; }
    // A drawing of its own from now: drawing, read from name (empty for a
    // new one), with no step to undo and nothing unsaved.
    void replace_drawing(std::unique_ptr<Drawing> replacement, const std::string& name);
    // The file the drawing was read from or last saved to; empty for a new
    // drawing never saved.
    const std::string& drawing_name() const { return drawing_name_; }
    // The drawing as it stands has just been written to path.
    void drawing_saved(const std::string& path) {
        drawing_name_ = path;
        saved_state_ = history_.state();
    }
    // Whether the commands at "Command:" changed the drawing since it was
    // read or last saved (undoing them all changes it back).
    bool unsaved() const { return history_.state() != saved_state_; }

    // --- a command broken off: Ctrl-C at the keyboard while the module
    // runs. From the first Ctrl-C of an invocation to its end, every
    // sds_command and every prompt is answered with SDS_CANCEL, so that the
    // command places nothing more and ends as it ends on a cancel; the end
    // of the invocation says how many inserts were not made. A Ctrl-C that
    // a prompt reads is that prompt's cancel alone.
    // Whether the current invocation is broken off, taking a Ctrl-C that
    // has come for it.
    bool broken_off();
    // Answers an sds_command of a broken-off invocation.
    int refuse_command() {
        ++refused_;
        return SDS_CANCEL;
    }
    // The prompts of sds_getfiled, sds_initget, sds_getkword and
    // sds_getstring, with their results and statuses.
    int ask_file(const char* title, const char* default_name, const char* extensions, int flags,
                 sds_resbuf* result);
    void set_keywords(int flags, const char* keywords);
    int ask_keyword(const char* prompt, char* result, std::size_t size);
    int ask_string(bool with_blanks, const char* prompt, char* result, std::size_t size);

    // --- variables
    int get_variable(const std::string& name, sds_resbuf* cell);
    int set_variable(const std::string& name, const sds_resbuf* cell);
    bool set_variable_text(const std::string& name, const std::string& value, std::string& error);
    std::optional<std::string> variable_text(const std::string& name) const;
    bool echo_commands() const { return cmdecho_ != 0; }
    // Whether INSERT asks for the attributes its command list does not
    // answer (ATTREQ 1), or gives them their defaults (0).
    bool ask_attributes() const { return attreq_ != 0; }

    // --- the drawing, the command area and the files of the drawing
    Drawing& drawing() { return *drawing_; }
    const Drawing& drawing() const { return *drawing_; }
    Console& console() { return console_; }
    const Options& options() const { return options_; }
    void set_writer(Output output, DrawingWriter writer);
    // Writes the drawing as output to path; false with the reason in error
    // (also when this host was given no writer for it).
    bool write_drawing(Output output, const std::string& path, std::string& error) const;

    // --- symbol drawings, for INSERT
    void set_symbol_loader(SymbolLoader loader) { symbol_loader_ = std::move(loader); }
    // Defines block from the symbol drawing file (a path mapped already);
    // false with the reason in error when it cannot, and then, during an
    // invocation, the file is not read again until its end, which reports
    // it with the inserts it cost. true with error empty, or holding the
    // notes of what was mended in the file.
    bool define_from_symbol_file(const std::string& file, const std::string& block, std::string& error);
    // Whether file failed already in this invocation; counts one more
    // insert it cost.
    bool symbol_file_failed(const std::string& file);
    // What INSERT read from blocks' ATTDEFs, kept between inserts.
    InsertCache& insert_cache();

private:
    Options options_;
    std::unique_ptr<LiveProgress> progress_;  // when options_.show_progress
    Console console_;
    std::unique_ptr<Drawing> drawing_;
    SymbolLoader symbol_loader_;
    // The symbol drawings that could not be defined as blocks during the
    // invocation, in the order they failed: each is read once, and at the
    // end of the invocation reported with the inserts it cost; the
    // invocation has then failed.
    struct FailedSymbol {
        std::string file;  // as mapped
        std::string block;
        long inserts = 0;
        std::string why;    // "not found", or "refused" for a drawing that is there
    };
    std::vector<FailedSymbol> failed_symbols_;
    std::unordered_map<std::string, std::size_t> failed_symbol_index_;  // file -> its place in failed_symbols_
    std::array<DrawingWriter, static_cast<std::size_t>(Output::count)> writers_;
    std::shared_ptr<InsertCache> insert_cache_;
    // Whether an insert of the module's has given an attribute its default
    // in this invocation, which is said once.
    bool attributes_defaulted_ = false;

    std::map<std::string, int> registered_;  // name -> function code
    Failures failures_;
    std::string last_command_;

    // The current invocation.
    int function_code_ = -1;
    std::vector<Item> arguments_;
    Returned returned_;
    std::string last_value_;
    int initget_flags_ = 0;
    std::string initget_keywords_;
    long leaks_ = 0;
    long misuses_ = 0;

    // Reused by sds_entget and sds_entgetx, which read entity data once per
    // point and more. Members rather than thread_local: with MinGW's
    // emulated thread_local, whose blocks are torn down when the module's
    // thread ends with ExitThread, tavrin-host.exe hung in its exit.
    TagList entity_tags_;
    std::vector<std::string> entity_apps_;  // the applications sds_entgetx is asked for, in upper case
    TagViews wanted_views_;  // sds_entmod's new tags
    TagViews merged_views_;  // and what it stores
    std::deque<std::string> wanted_pointers_;  // the handles of the pointers of the new tags
    Answers command_answers_;
    TagViews insert_views_;  // the entity 3DPOLY or PLINE is placing

    // The rendezvous: exactly one of the two threads runs at a time.
    enum class Turn { host, module };
    mutable std::mutex mutex_;
    std::condition_variable turn_changed_;
    Turn turn_ = Turn::host;
    int request_ = 0;
    int status_ = 0;
    bool started_ = false;
    bool shutting_down_ = false;
    bool module_gone_ = false;
    int first_status_ = 0;
    ModuleThread thread_;
    LoadedModule module_;
    EntryPoint entry_ = nullptr;

    bool invoking_ = false;
    bool ran_out_ = false;  // out_of_memory() was called since the invocation began
    History history_;
    std::string drawing_name_;
    std::uint64_t saved_state_ = 0;  // history_.state() when last read or saved
    bool broken_ = false;   // the invocation was broken off (broken_off)
    long refused_ = 0;      // the commands it asked for since then
    long shortages_ = 0;    // how many times more, each unsaid
    CellPool cells_;  // every cell handed out, and which are out
    CellPlans cell_plans_;  // how the lists of the entities of each shape are made

    std::array<long, static_cast<std::size_t>(Call::count)> calls_{};
    std::array<long, static_cast<std::size_t>(Call::count)> fail_at_{};
    std::array<int, static_cast<std::size_t>(Call::count)> fail_status_{};
    bool recording_ = false;
    std::vector<std::string> recorded_;

    std::map<std::int32_t, std::vector<EntityId>> sets_;
    std::int32_t next_set_ = 1;
    // The session's switches, 0 or 1, which no drawing saves.
    std::int16_t cmdecho_ = 1;
    std::int16_t attreq_ = 1;
    std::string clayer_ = "0";  // CLAYER, the session's too
    std::int16_t* switch_named(const std::string& key);
    const std::int16_t* switch_named(const std::string& key) const {
        return const_cast<Session*>(this)->switch_named(key);
    }

    // The list of entity id's data from walk, which calls what it is given
    // with each tag in order while that returns true: its own tags, and of
    // its extended data, when with_xdata, the groups of apps (upper case)
    // or of all applications. nullptr when there is no memory for it.
    template <typename Walk>
    sds_resbuf* list_from(EntityId id, const Walk& walk, bool with_xdata, const std::vector<std::string>& apps,
                          bool all_apps);
    // list_from_entity's list of an entity stored in a shape, made from the
    // shape's plan (cell_plans.cpp), into list: nullptr when there is no
    // memory for it. False, with nothing done, for an entity kept without
    // a shape, for one with extended data when with_xdata, and for one of
    // a shape beyond the plans' room (CellPlans::most_steps): those are
    // list_from's.
    bool list_in_shape(EntityId id, bool with_xdata, sds_resbuf*& list);
    static void thread_main(void* self);
    // should_fail of a call of kind k already counted.
    bool should_fail_counted(std::size_t k, const char* about);

public:
    int first_status() const { return first_status_; }
};

// The session whose module is running on this thread, or that a test made
// current with within_invocation; nullptr anywhere else.
#if defined(_WIN32)
Session* current_session();
#else
namespace detail {
// Every sds_ function asks for it: a word at a fixed place of the thread's
// own block, read without a call. The host runtime is a library the
// program is linked with, never one loaded later, so it may be.
extern __thread Session* this_thread_session __attribute__((tls_model("initial-exec")));
}  // namespace detail
inline Session* current_session() { return detail::this_thread_session; }
#endif
void set_current_session(Session* session);

// value as sds_rtos writes it into result (size bytes): mode 1 scientific,
// 2 decimal, precision decimals from 0 to 16. SDS_REJECT for another mode
// or no buffer, SDS_ERROR when the text does not fit.
int real_to_text(double value, int mode, int precision, char* result, std::size_t size);

// Parses "x,y" or "x,y,z"; false when text is no point.
bool parse_point(const std::string& text, double point[3], bool& has_z);
// Parses a whole real; false when text is no number.
bool parse_real(const std::string& text, double& value);

}  // namespace hostsim
