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

bool set_text(sds_resbuf* cell, const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    cell->resval.rstring = copy;
    return true;
}

List new_cell(int type) { return List(sds_newrb(type)); }

std::optional<std::string> real_to_text(double value, int places) {
    // A decimal double has at most 309 integer digits; start near that, on
    // the stack (this runs twice per imported point), and grow if the host
    // asks for more.
    char first[400];
    if (sds_rtos(value, 2, places, first, sizeof first) == SDS_NORMAL) return std::string(first);
    std::vector<char> buffer(sizeof first * 4);
    for (int attempt = 1; attempt < 4; ++attempt) {
        if (sds_rtos(value, 2, places, buffer.data(), buffer.size()) == SDS_NORMAL) {
            return std::string(buffer.data());
        }
        buffer.resize(buffer.size() * 4);
    }
    return std::nullopt;
}

}  // namespace host
