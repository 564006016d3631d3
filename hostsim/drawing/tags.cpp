// Group code ranges and small tag helpers.
#include "hostsim/drawing/tags.h"

namespace hostsim {

bool is_point_y(int code) {
    return (code >= 20 && code <= 28) || (code >= 120 && code <= 122) || code == 220 ||
           (code >= 1020 && code <= 1023);
}

bool is_point_z(int code) {
    return (code >= 30 && code <= 38) || (code >= 130 && code <= 132) || code == 230 ||
           (code >= 1030 && code <= 1033);
}

Tag Tag::of_text(int code, std::string value) {
    Tag tag;
    tag.code = code;
    tag.text = std::move(value);
    return tag;
}

Tag Tag::of_real(int code, double value) {
    Tag tag;
    tag.code = code;
    tag.real[0] = value;
    return tag;
}

Tag Tag::of_int(int code, std::int64_t value) {
    Tag tag;
    tag.code = code;
    tag.integer = value;
    return tag;
}

Tag Tag::of_point(int code, double x, double y, double z) {
    Tag tag;
    tag.code = code;
    tag.real[0] = x;
    tag.real[1] = y;
    tag.real[2] = z;
    return tag;
}

Tag Tag::of_marker() {
    Tag tag;
    tag.code = group::xdata;
    return tag;
}

const Tag* find_tag(const TagList& list, int code) {
    for (const Tag& tag : list) {
        if (tag.code == group::xdata) break;
        if (tag.code == code) return &tag;
    }
    return nullptr;
}

Tag* find_tag(TagList& list, int code) {
    return const_cast<Tag*>(find_tag(static_cast<const TagList&>(list), code));
}

}  // namespace hostsim
