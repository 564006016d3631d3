// Owning wrappers and small helpers over host result-buffer lists. Every list
// the host hands over goes straight into a host::List; handing one back to
// the host is a visible release().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/sds.h"

namespace host {

struct ListRelease {
    void operator()(sds_resbuf* list) const noexcept {
        if (list != nullptr) sds_relrb(list);
    }
};

// A host list owned by the module: released with sds_relrb exactly once.
using List = std::unique_ptr<sds_resbuf, ListRelease>;

// The first cell of list whose type code equals code, or nullptr.
const sds_resbuf* find_group(const sds_resbuf* list, int code);

// The text of a string cell, copied (a cell's text lives only as long as its
// list); nullopt when cell is missing or holds no text.
std::optional<std::string> text_of(const sds_resbuf* cell);

// Gives a string cell its own malloc'd copy of text, which sds_relrb frees
// with the cell. False when the copy cannot be made; the cell is unchanged.
bool set_text(sds_resbuf* cell, std::string_view text);

// The same with the text prefix followed by text, joined in the copy.
bool set_text(sds_resbuf* cell, std::string_view prefix, std::string_view text);

// A new one-cell list of the given type; empty when the host has no memory.
List new_cell(int type);

// The decimal text of a real by the host's sds_rtos, held whole whatever
// its length: in the object's own room when it fits there, as every text
// of a number of up to 300 digits does, else in memory of its own.
class RealText {
public:
    RealText() = default;
    RealText(const RealText&) = delete;
    RealText& operator=(const RealText&) = delete;

    // The text of value with the given places; false, and the text empty,
    // if the host refuses.
    bool make(double value, int places);

    const char* c_str() const { return text_; }
    std::string_view view() const { return {text_, size_}; }

private:
    char room_[400];            // the first place sds_rtos is given
    std::vector<char> more_;    // where a longer text goes
    const char* text_ = "";
    std::size_t size_ = 0;
};

// The decimal text of value with the given places, by the host's sds_rtos,
// held whole whatever its length. nullopt if the host refuses.
std::optional<std::string> real_to_text(double value, int places);

// Copies an entity or selection-set name.
inline void copy_name(sds_name to, const sds_name from) {
    to[0] = from[0];
    to[1] = from[1];
}

}  // namespace host
