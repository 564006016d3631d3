// The sds_ functions as the stand-in host serves them. Each finds the
// session of the calling thread (called from anywhere else it fails),
// checks its arguments, counts the call for fault injection and hands the
// work to the session, whose files hold the logic.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "hostsim/runtime/session.h"
#include "hostsim/system/text.h"

using hostsim::Call;
using hostsim::current_session;
using hostsim::Session;

namespace {

// Reads (type, value) pairs up to SDS_TYPE_END into items; false on a type
// the host does not take.
bool read_items(int type, va_list& values, hostsim::Answers& items) {
    hostsim::Answers::Filling fill(items);
    // A type of 0 ends the list just as SDS_TYPE_END does. Each turn must take exactly one value
    // of the matching C type, or every later pair would be read from the wrong place.
    for (; type != SDS_TYPE_END && type != 0; type = va_arg(values, int)) {
        switch (type) {
            case SDS_TYPE_STRING: {
                // Many answers are Enter: no length to find.
                const char* text = va_arg(values, const char*);
                fill.text(text == nullptr || *text == '\0' ? std::string_view("", 0) : std::string_view(text));
                break;
            }
            case SDS_TYPE_REAL: fill.value(type, va_arg(values, double)); break;
            case SDS_TYPE_SHORT:
            // A short passed through "..." arrives promoted to int, so both integer types are read
            // as int.
            case SDS_TYPE_LONG: fill.value(type, va_arg(values, int)); break;
            case SDS_TYPE_POINT2D:
            case SDS_TYPE_POINT3D: {
                // A point arrives as a pointer to its coordinates. The third is read for
                // SDS_TYPE_POINT3D alone, so a 2D point {3, 4} is stored as 3, 4, 0 and its array
                // needs just two elements.
                const double* point = va_arg(values, const double*);
                if (point == nullptr) return false;
                fill.value(type, point[0], point[1], type == SDS_TYPE_POINT3D ? point[2] : 0.0);
                break;
            }
            // The size of an unknown type's value is not known, so nothing after it can be found
            // and the whole list is refused.
            default: return false;
        }
    }
    return true;
}

// Serves a call: memory that runs out on the way fails it with failed. No
// exception reaches the module, whatever it was given back is taken back
// from the drawing (entities, blocks, layers, applications added), and the
// session says what happened.
template <typename Failed, typename Work>
auto served(Failed failed, const Work& work) -> decltype(work()) {
    Session* session = current_session();
    hostsim::Drawing* drawing = session != nullptr ? &session->drawing() : nullptr;
    // The mark has to be taken before work runs, since it is the state roll_back returns to.
    // Without a session the empty mark stands in and is not used.
    const hostsim::Drawing::Mark mark = drawing != nullptr ? drawing->mark() : hostsim::Drawing::Mark{};
    try {
        return work();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Reached after one of the two caught exceptions; a work that returns normally, even with an
    // error status, keeps what it added to the drawing.
    if (drawing != nullptr) drawing->roll_back(mark);
    if (session != nullptr) session->out_of_memory("the host call was not carried out");
    return failed;
}

// Serves a call that adds nothing to the drawing (it makes, reads or
// releases cells, or reads entities) as served does, without taking the
// drawing's mark: there is nothing to take back, and the mark, a dozen
// sizes, cost more than the call itself did for sds_newrb.
template <typename Failed, typename Work>
auto served_reading(Failed failed, const Work& work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // The session is looked up on the failing path alone, which keeps the usual call short.
    if (Session* session = current_session()) session->out_of_memory("the host call was not carried out");
    return failed;
}

}  // namespace

extern "C" {

// Answers without a session too, with an empty name. The limit handed to copy_text is 512, so
// app_name must point to a buffer of that size; each of the three pointers may be null.
void SDS_GetGlobals(char* app_name, void** word1, void** word2) {
    Session* session = current_session();
    if (app_name != nullptr) hostsim::copy_text(session != nullptr ? session->options().app_name : "", app_name, 512);
    if (word1 != nullptr) *word1 = nullptr;
    if (word2 != nullptr) *word2 = nullptr;
}

// The arguments are ignored: the status just says whether the calling thread has a session.
int sds_init(int /*argc*/, char* /*argv*/[]) { return current_session() != nullptr ? SDS_NORMAL : SDS_ERROR; }

// Without a session the answer is -1, which a module's request loop must be ready to get in place
// of a request.
int sds_link(int status) {
    Session* session = current_session();
    if (session == nullptr) return -1;
    return session->module_link(status);
}

void sds_exit(int /*status*/) {
    Session* session = current_session();
    if (session != nullptr) session->module_exit();
}

// Failure is 0 here, not SDS_ERROR. Arguments are checked before should_fail, so a call with a
// null or empty name is refused without being counted for fault injection; most functions below
// keep this order.
int sds_defun(const char* name, short code) {
    return served(0, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr || name == nullptr || *name == '\0') return 0;
        if (session->should_fail(Call::defun)) return 0;
        session->register_function(name, code);
        return SDS_NORMAL;
    });
}

