// The sds_ functions as the stand-in host serves them. Each finds the
// session of the calling thread; called from anywhere else it fails.
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/session.h"

using hostsim::Call;
using hostsim::current_session;
using hostsim::Session;

namespace {

// Cuts the text to size - 1 bytes so that the terminator always fits: "LINE" into 3 bytes gives
// "LI". With a null result or a size of 0 nothing is written, and the caller is not told of a cut.
void copy_out(const std::string& text, char* result, std::size_t size) {
    if (result == nullptr || size == 0) return;
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(result, text.data(), length);
    result[length] = '\0';
}

// Takes a run of separators as one and ignores those at either end, so no empty word comes out:
// "dwg;;dxf, " split at ",; " gives "dwg" and "dxf", and a text of separators alone gives an empty
// vector.
std::vector<std::string> split_words(const std::string& text, const char* separators) {
    std::vector<std::string> words;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto start = text.find_first_not_of(separators, from);
        if (start == std::string::npos) break;
        const auto end = text.find_first_of(separators, start);
        words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        from = end;
    }
    return words;
}

// "%.*f" of value for the usual case, a few decimals of a moderate value:
// the value scaled and rounded to an integer, whose digits are written with
// the point put in. Exact: the scaled value is within 2^-13 of the true one
// below 2^40, so a fraction that is not within 2^-12 of a half rounds the
// same way as the exact decimal would; the rest is left to the general
// form. A value that rounds to zero gets no sign. False when not handled.
bool short_fixed(double value, int precision, char* text, std::size_t& length) {
    static const double scales[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    // Only the upper end of the table is checked here; the caller must already have raised a
    // negative precision to 0, as sds_rtos does.
    if (precision > 8) return false;
    const double scaled = value * scales[precision];
    // Written as a negated "less than" because every comparison with NaN is false: NaN, the
    // infinities and large values all leave here, before the conversion to an integer that could
    // not hold them.
    if (!(std::fabs(scaled) < 1099511627776.0)) return false;  // 2^40; also NaN
    const double below = std::floor(scaled);
    if (std::fabs(scaled - below - 0.5) < 1.0 / 4096) return false;
    // The floor goes toward minus infinity, so the fraction is never negative and one test serves
    // both signs. -1.26 with one decimal scales to -12.6: floor -13, fraction 0.4, result -13,
    // written "-1.3". -0.4 with none has floor -1 and fraction 0.6, and rounds to 0 without a
    // sign.
    const double rounded = scaled - below > 0.5 ? below + 1 : below;
    const bool negative = rounded < 0;
    auto digits = static_cast<std::uint64_t>(negative ? -rounded : rounded);
    char reversed[32];
    int count = 0;
    // Goes on past the last significant digit until there is one digit more than the decimals,
    // which supplies the leading zeros: 0.05 with two decimals is the integer 5, stored as 5, 0, 0
    // and written "0.05".
    do {
        reversed[count++] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    } while (digits != 0 || count <= precision);
    char* at = text;
    if (negative) *at++ = '-';
    for (int k = count - 1; k >= 0; --k) {
        *at++ = reversed[k];
        // The digits are stored lowest first, so the one at index precision is the units digit and
        // the point belongs right after it. With no decimals no point is written.
        if (k == precision && precision > 0) *at++ = '.';
    }
    length = static_cast<std::size_t>(at - text);
    return true;
}

// Reads (type, value) pairs up to SDS_TYPE_END into items; false on a type
// the host does not take.
bool read_items(int type, va_list& values, hostsim::Answers& items) {
    // The caller lends its list for reuse, so answers of an earlier command are dropped first. On
    // a false return the list may hold the items read so far and must not be run.
    items.clear();
    // A type of 0 ends the pairs as well as SDS_TYPE_END does.
    while (type != SDS_TYPE_END && type != 0) {
        hostsim::CommandItem& item = items.add(type);
        switch (type) {
            case SDS_TYPE_STRING: {
                const char* text = va_arg(values, const char*);
                item.text = text != nullptr ? text : "";
                break;
            }
            case SDS_TYPE_REAL: item.value[0] = va_arg(values, double); break;
            case SDS_TYPE_SHORT:
            // A short passed through "..." arrives promoted to int, so both integer types are
            // fetched the same way; va_arg with a short would be undefined.
            case SDS_TYPE_LONG: item.value[0] = va_arg(values, int); break;
            case SDS_TYPE_POINT2D:
            case SDS_TYPE_POINT3D: {
                const double* point = va_arg(values, const double*);
                if (point == nullptr) return false;
                item.value[0] = point[0];
                item.value[1] = point[1];
                // A 2D point is passed as an array of two reals, so the third must not be read
                // from it.
                item.value[2] = type == SDS_TYPE_POINT3D ? point[2] : 0.0;
                break;
            }
            // The size of an unknown type's value is not known, so the arguments after it cannot
            // be found and reading has to stop.
            default: return false;
        }
        type = va_arg(values, int);
    }
    return true;
}

}  // namespace

