// The text the host prints at "Command:" for a value handed back to LISP.
// A long list is written in parts, each on a thread of its own, and the
// parts joined: the text is the same as one thread writes.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "hostsim/runtime/session.h"
#include "hostsim/system/format.h"
#include "hostsim/system/thread_pool.h"

namespace hostsim {

namespace {

// The printed text of cells, written in place: each cell ensures the room
// its longest text takes, and the text doubles when it runs short, so that
// a list of a million points grows it a few dozen times, not per cell. The
// room is the C library's, grown with realloc: a large block then grows
// where it lies, not copied, and is given back to the system when freed,
// so that the parts of a long list hold about as much as their text. Each
// has a cache line of its own: the parts' threads write theirs all the
// time.
class alignas(64) ListText {
public:
    ListText() = default;
    ~ListText() { std::free(text_); }
    ListText(const ListText&) = delete;
    ListText& operator=(const ListText&) = delete;

    // Room for bytes more at the end. Throws std::bad_alloc when there is
    // none, as a string would.
    char* room(std::size_t bytes) {
        if (size_ - used_ < bytes) grow(bytes);
        return text_ + used_;
    }
    void wrote(char* end) { used_ = static_cast<std::size_t>(end - text_); }
    void put(char c) {
        *room(1) = c;
        ++used_;
    }

    std::string_view view() const { return {text_, used_}; }
    // Gives the room back; the text is empty after.
    void clear() {
        std::free(text_);
        text_ = nullptr;
        size_ = used_ = 0;
    }

private:
    void grow(std::size_t bytes) {
        const std::size_t size = std::max({2 * size_, used_ + bytes, std::size_t{256}});
        char* grown = static_cast<char*>(std::realloc(text_, size));
        if (grown == nullptr) throw std::bad_alloc();
        text_ = grown;
        size_ = size;
    }

    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
};

template <typename Integer>
char* put_integer(char* at, Integer value) {
    return std::to_chars(at, at + 24, value).ptr;
}

// A point's coordinates in parentheses, with a blank between them.
char* put_point(char* at, const double* coordinates, int count) {
    *at++ = '(';
    for (int k = 0; k < count; ++k) {
        if (k > 0) *at++ = ' ';
        at = put_real(at, coordinates[k], RealForm::shown);
    }
    *at++ = ')';
    return at;
}

// text as quoted() gives it, written at at, which has 2 * length + 2 bytes.
char* put_quoted(char* at, const char* text, std::size_t length) {
    *at++ = '"';
    for (std::size_t k = 0; k < length; ++k) {
        const char c = text[k];
        if (c == '"' || c == '\\') *at++ = '\\';
        *at++ = c;
    }
    *at++ = '"';
    return at;
}

// Whether the next item is the first of its list (no blank before it):
// at the list's start and right after an opening parenthesis.
bool first_after(const sds_resbuf* previous) {
    return previous == nullptr || previous->restype == SDS_TYPE_LIST_BEGIN;
}

// The cells from from up to to (not included), as lisp_text writes them
// between the list's parentheses; first as first_after gives it for the
// cell before from.
void put_cells(const sds_resbuf* from, const sds_resbuf* to, bool first, ListText& text) {
    for (const sds_resbuf* cell = from; cell != to; cell = cell->rbnext) {
        if (cell->restype == SDS_TYPE_LIST_END) {
            text.put(')');
            first = false;  // an empty list is an item too: "(1 () 2)"
            continue;
        }
        if (!first) text.put(' ');
        first = false;
        switch (cell->restype) {
            case SDS_TYPE_POINT3D: text.wrote(put_point(text.room(3 * real_room + 4), cell->resval.rpoint, 3)); break;
            case SDS_TYPE_POINT2D: text.wrote(put_point(text.room(2 * real_room + 3), cell->resval.rpoint, 2)); break;
            case SDS_TYPE_REAL: text.wrote(put_real(text.room(real_room), cell->resval.rreal, RealForm::shown)); break;
            case SDS_TYPE_SHORT: text.wrote(put_integer(text.room(24), cell->resval.rint)); break;
            case SDS_TYPE_LONG: text.wrote(put_integer(text.room(24), cell->resval.rlong)); break;
            case SDS_TYPE_STRING: {
                const char* string = cell->resval.rstring != nullptr ? cell->resval.rstring : "";
                const std::size_t length = std::strlen(string);
                text.wrote(put_quoted(text.room(2 * length + 2), string, length));
                break;
            }
            case SDS_TYPE_LIST_BEGIN:
                text.put('(');
                first = true;
                break;
            default: {
                char* at = text.room(32);
                std::memcpy(at, "<type ", 6);
                at = put_integer(at + 6, cell->restype);
                *at++ = '>';
                text.wrote(at);
                break;
            }
        }
    }
}

// A part of the list for one thread: its first cell and whether that is
// the first item of its list.
struct Part {
    const sds_resbuf* from;
    bool first;
};

// The fewest cells worth a thread of their own: below it, starting the
// thread costs about as much as the part.
constexpr std::size_t part_least = 16384;
constexpr std::size_t parts_most = 8;

// The list of count cells from list, in parentheses, in up to parts parts.
std::string list_text(const sds_resbuf* list, std::size_t count, std::size_t parts) {
    parts = std::min(parts, count);
    if (parts <= 1) {
        ListText text;
        text.put('(');
        put_cells(list, nullptr, true, text);
        text.put(')');
        return std::string(text.view());
    }
    ThreadPool pool(static_cast<unsigned>(parts - 1));
    parts = std::min(parts, pool.threads() + 1);
    // Equal counts of cells; each part ends where the next begins.
    std::vector<Part> cut;
    cut.reserve(parts + 1);
    const sds_resbuf* previous = nullptr;
    const sds_resbuf* cell = list;
    for (std::size_t k = 0, at = 0; k < parts; ++k) {
        for (const std::size_t start = count * k / parts; at < start; ++at) {
            previous = cell;
            cell = cell->rbnext;
        }
        cut.push_back(Part{cell, first_after(previous)});
    }
    cut.push_back(Part{nullptr, false});
    std::vector<ListText> texts(parts);
    std::vector<std::exception_ptr> failures(parts);
    pool.run(parts, [&](std::size_t k) {
        try {
            put_cells(cut[k].from, cut[k + 1].from, cut[k].first, texts[k]);
        } catch (...) {
            failures[k] = std::current_exception();  // no memory for its text
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    std::size_t size = 2;
    for (const ListText& text : texts) size += text.view().size();
    std::string joined;
    joined.reserve(size);
    joined += '(';
    // Each part's room is given back once it is copied: the joined text's
    // pages are taken only as they are written.
    for (ListText& text : texts) {
        joined += text.view();
        text.clear();
    }
    joined += ')';
    return joined;
}

std::size_t cell_count(const sds_resbuf* list) {
    std::size_t count = 0;
    for (const sds_resbuf* cell = list; cell != nullptr; cell = cell->rbnext) ++count;
    return count;
}

}  // namespace

std::string lisp_text(const Returned& returned, std::size_t parts) {
    if (returned.list == nullptr) return returned.is_integer ? std::to_string(returned.integer) : "nil";
    return list_text(returned.list, cell_count(returned.list), parts);
}

std::string lisp_text(const Returned& returned) {
    if (returned.list == nullptr) return lisp_text(returned, 1);
    // One part for each part_least cells, on as many threads as the system
    // has, at most parts_most.
    const std::size_t count = cell_count(returned.list);
    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    return list_text(returned.list, count, std::clamp<std::size_t>(count / part_least, 1, std::min(parts_most, threads)));
}

}  // namespace hostsim