// The code belongs to a running invocation, so outside one the call fails instead of giving an old
// code.
int sds_getfuncode(void) {
    Session* session = current_session();
    if (session == nullptr || !session->in_invocation()) return SDS_ERROR;
    return session->function_code();
}

sds_resbuf* sds_getargs(void) {
    return served(nullptr, [&]() -> sds_resbuf* {
        Session* session = current_session();
        // The three reasons for failure all give null, so the module cannot tell a call outside an
        // invocation from an injected failure.
        if (session == nullptr || !session->in_invocation() || session->should_fail(Call::getargs)) return nullptr;
        return session->arguments_list();
    });
}

// The value is stored in the session after every check has passed, so a failed call hands nothing
// back.
int sds_retint(int value) {
    Session* session = current_session();
    if (session == nullptr || !session->in_invocation()) return SDS_ERROR;
    if (session->should_fail(Call::retint)) return session->failure_status(Call::retint);
    session->hand_back_integer(value);
    return SDS_NORMAL;
}

// The list is handed over before should_fail is asked, so that an injected failure can free it
// through release_returned. The two checks before that return without touching the list, which
// then stays with the module.
int sds_retlist(sds_resbuf* list) {
    Session* session = current_session();
    if (session == nullptr || !session->in_invocation()) return SDS_ERROR;
    // The list is the host's from here on, whatever happens to the call.
    if (session->hand_back_list(list) != SDS_NORMAL) return SDS_ERROR;
    if (session->should_fail(Call::retlist)) {
        session->release_returned();
        return SDS_ERROR;
    }
    return SDS_NORMAL;
}

int sds_fail(const char* text) {
    return served(SDS_ERROR, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr) return SDS_ERROR;
        // The message stands on a line of its own, without the line ends a
        // module may have put before it.
        std::string_view message = text != nullptr ? text : "";
        while (!message.empty() && message.front() == '\n') message.remove_prefix(1);
        // A text of "\n\nBad" comes out as "; error: Bad", and a null text as the bare prefix.
        session->console().message("; error: " + std::string(message));
        return SDS_NORMAL;
    });
}

// Formats twice: once without a buffer to learn the length, then into a string of that size. The
// first pass uses up values, so the second needs its own copy, made before either runs.
int sds_printf(const char* format, ...) {
    Session* session = current_session();
    if (session == nullptr || format == nullptr) return SDS_ERROR;
    va_list values;
    va_start(values, format);
    va_list again;
    va_copy(again, values);
    const int length = std::vsnprintf(nullptr, 0, format, values);
    va_end(values);
    // A negative length means the format could not be carried out; converted to a size it would
    // ask for a huge string.
    if (length < 0) {
        va_end(again);
        return SDS_ERROR;
    }
    const int result = served(SDS_ERROR, [&] {
        // One character more than the text, for the zero vsnprintf writes; pop_back drops it
        // again. For "ab%d" with 7 the length is 3, the buffer 4 and the printed text "ab7".
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, again);
        text.pop_back();
        session->console().print(text);
        return SDS_NORMAL;
    });
    // Reached after running out of memory as well, because served turns that into a status; an
    // exception passing through here would skip the va_end.
    va_end(again);
    return result;
}

sds_resbuf* sds_newrb(int type) {
    // The lambda names its return type because it returns both nullptr and a cell pointer, which
    // could not be deduced as one type.
    return served_reading(nullptr, [&]() -> sds_resbuf* {
        Session* session = current_session();
        if (session == nullptr || session->should_fail(Call::newrb)) return nullptr;
        return session->new_cell(type);
    });
}

sds_resbuf* sds_buildlist(int type, ...) {
    Session* session = current_session();
    if (session == nullptr || session->should_fail(Call::buildlist)) return nullptr;
    // va_start has to stand in the variadic function itself, so the list is opened here and the
    // lambda uses it by reference. The early return comes before it and so has no va_end to match.
    va_list values;
    va_start(values, type);
    sds_resbuf* list = served_reading(nullptr, [&] { return session->build_list(type, values); });
    va_end(values);
    return list;
}

int sds_relrb(sds_resbuf* list) {
    Session* session = current_session();
    if (session == nullptr) return SDS_ERROR;
    // Releasing null succeeds, so a module can release the result of a failed call without testing
    // it, as long as its thread has a session.
    if (list == nullptr) return SDS_NORMAL;
    return session->release(list);
}

