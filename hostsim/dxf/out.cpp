// The growing and handing on of the DXF save's output buffer, and the
// texts written in a code page.
#include "hostsim/dxf/out.h"

namespace hostsim::dxf {

void Out::make_room(std::size_t needed) {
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

void Out::reserve(std::size_t capacity) {
    start_.reset(new char[capacity]);
    at_ = start_.get();
    end_ = at_ + capacity;
}

void Formatter::encoded_line(int group, std::string_view value) {
    encoded_.clear();
    encode(*page_, value, encoded_);
    written_line(group, encoded_);
}

void Formatter::note_characters(std::string_view value) {
    add_characters(value, *characters_);
}

}  // namespace hostsim::dxf
