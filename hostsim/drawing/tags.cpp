// Group code ranges and small tag helpers.
#include "hostsim/drawing/tags.h"

#include <charconv>

#include "hostsim/drawing/file_parts.h"

namespace hostsim {

namespace {

// Turns raw DXF code and value pairs into typed tags and looks them up again. tags_from_raw walks
// the raw range once, lets kind_of choose how each value is parsed, folds a point's coordinates
// into one tag and puts a marker ahead of extended data. find_tag relies on that marker to end its
// search.
double real_of(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '+')) text.remove_prefix(1);
    // The zero stays when from_chars finds no number or one out of range. It accepts neither
    // leading blanks nor a plus sign, hence the stripping above.
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Parsing stops at the first character that is no digit, so "3.7" gives 3.
std::int64_t integer_of(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '+')) text.remove_prefix(1);
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

TagList tags_from_raw(const RawTag* begin, const RawTag* end) {
    TagList tags;
    bool extended = false;
    for (const RawTag* at = begin; at != end; ++at) {
        const int code = at->code;
        // Only the first application name gets a marker; later ones follow in the same extended
        // part.
        if (code == group::xdata_app && !extended) {
            tags.push_back(Tag::of_marker());
            extended = true;
        }
        switch (kind_of(code)) {
            case Kind::text: tags.push_back(Tag::of_text(code, at->value)); break;
            case Kind::int16:
            case Kind::int32:
            case Kind::int64: tags.push_back(Tag::of_int(code, integer_of(at->value))); break;
            case Kind::point: {
                Tag point = Tag::of_point(code, real_of(at->value), 0, 0);
                point.dims = 1;
                // A y counts only directly after its x, and a z only after that y. Codes 10, 20,
                // 30 make one tag with dims 3, while 10, 30 make a point with dims 1 and a
                // separate real.
                if (at + 1 != end && at[1].code == code + group::point_y_offset) {
                    point.real[1] = real_of((++at)->value);
                    point.dims = 2;
                    if (at + 1 != end && at[1].code == code + group::point_z_offset) {
                        point.real[2] = real_of((++at)->value);
                        point.dims = 3;
                    }
                }
                tags.push_back(point);
                break;
            }
            case Kind::real:
                // A y or z without its x stands as a real of its own.
                tags.push_back(Tag::of_real(code, real_of(at->value)));
                break;
            case Kind::marker:
            case Kind::name: break;
        }
    }
    return tags;
}

// These are the point codes of kind_by_range plus 10. 29 is left out because 19 is a real.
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

// Leaves dims at its default of 3; tags_from_raw lowers it for shorter points.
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
    // The cast is sound because the list itself came in as non-const.
    return const_cast<Tag*>(find_tag(static_cast<const TagList&>(list), code));
}

}  // namespace hostsim