// Only set is checked for null here; mode, both points and filter go to select as they came. Being
// run under served, a selection that runs out of memory fails with SDS_ERROR.
int sds_ssget(const char* mode, const void* point1, const void* point2, const sds_resbuf* filter, sds_name set) {
    return served(SDS_ERROR, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr || set == nullptr || !session->in_invocation()) return SDS_ERROR;
        if (session->should_fail(Call::ssget)) return session->failure_status(Call::ssget);
        return session->select(mode, point1, point2, filter, set);
    });
}

// An unknown set gives SDS_REJECT, a missing session or count SDS_ERROR. On each failure count is
// left unwritten, so the caller must look at the status first.
int sds_sslength(const sds_name set, std::int32_t* count) {
    Session* session = current_session();
    if (session == nullptr || count == nullptr) return SDS_ERROR;
    if (session->should_fail(Call::sslength)) return session->failure_status(Call::sslength);
    const auto* members = session->selection(set);
    if (members == nullptr) return SDS_REJECT;
    *count = static_cast<std::int32_t>(members->size());
    return SDS_NORMAL;
}

int sds_ssname(const sds_name set, std::int32_t index, sds_name entity) {
    Session* session = current_session();
    if (session == nullptr || entity == nullptr) return SDS_ERROR;
    if (session->should_fail(Call::ssname)) return session->failure_status(Call::ssname);
    const auto* members = session->selection(set);
    if (members == nullptr) return SDS_REJECT;
    // Indices start at 0: with 3 members 0 to 2 are good and 3 gives SDS_ERROR, which a loop can
    // take as the end of the set. The negative test comes first because the cast would turn -1
    // into a huge number.
    if (index < 0 || static_cast<std::size_t>(index) >= members->size()) return SDS_ERROR;
    session->name_of((*members)[static_cast<std::size_t>(index)], entity);
    return SDS_NORMAL;
}

// Asks for the list without extended data; sds_entgetx shares the same session method and passes
// the applications wanted.
sds_resbuf* sds_entget(const sds_name entity) {
    return served_reading(nullptr, [&]() -> sds_resbuf* {
        Session* session = current_session();
        if (session == nullptr || session->should_fail(Call::entget)) return nullptr;
        return session->entity_list(entity, false, nullptr);
    });
}

sds_resbuf* sds_entgetx(const sds_name entity, const sds_resbuf* apps) {
    return served_reading(nullptr, [&]() -> sds_resbuf* {
        Session* session = current_session();
        if (session == nullptr || session->should_fail(Call::entgetx)) return nullptr;
        return session->entity_list(entity, true, apps);
    });
}

// next must not be null, but entity is handed on unchecked, so next_entity decides what a null one
// means.
int sds_entnext(const sds_name entity, sds_name next) {
    return served_reading(SDS_ERROR, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr || next == nullptr) return SDS_ERROR;
        if (session->should_fail(Call::entnext)) return session->failure_status(Call::entnext);
        return session->next_entity(entity, next);
    });
}

int sds_entlast(sds_name result) {
    return served_reading(SDS_ERROR, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr || result == nullptr) return SDS_ERROR;
        if (session->should_fail(Call::entlast)) return session->failure_status(Call::entlast);
        return session->last_entity(result);
    });
}

// Runs under served rather than served_reading because it changes the drawing, and a change cut
// short by lack of memory needs the mark.
int sds_entmod(const sds_resbuf* list) {
    return served(SDS_ERROR, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr || list == nullptr) return SDS_ERROR;
        if (session->should_fail(Call::entmod)) return session->failure_status(Call::entmod);
        return session->modify_entity(list);
    });
}

int sds_regapp(const char* application) {
    return served(SDS_ERROR, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr || application == nullptr) return SDS_ERROR;
        if (session->should_fail(Call::regapp)) return session->failure_status(Call::regapp);
        return session->register_application(application);
    });
}

// setnext is ignored, so a call does not move any position in the table. Null stands for a failed
// call as well as for what table_list itself returns as null.
sds_resbuf* sds_tblsearch(const char* table, const char* name, int /*setnext*/) {
    return served(nullptr, [&]() -> sds_resbuf* {
        Session* session = current_session();
        if (session == nullptr || table == nullptr || name == nullptr || session->should_fail(Call::tblsearch)) {
            return nullptr;
        }
        return session->table_list(table, name);
    });
}

int sds_command(int type, ...) {
    Session* session = current_session();
    if (session == nullptr || !session->in_invocation()) return SDS_ERROR;
    if (session->should_fail(Call::command)) return session->failure_status(Call::command);
    // Asked after should_fail, so a command refused because the session is broken off has still
    // been counted.
    if (session->broken_off()) return session->refuse_command();
    va_list values;
    va_start(values, type);
    // The answers object belongs to the session and is held by reference, so it must not be kept
    // beyond this call.
    hostsim::Answers& items = session->fresh_command_answers();
    const int result = served(SDS_ERROR, [&] {
        // The items are read completely before the command sees any of them: one bad type gives
        // SDS_REJECT and nothing is run.
        return read_items(type, values, items) ? session->command(items) : SDS_REJECT;
    });
    va_end(values);
    return result;
}

