// Helpers over host result-buffer lists.
#include "host/list.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace host {

const sds_resbuf* find_group(const sds_resbuf* list, int code) {
    for (const sds_resbuf* cell = list; cell != nullptr; cell = cell->rbnext) {
        if (cell->restype == code) return cell;
    }
    return nullptr;
}

std::optional<std::string> text_of(const sds_resbuf* cell) {
    if (cell == nullptr || cell->resval.rstring == nullptr) return std::nullopt;
    return std::string(cell->resval.rstring);
}

bool set_text(sds_resbuf* cell, std::string_view text) { return set_text(cell, {}, text); }

bool set_text(sds_resbuf* cell, std::string_view prefix, std::string_view text) {
    char* copy = static_cast<char*>(std::malloc(prefix.size() + text.size() + 1));
    if (copy == nullptr) return false;
    if (!prefix.empty()) std::memcpy(copy, prefix.data(), prefix.size());
    if (!text.empty()) std::memcpy(copy + prefix.size(), text.data(), text.size());
    copy[prefix.size() + text.size()] = '\0';
    cell->resval.rstring = copy;
    return true;
}

List new_cell(int type) { return List(sds_newrb(type)); }

bool RealText::make(double value, int places) {
    text_ = "";
    size_ = 0;
    // A decimal double has at most 309 integer digits: the room of the
    // object holds nearly every text (this runs twice per imported point),
    // and the buffer grows if the host asks for more.
    const char* made = nullptr;
    if (sds_rtos(value, 2, places, room_, sizeof room_) == SDS_NORMAL) {
        made = room_;
    } else {
        more_.assign(sizeof room_ * 4, '\0');
        for (int attempt = 1; attempt < 4; ++attempt) {
            if (sds_rtos(value, 2, places, more_.data(), more_.size()) == SDS_NORMAL) {
                made = more_.data();
                break;
            }
            more_.resize(more_.size() * 4);
        }
    }
    if (made == nullptr) return false;
    text_ = made;
    size_ = std::strlen(made);
    return true;
}

std::optional<std::string> real_to_text(double value, int places) {
    RealText text;
    if (!text.make(value, places)) return std::nullopt;
    return std::string(text.view());
}

}  // namespace host