extern "C" {

void SDS_GetGlobals(char* app_name, void** word1, void** word2) {
    Session* session = current_session();
    // Outside a session the name comes back empty rather than untouched. The 512 is the buffer
    // size the interface fixes, so the module must pass at least that much room.
    if (app_name != nullptr) copy_out(session != nullptr ? session->options.app_name : "", app_name, 512);
    if (word1 != nullptr) *word1 = nullptr;
    if (word2 != nullptr) *word2 = nullptr;
}

int sds_init(int /*argc*/, char* /*argv*/[]) { return current_session() != nullptr ? SDS_NORMAL : SDS_ERROR; }

int sds_link(int status) {
    Session* session = current_session();
    // A negative request code is what the interface defines as a broken link, so a module thread
    // without a session sees its link as gone.
    if (session == nullptr) return -1;
    return session->module_link(status);
}

void sds_exit(int /*status*/) {
    Session* session = current_session();
    if (session != nullptr) session->module_exit();
}

int sds_defun(const char* name, short code) {
    Session* session = current_session();
    if (session == nullptr || name == nullptr || *name == '\0') return 0;
    // Asked after the argument checks and before anything is stored, so a call that is made to
    // fail here leaves the registrations as they were.
    if (session->should_fail(Call::defun)) return 0;
    std::string key = name;
    // Folds ASCII letters to lower case, so "C:Draw" and "c:draw" share one entry. Registering a
    // name again replaces its code; bytes outside A to Z are kept as they are.
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    session->registered[key] = code;
    return SDS_NORMAL;
}

int sds_getfuncode(void) {
    Session* session = current_session();
    if (session == nullptr || !session->in_invocation()) return SDS_ERROR;
    return session->function_code;
}

sds_resbuf* sds_getargs(void) {
    Session* session = current_session();
    // NULL stands for a failure as well as for an empty argument list, so the module cannot tell
    // the two apart from the result.
    if (session == nullptr || !session->in_invocation() || session->should_fail(Call::getargs)) return nullptr;
    sds_resbuf* head = nullptr;
    sds_resbuf* tail = nullptr;
    // Builds a new list from the stored arguments, which stay as they are: each call hands out
    // cells of its own, and each list needs its own sds_relrb.
    for (const hostsim::Item& item : session->arguments) {
        sds_resbuf* cell = session->new_cell(item.type);
        if (cell == nullptr) {
            // The cells made so far are still the host's at this point; the caller sees only NULL
            // and could not release them.
            session->release(head);
            return nullptr;
        }
        // The type decides which member of the cell's value is filled. Numbers are kept as doubles
        // in the stored item and narrowed to the cell's width here; a type that matches none of
        // these tests, such as a list marker, gets no value.
        if (item.type == SDS_TYPE_STRING) cell->resval.rstring = session->new_text(item.text);
        if (item.type == SDS_TYPE_REAL) cell->resval.rreal = item.value[0];
        if (item.type == SDS_TYPE_LONG) cell->resval.rlong = static_cast<std::int32_t>(item.value[0]);
        if (item.type == SDS_TYPE_SHORT) cell->resval.rint = static_cast<std::int16_t>(item.value[0]);
        if (item.type == SDS_TYPE_POINT2D || item.type == SDS_TYPE_POINT3D) {
            for (int k = 0; k < 3; ++k) cell->resval.rpoint[k] = item.value[k];
        }
        (tail == nullptr ? head : tail->rbnext) = cell;
        tail = cell;
    }
    return head;
}

int sds_retint(int value) {
    Session* session = current_session();
    if (session == nullptr || !session->in_invocation() || session->should_fail(Call::retint)) return SDS_ERROR;
    // An earlier result of the same invocation is released first, so the last value handed back is
    // the one that stands.
    session->release_returned();
    session->returned.is_integer = true;
    session->returned.integer = value;
    return SDS_NORMAL;
}

int sds_retlist(sds_resbuf* list) {
    Session* session = current_session();
    if (session == nullptr || !session->in_invocation()) return SDS_ERROR;
    // The list is the host's from here on, whatever happens to the call.
    if (list != nullptr && !session->is_live(list)) {
        // A list with a foreign head is counted and reported but not stored, since releasing cells
        // the host did not allocate would corrupt memory. A null list passes the test and is
        // accepted as an empty result.
        ++session->misuses;
        session->console.complain("sds_retlist was given a list that the host did not hand out");
        return SDS_ERROR;
    }
    session->release_returned();
    // Stored before the failure check so that release_returned has the list to release on that
    // path too: the caller has given it up and must not release it, even after SDS_ERROR.
    session->returned.list = list;
    if (session->should_fail(Call::retlist)) {
        session->release_returned();
        return SDS_ERROR;
    }
    return SDS_NORMAL;
}

// Only prints the message; it keeps no result and works outside an invocation too. Line breaks at
// the start of the text are dropped because the console is put on a fresh line anyway: "\nno file"
// appears as "; error: no file".
int sds_fail(const char* text) {
    Session* session = current_session();
    if (session == nullptr) return SDS_ERROR;
    std::string message = text != nullptr ? text : "";
    std::size_t breaks = 0;
    while (breaks < message.size() && message[breaks] == '\n') ++breaks;
    session->console.new_line();
    session->console.print("; error: " + message.substr(breaks));
    session->console.new_line();
    return SDS_NORMAL;
}

int sds_printf(const char* format, ...) {
    Session* session = current_session();
    if (session == nullptr || format == nullptr) return SDS_ERROR;
    va_list values;
    va_start(values, format);
    va_list again;
    // The text is formatted twice, once to measure and once to write. The first pass uses up
    // values, so the second needs its own copy, taken before that pass; each of the two needs its
    // va_end on every way out.
    va_copy(again, values);
    const int length = std::vsnprintf(nullptr, 0, format, values);
    va_end(values);
    if (length < 0) {
        va_end(again);
        return SDS_ERROR;
    }
    // One byte more than the length, since vsnprintf also writes a terminator; without it the last
    // character would be cut. The terminator is then removed so that it does not reach the
    // console.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.pop_back();
    session->console.print(text);
    return SDS_NORMAL;
}

sds_resbuf* sds_newrb(int type) {
    Session* session = current_session();
    if (session == nullptr || session->should_fail(Call::newrb)) return nullptr;
    return session->new_cell(type);
}

sds_resbuf* sds_buildlist(int type, ...) {
    Session* session = current_session();
    if (session == nullptr || session->should_fail(Call::buildlist)) return nullptr;
    va_list values;
    va_start(values, type);
    sds_resbuf* head = nullptr;
    sds_resbuf* tail = nullptr;
    bool failed = false;
    // Each cell is linked into the list before its value is read, so that whatever goes wrong with
    // the value, releasing head frees this cell with the others.
    while (type != SDS_TYPE_END && type != 0 && !failed) {
        sds_resbuf* cell = session->new_cell(type);
        if (cell == nullptr) {
            failed = true;
            break;
        }
        (tail == nullptr ? head : tail->rbnext) = cell;
        tail = cell;
        // Codes from 5000 on are the interface's own types and are matched by name below; smaller
        // ones are DXF group codes, whose kind decides what the caller must have passed. The C
        // type fetched has to match the argument exactly, or every later argument is misread.
        const hostsim::Kind kind = type >= 5000 ? hostsim::Kind::marker : hostsim::kind_of(type);
        if (type == SDS_TYPE_STRING || (type < 5000 && kind == hostsim::Kind::text)) {
            const char* text = va_arg(values, const char*);
            cell->resval.rstring = session->new_text(text != nullptr ? text : "");
        } else if (type == SDS_TYPE_REAL || (type < 5000 && kind == hostsim::Kind::real)) {
            cell->resval.rreal = va_arg(values, double);
        } else if (type == SDS_TYPE_POINT2D || type == SDS_TYPE_POINT3D || (type < 5000 && kind == hostsim::Kind::point)) {
            const double* point = va_arg(values, const double*);
            if (point == nullptr) {
                failed = true;
                break;
            }
            cell->resval.rpoint[0] = point[0];
            cell->resval.rpoint[1] = point[1];
            // Only SDS_TYPE_POINT2D reads two reals. A DXF point code reads three, so the caller's
            // array must hold three even where the height does not matter.
            cell->resval.rpoint[2] = type == SDS_TYPE_POINT2D ? 0.0 : point[2];
        } else if (type == SDS_TYPE_SHORT || (type < 5000 && kind == hostsim::Kind::int16)) {
            cell->resval.rint = static_cast<std::int16_t>(va_arg(values, int));
        } else if (type == SDS_TYPE_LONG || (type < 5000 && (kind == hostsim::Kind::int32 || kind == hostsim::Kind::int64))) {
            // Codes of 64-bit kind share this branch: the cell has room for a 32-bit integer only,
            // so the caller must pass a 32-bit value for them as well.
            cell->resval.rlong = va_arg(values, std::int32_t);
        } else if (type == SDS_TYPE_ENAME || type == SDS_TYPE_PICKSET || type == -1 || type == -2) {
            // Names are passed by pointer and their two words copied, so the caller's sds_name
            // need not outlive the call.
            const std::int32_t* name = va_arg(values, const std::int32_t*);
            if (name == nullptr) {
                failed = true;
                break;
            }
            cell->resval.rlname[0] = name[0];
            cell->resval.rlname[1] = name[1];
        } else if (type == SDS_TYPE_LIST_BEGIN || type == SDS_TYPE_LIST_END || type == -3) {
            // no value
        } else {
            // Nothing tells how wide this type's argument is, so the rest of the pairs cannot be
            // read; the whole list is given up instead of returning part of it.
            failed = true;
            break;
        }
        type = va_arg(values, int);
    }
    va_end(values);
    if (failed) {
        session->release(head);
        return nullptr;
    }
    return head;
}

int sds_relrb(sds_resbuf* list) {
    Session* session = current_session();
    if (session == nullptr) return SDS_ERROR;
    // NULL is an empty list and its release succeeds, so callers can pass on whatever a failed
    // call gave them.
    if (list == nullptr) return SDS_NORMAL;
    return session->release(list);
}

int sds_ssget(const char* mode, const void* point1, const void* point2, const sds_resbuf* filter, sds_name set) {
    Session* session = current_session();
    // A selection needs a running invocation, because the set it makes lasts only until that
    // invocation returns.
    if (session == nullptr || set == nullptr || !session->in_invocation()) return SDS_ERROR;
    if (session->should_fail(Call::ssget)) return SDS_ERROR;
    return session->select(mode, point1, point2, filter, set);
}

int sds_sslength(const sds_name set, std::int32_t* count) {
    Session* session = current_session();
    if (session == nullptr || count == nullptr || session->should_fail(Call::sslength)) return SDS_ERROR;
    const auto* members = session->selection(set);
    // SDS_REJECT means the name stands for no selection set; SDS_ERROR covers a failed call. In
    // both cases count is left unwritten.
    if (members == nullptr) return SDS_REJECT;
    *count = static_cast<std::int32_t>(members->size());
    return SDS_NORMAL;
}

int sds_ssname(const sds_name set, std::int32_t index, sds_name entity) {
    Session* session = current_session();
    if (session == nullptr || entity == nullptr || session->should_fail(Call::ssname)) return SDS_ERROR;
    const auto* members = session->selection(set);
    if (members == nullptr) return SDS_REJECT;
    // The sign is tested before the cast, which would turn -1 into a huge index. A set of three
    // members takes 0 to 2; 3 gives SDS_ERROR, so a loop may also stop on that.
    if (index < 0 || static_cast<std::size_t>(index) >= members->size()) return SDS_ERROR;
    session->name_of((*members)[static_cast<std::size_t>(index)], entity);
    return SDS_NORMAL;
}

sds_resbuf* sds_entget(const sds_name entity) {
    Session* session = current_session();
    if (session == nullptr || session->should_fail(Call::entget)) return nullptr;
    const auto id = session->entity_of(entity);
    if (!id) return nullptr;
    // The views live in the session and are shared with sds_entgetx, which saves an allocation per
    // call; their contents hold only until the next of these two calls. The list handed out is
    // made of cells of its own.
    hostsim::TagViews& tags = session->entity_views;
    session->drawing->views_into(*id, tags);
    return session->list_from_tags(*id, tags, false, {}, false);
}

sds_resbuf* sds_entgetx(const sds_name entity, const sds_resbuf* apps) {
    Session* session = current_session();
    if (session == nullptr || session->should_fail(Call::entgetx)) return nullptr;
    const auto id = session->entity_of(entity);
    if (!id) return nullptr;
    std::vector<std::string> names;
    bool all = false;
    // Cells that are not texts are skipped rather than refused. One "*" anywhere asks for all
    // applications, whatever else is named; with a null apps no application is named at all.
    for (const sds_resbuf* cell = apps; cell != nullptr; cell = cell->rbnext) {
        if (cell->restype != SDS_TYPE_STRING || cell->resval.rstring == nullptr) continue;
        names.emplace_back(cell->resval.rstring);
        if (names.back() == "*") all = true;
    }
    hostsim::TagViews& tags = session->entity_views;
    session->drawing->views_into(*id, tags);
    return session->list_from_tags(*id, tags, true, names, all);
}

int sds_entnext(const sds_name entity, sds_name next) {
    Session* session = current_session();
    if (session == nullptr || next == nullptr || session->should_fail(Call::entnext)) return SDS_ERROR;
    hostsim::Drawing& drawing = *session->drawing;
    // A null entity starts the walk at the first entity of the model. An empty drawing answers
    // SDS_ERROR, the same as the end of the walk, so a loop needs no special case for it.
    if (entity == nullptr) {
        if (drawing.model().empty()) return SDS_ERROR;
        session->name_of(drawing.model().front(), next);
        return SDS_NORMAL;
    }
    const auto id = session->entity_of(entity);
    // A name that no longer stands for an entity is SDS_REJECT, not the SDS_ERROR of the end: a
    // walk broken by a stale name can thus be told from a finished one.
    if (!id) return SDS_REJECT;
    const auto after = drawing.next(*id);
    if (!after) return SDS_ERROR;
    session->name_of(*after, next);
    return SDS_NORMAL;
}

int sds_entlast(sds_name result) {
    Session* session = current_session();
    if (session == nullptr || result == nullptr || session->should_fail(Call::entlast)) return SDS_ERROR;
    const auto last = session->drawing->last_main();
    if (!last) return SDS_ERROR;
    session->name_of(*last, result);
    return SDS_NORMAL;
}

// Makes all its checks first and touches the drawing only in the final replace, so every refusal
// leaves the entity as it was. In between, the list's first tags are joined with extended data
// merged by application.
int sds_entmod(const sds_resbuf* list) {
    using hostsim::TagView;
    using hostsim::TagViews;
    namespace group = hostsim::group;
    Session* session = current_session();
    if (session == nullptr || list == nullptr || session->should_fail(Call::entmod)) return SDS_ERROR;
    const sds_resbuf* name_cell = nullptr;
    // Only the first name cell counts; it may stand anywhere in the list.
    for (const sds_resbuf* cell = list; cell != nullptr; cell = cell->rbnext) {
        if (cell->restype == group::entity_name) {
            name_cell = cell;
            break;
        }
    }
    if (name_cell == nullptr) return SDS_REJECT;
    const auto id = session->entity_of(name_cell->resval.rlname);
    if (!id) return SDS_REJECT;

    // The new tags are views of the list's own cells; the current ones an
    // owned copy, since the entity is packed again over its old bytes.
    TagViews& wanted = session->wanted_views;
    std::string error;
    if (!session->views_from_list(list, wanted, error)) return SDS_REJECT;
    hostsim::Drawing& drawing = *session->drawing;
    hostsim::TagList& current = session->entity_tags;
    drawing.tags_into(*id, current);

    // A tag's place among the first tags, before the extended data.
    auto first_of = [](const auto& tags, int code) -> std::size_t {
        for (std::size_t k = 0; k < tags.size(); ++k) {
            // Stops at the marker of the extended data, so a code found there is never taken for
            // one of the entity's own tags. The size of the list stands for "not found", and
            // callers compare with it before indexing.
            if (tags[k].code == group::xdata) break;
            if (tags[k].code == code) return k;
        }
        return tags.size();
    };
    const std::size_t current_type = first_of(current, group::entity_type);
    // Only a view into current, which therefore must stay unchanged until the merged tags have
    // been handed to the drawing.
    const std::string_view type_now =
        current_type < current.size() ? std::string_view(current[current_type].text) : std::string_view{};
    const std::size_t type = first_of(wanted, group::entity_type);
    // An entity cannot change its type: a list taken from a LINE and given the type CIRCLE is
    // refused, while "line" passes because case is ignored. A list without a type is accepted and
    // gets the present one below.
    if (type < wanted.size() && hostsim::upper(wanted[type].text) != hostsim::upper(type_now)) return SDS_REJECT;
    // An INSERT may be pointed at another block only if the drawing has it, so no insert is left
    // without a definition. The test does not apply to other entity types, where this code names
    // something else.
    const std::size_t block = first_of(wanted, group::name);
    if (block < wanted.size() && hostsim::same_upper(type_now, "INSERT") &&
        drawing.find_block(wanted[block].text) == nullptr) {
        return SDS_REJECT;
    }

    // Both lists split at their extended data, as ranges of tags: the first
    // tags, then one group per application from its 1001 on. Applications
    // named in the new list replace their own; the others keep what they had.
    struct Group {
        bool fresh;  // from the new list, else from the entity as it was
        std::size_t begin, end;
    };
    // main_end equal to the size means that no marker has been seen yet. For three first tags, the
    // marker, application A with one value and B with one value, it becomes 3 and the groups are 4
    // to 6 and 6 to 8, end excluded.
    auto split = [](const auto& tags, bool fresh, std::size_t& main_end, std::vector<Group>& groups) {
        main_end = tags.size();
        for (std::size_t k = 0; k < tags.size(); ++k) {
            const int code = tags[k].code;
            if (main_end == tags.size()) {
                if (code == group::xdata) main_end = k;
            } else if (code == group::xdata_app) {
                if (!groups.empty()) groups.back().end = k;
                // Each group first runs to the end of the list and is cut back when the next
                // application begins, so the last one needs no closing step.
                groups.push_back({fresh, k, tags.size()});
            } else if (code != group::xdata && groups.empty()) {
                return false;  // extended data must begin with its application
            }
        }
        return true;
    };
    std::size_t new_main_end = 0;
    std::size_t old_main_end = 0;
    std::vector<Group> new_groups;
    std::vector<Group> groups;
    if (!split(wanted, true, new_main_end, new_groups) || !split(current, false, old_main_end, groups)) {
        return SDS_REJECT;
    }
    // Groups hold only positions, so the flag must pick the list they point into; reading one
    // against the other list would give unrelated tags.
    auto app_of = [&](const Group& g) -> std::string_view {
        return g.fresh ? wanted[g.begin].text : std::string_view(current[g.begin].text);
    };
    for (const Group& g : new_groups) {
        // Extended data needs an application registered beforehand, by sds_regapp for one. Checked
        // for all groups before any merging, so one unknown name refuses the whole change.
        if (!drawing.has_application(app_of(g))) return SDS_REJECT;
    }
    for (const Group& g : new_groups) {
        bool replaced = false;
        // Matches without regard to case and replaces in place, keeping the order: an entity with
        // A and B, given b and C, ends with A, the new b and C. Since groups also holds those
        // added in this loop, an application named twice in the list keeps its later data.
        for (Group& old : groups) {
            if (hostsim::upper(app_of(old)) == hostsim::upper(app_of(g))) {
                old = g;
                replaced = true;
            }
        }
        if (!replaced) groups.push_back(g);
    }

    TagViews& merged = session->merged_views;
    merged.clear();
    // The view borrows the text of the tag rather than copying it, so it is good only as long as
    // current is.
    auto view_of = [](const hostsim::Tag& tag) {
        TagView view;
        view.code = tag.code;
        view.text = tag.text;
        for (int k = 0; k < 3; ++k) view.real[k] = tag.real[k];
        view.integer = tag.integer;
        return view;
    };
    // The list may leave out the type; it is then put in front, so that the merged tags always
    // name it.
    if (type == wanted.size() || type >= new_main_end) {
        TagView named;
        named.code = group::entity_type;
        named.text = type_now;
        merged.push_back(named);
    }
    // The first tags come from the new list alone: apart from the type, one that the caller left
    // out is not taken over from the entity. Extended data is different, and is kept unless its
    // application is named.
    merged.insert(merged.end(), wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(new_main_end));
    // One marker is written for all groups, and those met inside a group's range are skipped
    // below, so a list with several markers is joined into one section.
    if (!groups.empty()) {
        TagView marker;
        marker.code = group::xdata;
        merged.push_back(marker);
        for (const Group& g : groups) {
            for (std::size_t k = g.begin; k < g.end; ++k) {
                if (g.fresh) {
                    if (wanted[k].code != group::xdata) merged.push_back(wanted[k]);
                } else if (current[k].code != group::xdata) {
                    merged.push_back(view_of(current[k]));
                }
            }
        }
    }
    drawing.replace(*id, merged);
    return SDS_NORMAL;
}

int sds_regapp(const char* application) {
    Session* session = current_session();
    if (session == nullptr || application == nullptr || session->should_fail(Call::regapp)) return SDS_ERROR;
    const std::string name = application;
    // A name has 1 to 255 characters, each an ASCII letter, a digit, "_", "-" or "$"; anything
    // else, a blank included, is refused before the drawing is touched.
    if (name.empty() || name.size() > 255) return SDS_REJECT;
    for (char c : name) {
        const bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '$';
        if (!fits) return SDS_REJECT;
    }
    session->drawing->add_application(name);
    return SDS_NORMAL;
}

sds_resbuf* sds_tblsearch(const char* table, const char* name, int /*setnext*/) {
    Session* session = current_session();
    if (session == nullptr || table == nullptr || name == nullptr || session->should_fail(Call::tblsearch)) {
        return nullptr;
    }
    using hostsim::Tag;
    namespace group = hostsim::group;
    const std::string kind = hostsim::upper(table);
    hostsim::TagList tags;
    if (kind == "BLOCK") {
        const hostsim::Block* block = session->drawing->find_block(name);
        if (block == nullptr) return nullptr;
        const Tag* flags = hostsim::find_tag(block->header, group::flags);
        const Tag* base = hostsim::find_tag(block->header, group::first_point);
        // Tags the block's header lacks get defaults, flags 0 and base point 0,0,0, so a caller
        // always finds both cells.
        tags = {Tag::of_text(group::entity_type, "BLOCK"), Tag::of_text(group::name, block->name),
                Tag::of_int(group::flags, flags != nullptr ? flags->integer : 0),
                base != nullptr ? *base : Tag::of_point(group::first_point, 0, 0, 0)};
        sds_resbuf* list = session->list_from_tags(0, tags, false, {}, false);
        if (list == nullptr) return nullptr;
        // The table entry has no entity name of its own: drop the -1 cell
        // and point -2 at the block's first entity instead.
        sds_resbuf* rest = list->rbnext;
        // Releasing a cell frees everything linked after it, so the first one has to be cut off
        // before it goes; otherwise the rest of the entry would go with it.
        list->rbnext = nullptr;
        session->release(list);
        // A block without entities gets no such cell, so the caller must be ready not to find it.
        if (!block->entities.empty()) {
            sds_resbuf* first = session->new_cell(group::first_block_entity);
            if (first == nullptr) {
                session->release(rest);
                return nullptr;
            }
            session->name_of(block->entities.front(), first->resval.rlname);
            // The four tags above leave cells after the dropped one, so rest is not null and the
            // walk to the end can start from it.
            sds_resbuf* tail = rest;
            while (tail->rbnext != nullptr) tail = tail->rbnext;
            tail->rbnext = first;
        }
        return rest;
    }
    bool found = false;
    std::string stored;
    if (kind == "LAYER") {
        // The name is compared without regard to case but returned as the drawing spells it: a
        // search for "walls" can answer "Walls".
        for (const std::string& layer : session->drawing->layers()) {
            if (hostsim::upper(layer) == hostsim::upper(name)) {
                found = true;
                stored = layer;
            }
        }
    } else if (kind == "APPID") {
        for (const std::string& app : session->drawing->applications()) {
            if (hostsim::upper(app) == hostsim::upper(name)) {
                found = true;
                stored = app;
            }
        }
    }
    // A table other than BLOCK, LAYER and APPID ends here too, so it looks the same as a missing
    // entry.
    if (!found) return nullptr;
    // The flags cell is a constant 0 for these tables; it tells nothing about the state of a
    // layer.
    tags = {Tag::of_text(group::entity_type, kind), Tag::of_text(group::name, stored), Tag::of_int(group::flags, 0)};
    sds_resbuf* list = session->list_from_tags(0, tags, false, {}, false);
    if (list == nullptr) return nullptr;
    sds_resbuf* rest = list->rbnext;
    list->rbnext = nullptr;
    session->release(list);
    return rest;
}

int sds_command(int type, ...) {
    Session* session = current_session();
    if (session == nullptr || !session->in_invocation() || session->should_fail(Call::command)) return SDS_ERROR;
    va_list values;
    va_start(values, type);
    hostsim::Answers& items = session->command_answers;
    const bool ok = read_items(type, values, items);
    // Ended before the result is looked at, since va_end is due even when the reading stopped
    // halfway. A refused list runs no part of the command.
    va_end(values);
    if (!ok) return SDS_REJECT;
    return session->command(items);
}

int sds_getvar(const char* name, sds_resbuf* result) {
    Session* session = current_session();
    if (session == nullptr || name == nullptr || session->should_fail(Call::getvar)) return SDS_ERROR;
    return session->get_variable(name, result);
}

int sds_setvar(const char* name, const sds_resbuf* value) {
    Session* session = current_session();
    if (session == nullptr || name == nullptr || session->should_fail(Call::setvar)) return SDS_ERROR;
    return session->set_variable(name, value);
}

int sds_getfiled(const char* title, const char* default_name, const char* extensions, int flags, sds_resbuf* result) {
    Session* session = current_session();
    if (session == nullptr || result == nullptr || session->should_fail(Call::getfiled)) return SDS_ERROR;
    std::string prompt = title != nullptr ? title : "File";
    // The default is shown in angle brackets, as in "Open <plan.dwg>: ", and an answer of blanks
    // alone takes it further down.
    if (default_name != nullptr && *default_name != '\0') prompt += std::string(" <") + default_name + ">";
    const hostsim::Answer answer = session->ask(prompt + ": ");
    if (!answer.ok()) return SDS_CANCEL;
    std::string path = answer.text;
    const auto first = path.find_first_not_of(" \t");
    path = first == std::string::npos ? std::string() : path.substr(first);
    while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.pop_back();
    if (path.empty() && default_name != nullptr) path = default_name;
    if (path.empty()) return SDS_CANCEL;  // the dialog closed without a file
    // Only a file to be created gets an extension, the first of the list: "plan" with "dwg;dxf"
    // becomes "plan.dwg". The dot is looked for after the last slash, so "a.b/plan" gets one too,
    // while "plan.old" stays and "*" adds nothing.
    if ((flags & SDS_FILED_CREATE) != 0 && extensions != nullptr) {
        const auto slash = path.find_last_of("/\\");
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        const auto choices = split_words(extensions, ",; ");
        if (base.find('.') == std::string::npos && !choices.empty() && choices.front() != "*") {
            path += "." + choices.front();
        }
    }
    // A cell that already holds a text would leak it when overwritten. It is freed only in a cell
    // the host handed out, because in one of the caller's own the type and pointer may be
    // leftovers.
    if (result->restype == SDS_TYPE_STRING && session->is_live(result)) std::free(result->resval.rstring);
    result->restype = SDS_TYPE_STRING;
    result->resval.rstring = session->new_text(path);
    return result->resval.rstring != nullptr ? SDS_NORMAL : SDS_ERROR;
}

int sds_initget(int flags, const char* keywords) {
    Session* session = current_session();
    if (session == nullptr || session->should_fail(Call::initget)) return SDS_ERROR;
    // Kept in the session until the next sds_getkword or sds_getstring, which clears it; a second
    // sds_initget before that replaces the first.
    session->initget_flags = flags;
    session->initget_keywords = keywords != nullptr ? keywords : "";
    return SDS_NORMAL;
}

int sds_getkword(const char* prompt, char* result, std::size_t size) {
    Session* session = current_session();
    if (session == nullptr || session->should_fail(Call::getkword)) return SDS_ERROR;
    const int flags = session->initget_flags;
    const auto keywords = split_words(session->initget_keywords, " ,");
    // Cleared before asking, so the settings serve this one prompt, even when it is cancelled. The
    // local copies above last through the repeated questions.
    session->initget_flags = 0;
    session->initget_keywords.clear();
    for (;;) {
        const hostsim::Answer answer = session->ask(prompt != nullptr ? prompt : "");
        if (!answer.ok()) return SDS_CANCEL;
        std::string word = answer.text;
        const auto first = word.find_first_not_of(" \t");
        word = first == std::string::npos ? std::string() : word.substr(first);
        while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.pop_back();
        if (word.empty()) {
            // Bit 1 forbids an empty answer. Without it Enter returns SDS_NONE with an empty
            // result, which leaves the choice of a default to the caller.
            if ((flags & 1) == 0) {
                copy_out("", result, size);
                return SDS_NONE;
            }
            session->console.print("Invalid input: an option keyword is required.\n");
            continue;
        }
        // An exact keyword, or the start of exactly one.
        const std::string wanted = hostsim::upper(word);
        std::vector<std::string> matches;
        // An exact match throws out the prefixes collected so far and ends the search. With "Once
        // On", the answer "on" gives "On", "onc" gives "Once", and "o" fits both and is asked
        // again.
        for (const std::string& keyword : keywords) {
            const std::string candidate = hostsim::upper(keyword);
            if (candidate == wanted) {
                matches.assign(1, keyword);
                break;
            }
            if (candidate.compare(0, wanted.size(), wanted) == 0) matches.push_back(keyword);
        }
        // The result is the keyword as sds_initget spelled it, not as typed, so the caller can
        // compare it directly. None or several matches lead to another question.
        if (matches.size() == 1) {
            copy_out(matches.front(), result, size);
            return SDS_NORMAL;
        }
        session->console.print("Invalid option keyword.\n");
    }
}

int sds_getstring(int cronly, const char* prompt, char* result, std::size_t size) {
    Session* session = current_session();
    if (session == nullptr || session->should_fail(Call::getstring)) return SDS_ERROR;
    // This prompt takes no keywords, but settings left by sds_initget are dropped all the same, so
    // they cannot reach a later prompt.
    session->initget_flags = 0;
    session->initget_keywords.clear();
    const hostsim::Answer answer = session->ask(prompt != nullptr ? prompt : "");
    if (!answer.ok()) return SDS_CANCEL;
    std::string text = answer.text;
    if (cronly == 0) {
        // Everything from the first blank on is lost: "A1 north" gives "A1", and an answer that
        // begins with a blank gives an empty text.
        const auto blank = text.find(' ');
        if (blank != std::string::npos) text.erase(blank);
    }
    copy_out(text, result, size);
    return SDS_NORMAL;
}

int sds_rtos(sds_real value, int mode, int precision, char* result, std::size_t size) {
    Session* session = current_session();
    // Formatting needs no session, so the function also works on a thread without one; the session
    // is only asked whether the call is to fail.
    if (session != nullptr && session->should_fail(Call::rtos)) return SDS_ERROR;
    if (result == nullptr || size == 0) return SDS_REJECT;
    // Precision is brought into 0 to 16 rather than refused. This also keeps short_fixed within
    // its table and the text within the local buffer.
    if (precision < 0) precision = 0;
    if (precision > 16) precision = 16;
    if (mode != 1 && mode != 2) return SDS_REJECT;
    // Decimal mode is formatted with to_chars, which writes the same digits
    // as "%.*f" in a fraction of the time; a double has at most 309 integer
    // digits, so the local buffer always holds it.
    char text[400];
    std::size_t length = 0;
    // The quick way is tried first; when it declines, it has written nothing and the general form
    // below starts over. Mode 1 goes to snprintf for the scientific form.
    if (mode == 2 && short_fixed(value, precision, text, length)) {
        // written
    } else if (mode == 2) {
        const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
        if (written.ec != std::errc()) return SDS_ERROR;
        length = static_cast<std::size_t>(written.ptr - text);
    } else {
        const int printed = std::snprintf(text, sizeof text, "%.*E", precision, value);
        if (printed < 0 || static_cast<std::size_t>(printed) >= sizeof text) return SDS_ERROR;
        length = static_cast<std::size_t>(printed);
    }
    // The length is checked with its terminator before result is written: "12.50" needs 6 bytes,
    // and with 5 the call fails and leaves the buffer alone instead of cutting a number short.
    if (length + 1 > size) return SDS_ERROR;
    std::memcpy(result, text, length);
    result[length] = '\0';
    // A value that rounds to zero shows no sign.
    if (result[0] == '-' && std::strspn(result + 1, "0.") == std::strlen(result + 1)) {
        // Moves the text one place left, terminator included, since strlen still counts the sign:
        // "-0.00" becomes "0.00". The scientific form has an "E" that the test does not span, so
        // there a negative zero keeps its sign.
        std::memmove(result, result + 1, std::strlen(result));
    }
    return SDS_NORMAL;
}

// Plain ASCII arithmetic instead of the C library's toupper, whose result depends on the locale
// and which is undefined for negative characters.
int sds_toupper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

}  // extern "C"