// The list form of sds_command, with the same checks in the same order and counted under the same
// Call::command, so a test that fails the nth command counts both forms together.
int sds_cmd(const sds_resbuf* list) {
    Session* session = current_session();
    if (session == nullptr || !session->in_invocation()) return SDS_ERROR;
    if (session->should_fail(Call::command)) return session->failure_status(Call::command);
    if (session->broken_off()) return session->refuse_command();
    hostsim::Answers& items = session->fresh_command_answers();
    // Turning the list into answers and running them are two served calls, each with its own mark.
    // Any status other than SDS_NORMAL from the first ends the call before the command starts.
    const int got = served(SDS_ERROR, [&] { return session->command_items(list, items); });
    if (got != SDS_NORMAL) return got;
    return served(SDS_ERROR, [&] { return session->command(items); });
}

int sds_getvar(const char* name, sds_resbuf* result) {
    return served(SDS_ERROR, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr || name == nullptr) return SDS_ERROR;
        // The variable's name goes along with the call, as in sds_setvar, which lets should_fail
        // take it into account. A null result is not caught here but passed to get_variable.
        if (session->should_fail(Call::getvar, name)) return session->failure_status(Call::getvar);
        return session->get_variable(name, result);
    });
}

int sds_setvar(const char* name, const sds_resbuf* value) {
    return served(SDS_ERROR, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr || name == nullptr) return SDS_ERROR;
        if (session->should_fail(Call::setvar, name)) return session->failure_status(Call::setvar);
        return session->set_variable(name, value);
    });
}

// result is required since the answer goes there; title, default_name and extensions may arrive
// null at ask_file, which gets them unchecked.
int sds_getfiled(const char* title, const char* default_name, const char* extensions, int flags, sds_resbuf* result) {
    return served(SDS_ERROR, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr || result == nullptr) return SDS_ERROR;
        if (session->should_fail(Call::getfiled)) return session->failure_status(Call::getfiled);
        return session->ask_file(title, default_name, extensions, flags, result);
    });
}

int sds_initget(int flags, const char* keywords) {
    return served(SDS_ERROR, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr) return SDS_ERROR;
        if (session->should_fail(Call::initget)) return session->failure_status(Call::initget);
        // Skipped when an injected failure is returned, so the flags and keywords of the failed
        // call are not set.
        session->set_keywords(flags, keywords);
        return SDS_NORMAL;
    });
}

int sds_getkword(const char* prompt, char* result, std::size_t size) {
    return served(SDS_ERROR, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr) return SDS_ERROR;
        if (session->should_fail(Call::getkword)) return session->failure_status(Call::getkword);
        // The buffer and its size are handed on unchecked, so null or zero is for ask_keyword to
        // deal with.
        return session->ask_keyword(prompt, result, size);
    });
}

int sds_getstring(int cronly, const char* prompt, char* result, std::size_t size) {
    return served(SDS_ERROR, [&]() -> int {
        Session* session = current_session();
        if (session == nullptr) return SDS_ERROR;
        if (session->should_fail(Call::getstring)) return session->failure_status(Call::getstring);
        // Any nonzero cronly counts as true.
        return session->ask_string(cronly != 0, prompt, result, size);
    });
}

// Works without a session too, since the session is needed just for fault injection. An injected
// failure gives SDS_ERROR directly rather than a failure_status.
int sds_rtos(sds_real value, int mode, int precision, char* result, std::size_t size) {
    // Formatting takes no memory and adds nothing to the drawing, so there
    // is nothing to take back (served's mark): the module calls this twice
    // for every point it places. Only a test's record of calls can run out.
    Session* session = current_session();
    if (session != nullptr) {
        try {
            if (session->should_fail(Call::rtos)) return SDS_ERROR;
        } catch (const std::exception&) {
            session->out_of_memory("the host call was not carried out");
            return SDS_ERROR;
        }
    }
    // size counts the closing zero: 2.5 in mode 2 with precision 2 is "2.50", which needs 5, and a
    // size of 4 gives SDS_ERROR. Precision is clamped to 0 to 16 there, and a mode other than 1 or
    // 2 is rejected.
    return hostsim::real_to_text(value, mode, precision, result, size);
}

// Changes the ASCII letters a to z and returns any other value as it came, whatever the locale, so
// bytes of a multibyte character stay intact. For 'b' it gives 98 - 97 + 65 = 66, 'B'.
int sds_toupper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

}  // extern "C"
