// The packed entity formats: how the DXF reader builds an entity's tags
// straight from the file, and how the drawing stores them. One place
// encodes them and one decodes them.
//
// The plain format, the reader's: for each tag its code as an int16_t, then
// its value by kind_of(code): a text as a uint32_t length and its bytes, a
// real as a double, a point as three, an int16, int32 or int64 as one of
// that size, a marker as nothing. Native byte order, no padding; entity
// names (-1, -2) are never stored. A point its file wrote without z (or
// without y and z) has flat_z (flat_yz) added to its code; its missing
// coordinates are stored as 0.
//
// The stored format, the drawing's (Shapes, below): what entities share
// (their codes in order, the names among their texts, the flags, the
// default reals and points) is kept once as a shape, and an entity is its
// shape's number and the values that are its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "hostsim/drawing/drawing.h"
#include "hostsim/drawing/tags.h"

namespace hostsim::packed {

constexpr std::int16_t flat_z = 0x1000;
constexpr std::int16_t flat_yz = 0x2000;
constexpr std::int16_t code_bits = 0x0FFF;

template <typename T>
inline unsigned char* put(unsigned char* at, T value) {
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

template <typename T>
inline T get(const unsigned char*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

// Bytes of the value of a tag of kind, the text's length aside.
inline std::size_t value_size(Kind kind) {
    switch (kind) {
        case Kind::text: return 4;
        case Kind::real: return 8;
        case Kind::int16: return 2;
        case Kind::int32: return 4;
        case Kind::int64: return 8;
        case Kind::point: return 24;
        case Kind::marker: return 0;
        case Kind::name: return 0;
    }
    return 0;
}

// Bytes tag (a Tag or a TagView) takes packed.
template <typename AnyTag>
std::size_t size_of(const AnyTag& tag) {
    switch (kind_of(tag.code)) {
        case Kind::text: return 2 + 4 + tag.text.size();
        case Kind::real: return 2 + 8;
        case Kind::int16: return 2 + 2;
        case Kind::int32: return 2 + 4;
        case Kind::int64: return 2 + 8;
        case Kind::point: return 2 + 24;
        case Kind::marker: return 2;
        case Kind::name: return 0;
    }
    return 0;
}

// The encoders of one tag at at, which has room for it; each returns the
// end of what it wrote.
inline unsigned char* put_text(unsigned char* at, int code, std::string_view value) {
    at = put<std::int16_t>(at, static_cast<std::int16_t>(code));
    at = put<std::uint32_t>(at, static_cast<std::uint32_t>(value.size()));
    if (!value.empty()) std::memcpy(at, value.data(), value.size());
    return at + value.size();
}

inline unsigned char* put_real(unsigned char* at, int code, double value) {
    at = put<std::int16_t>(at, static_cast<std::int16_t>(code));
    return put<double>(at, value);
}

// dims: the coordinates the point's file wrote, 1 to 3.
inline unsigned char* put_point(unsigned char* at, int code, double x, double y, double z, int dims = 3) {
    const int flat = dims >= 3 ? 0 : dims == 2 ? flat_z : flat_yz;
    at = put<std::int16_t>(at, static_cast<std::int16_t>(code | flat));
    at = put<double>(at, x);
    at = put<double>(at, y);
    return put<double>(at, z);
}

// kind is that of code: int16, int32 or int64.
inline unsigned char* put_integer(unsigned char* at, int code, Kind kind, std::int64_t value) {
    at = put<std::int16_t>(at, static_cast<std::int16_t>(code));
    if (kind == Kind::int16) return put<std::int16_t>(at, static_cast<std::int16_t>(value));
    if (kind == Kind::int32) return put<std::int32_t>(at, static_cast<std::int32_t>(value));
    return put<std::int64_t>(at, value);
}

inline unsigned char* put_marker(unsigned char* at) {
    return put<std::int16_t>(at, static_cast<std::int16_t>(group::xdata));
}

// Any tag (a Tag or a TagView), size_of(tag) bytes.
template <typename AnyTag>
unsigned char* put_tag(unsigned char* at, const AnyTag& tag) {
    switch (kind_of(tag.code)) {
        case Kind::text: return put_text(at, tag.code, tag.text);
        case Kind::real: return put_real(at, tag.code, tag.real[0]);
        case Kind::int16: return put_integer(at, tag.code, Kind::int16, tag.integer);
        case Kind::int32: return put_integer(at, tag.code, Kind::int32, tag.integer);
        case Kind::int64: return put_integer(at, tag.code, Kind::int64, tag.integer);
        case Kind::point: return put_point(at, tag.code, tag.real[0], tag.real[1], tag.real[2], tag.dims);
        case Kind::marker: return put_marker(at);
        case Kind::name: return at;
    }
    return at;
}

// One entity's tags packed in a buffer of its own, kept from entity to
// entity, for a reader that learns each tag's value as it goes: a point's
// y and z come after its x.
class Buffer {
public:
    void clear() { used_ = 0; }
    void reserve(std::size_t size) {
        if (bytes_.size() < size) bytes_.resize(size);
    }
    const unsigned char* data() const { return bytes_.data(); }
    std::size_t size() const { return used_; }

    void text(int code, std::string_view value) { put_text(room(2 + 4 + value.size()), code, value); }
    // A point with all three coordinates known.
    void point(int code, double x, double y, double z) {
        put_point(room(2 + 24), code, x, y, z);
        point_at_ = used_ - 24;
    }
    // The tags other holds, after those packed so far: for tags that many
    // entities share, packed once. coordinate() still reaches the point
    // packed last by point().
    void tags(const Buffer& other) {
        if (other.used_ > 0) std::memcpy(room(other.used_), other.bytes_.data(), other.used_);
    }
    // A point whose y and z follow with coordinate().
    void point(int code, double x) {
        put_point(room(2 + 24), code, x, 0.0, 0.0);
        point_at_ = used_ - 24;
    }
    // The y (axis 1) or z (axis 2) of the point packed last.
    void coordinate(int axis, double value) {
        put<double>(bytes_.data() + point_at_ + 8 * static_cast<std::size_t>(axis), value);
    }
    // The point packed last had dims coordinates in its file (1 or 2).
    void flat(int dims) {
        unsigned char* code = bytes_.data() + point_at_ - 2;
        const auto marked = static_cast<std::int16_t>(get_at<std::int16_t>(code) | (dims == 2 ? flat_z : flat_yz));
        put<std::int16_t>(code, marked);
    }
    void real(int code, double value) { put_real(room(2 + 8), code, value); }
    void integer(int code, Kind kind, std::int64_t value) {
        put_integer(room(2 + value_size(kind)), code, kind, value);
    }
    void marker() { put_marker(room(2)); }

private:
    template <typename T>
    static T get_at(const unsigned char* at) {
        return get<T>(at);
    }
    // size more bytes at the end, growing the buffer when they do not fit.
    unsigned char* room(std::size_t size) {
        if (bytes_.size() - used_ < size) bytes_.resize(std::max(bytes_.size() * 2, used_ + size + 256));
        unsigned char* at = bytes_.data() + used_;
        used_ += size;
        return at;
    }

    std::vector<unsigned char> bytes_;
    std::size_t used_ = 0;
    std::size_t point_at_ = 0;  // offset of the x of the point packed last
};

// Walks the packed tags of one entity. At each tag, code and kind are set
// and value points at the raw value; next() moves on to the next tag.
class Cursor {
public:
    Cursor(const unsigned char* data, std::size_t size) : at_(data), end_(data + size) {}
    bool next() {
        if (at_ >= end_) return false;
        code = get<std::int16_t>(at_);
        dims = 3;
        if (code >= flat_z) {
            dims = (code & flat_yz) != 0 ? 1 : 2;
            code &= code_bits;
        }
        kind = kind_of(code);
        value = at_;
        if (kind == Kind::text) {
            std::uint32_t length;
            std::memcpy(&length, at_, sizeof length);
            at_ += 4 + length;
        } else {
            at_ += value_size(kind);
        }
        return true;
    }
    std::string_view text() const {
        const unsigned char* at = value;
        const auto length = get<std::uint32_t>(at);
        return {reinterpret_cast<const char*>(at), length};
    }
    std::array<double, 3> point() const {
        const unsigned char* at = value;
        std::array<double, 3> xyz{};
        for (double& c : xyz) c = get<double>(at);
        return xyz;
    }
    // The tag's value when it is a number or a point; texts and markers
    // leave both untouched.
    void number(double (&real)[3], std::int64_t& integer) const {
        const unsigned char* at = value;
        switch (kind) {
            case Kind::real: real[0] = get<double>(at); break;
            case Kind::int16: integer = get<std::int16_t>(at); break;
            case Kind::int32: integer = get<std::int32_t>(at); break;
            case Kind::int64: integer = get<std::int64_t>(at); break;
            case Kind::point:
                for (double& c : real) c = get<double>(at);
                break;
            case Kind::text:
            case Kind::marker:
            case Kind::name: break;
        }
    }
    // The tag as a TagView; a text views the bytes.
    TagView view() const {
        TagView tag;
        tag.code = code;
        tag.dims = static_cast<std::uint8_t>(dims);
        if (kind == Kind::text) tag.text = text();
        number(tag.real, tag.integer);
        return tag;
    }

    int code = 0;
    Kind kind = Kind::text;
    int dims = 3;  // of a point: the coordinates its file wrote
    const unsigned char* value = nullptr;

private:
    const unsigned char* at_;
    const unsigned char* end_;
};

// --- the stored format

// A varint: seven bits a byte, the lowest first, the high bit set on every
// byte but the last.
inline unsigned char* put_varint(unsigned char* at, std::uint64_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<unsigned char>(value | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<unsigned char>(value);
    return at;
}

inline std::uint64_t get_varint(const unsigned char*& at) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char byte = *at++;
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) return value;
    }
}

constexpr std::size_t longest_varint = 10;

// Bytes written at the end of what was written, the room for them grown
// as needed and kept from one use to the next.
class Bytes {
public:
    void clear() { used_ = 0; }
    // size more bytes at the end.
    unsigned char* room(std::size_t size) {
        if (bytes_.size() - used_ < size) bytes_.resize(std::max(bytes_.size() * 2, used_ + size + 256));
        unsigned char* at = bytes_.data() + used_;
        used_ += size;
        return at;
    }
    void append(const void* data, std::size_t size) {
        if (size > 0) std::memcpy(room(size), data, size);
    }
    template <typename T>
    void add(T value) {
        put<T>(room(sizeof value), value);
    }
    // Takes back the last count bytes written.
    void take_back(std::size_t count) { used_ -= count; }
    void add_varint(std::uint64_t value) {
        unsigned char* const at = room(longest_varint);
        used_ -= longest_varint - static_cast<std::size_t>(put_varint(at, value) - at);
    }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), used_}; }

private:
    std::vector<unsigned char> bytes_;
    std::size_t used_ = 0;
};

// An entity encoded already on shapes other than those it is stored with:
// the number of the storing shapes' shape of the same key (0: not known),
// its open values, and whether that key is the entity's own
// (Shapes::own_key).
struct Known {
    std::uint32_t shape = 0;
    std::string_view open;
    bool keyed = false;
};

// The shapes of a drawing's entities, and the encoder and decoder of the
// stored format.
//
// An entity is stored as a varint, the number of its shape times 2, plus 1
// when it has a handle (a 5 group before any extended data), then
//  - for shape 0, an entity kept without a shape: a varint, the size of its
//    tags in the plain format, and those tags;
//  - for any other shape: the values of the shape's open slots in order, a
//    text as a varint length and its bytes, a real as a double, a point as
//    its coordinates (only those its file wrote, when the others are 0), an
//    integer as one of its size.
// A shape is the entity's codes in order with the values that are fixed in
// it, kept once for all the entities that share them: the texts of the
// codes that name things (type, layer, block or tag, linetype, style,
// subclass, application, the 102 groups), the int16s, and the reals and
// points whose every coordinate is +0 or +1 (scales, rotations,
// extrusions). Extended data fixes only its application's name; every
// other value is open, the entity's own. The texts of a shape stay where
// they are for the life of the drawing, so that a TagView may view them.
//
// An entity of more tags than a shape holds, or whose shape would be new
// when the drawing has made as many as it may, is kept without one: a
// drawing of entities that share nothing stays about as large as it was.
class Shapes {
public:
    // One tag of a shape: its code, dims and, when fixed, its value.
    struct Slot {
        TagView tag;
        Kind kind = Kind::text;
        // The value is the entity's own: stored whole (open_whole + 1), or
        // a point of which only its dims coordinates are stored
        // (open_written + 1); 0 when it is fixed.
        std::uint8_t open = 0;
        std::int16_t stored_code = 0;  // the code as the plain format stores it, flat_z or flat_yz added
    };
    // A step of matching tags in the plain format against a shape: the
    // next fixed_size bytes are those of plain from fixed_at (fixed tags,
    // and the code of the open one after them), then comes the value of
    // slot open, if it is not -1.
    struct Step {
        std::uint32_t fixed_at = 0;
        std::uint32_t fixed_size = 0;
        std::int32_t open = -1;
    };
    struct Shape {
        std::vector<Slot> slots;
        std::string plain;  // the bytes of its fixed tags as the plain format has them
        std::vector<Step> steps;
    };

    // The most tags a shape holds.
    static constexpr std::size_t most_slots = 64;

    Shapes() : shapes_(1), next_(1, {0, 0}) {}
    Shapes(const Shapes&) = delete;
    Shapes& operator=(const Shapes&) = delete;

    // --- encoding one entity
    // The shapes that followed the shape stored last are tried first,
    // matched against the tags without a key: an import or a file stores
    // the same few shapes in turn. Only an entity none of them fits has its
    // key built and looked up.

    // The number of the shape of tags (a TagList or TagViews), made now
    // when it is new and may_add; 0 when the entity is to be kept without
    // a shape. Its open values are then open_values().
    template <typename Tags>
    std::uint32_t encode(const Tags& tags, bool may_add) {
        for (const std::uint32_t guess : next_[previous_]) {
            if (guess != 0 && match_tags(shapes_[guess].slots, tags)) return noted(guess);
        }
        start_key();
        for (const auto& tag : tags) this->tag(tag);
        return noted(finish(may_add));
    }
    // The same of size bytes of tags in the plain format.
    std::uint32_t encode_plain(const unsigned char* data, std::size_t size, bool may_add) {
        for (const std::uint32_t guess : next_[previous_]) {
            if (guess != 0 && match_plain(shapes_[guess], data, size)) return noted(guess);
        }
        return encode_keyed(data, size, may_add);
    }
    // The same, for tags encoded already on other shapes (a reader's
    // worker, on shapes of its own), as known says. The result is the one
    // encode_plain gives; when it is known.shape, the open values are
    // known.open rather than open_values(). A guess that is known is not
    // matched again, and a key known to be the tags' own not built again.
    std::uint32_t encode_plain(const unsigned char* data, std::size_t size, bool may_add, const Known& known) {
        for (const std::uint32_t guess : next_[previous_]) {
            if (guess == 0) continue;
            if (guess == known.shape) return noted(guess);
            if (match_plain(shapes_[guess], data, size)) return noted(guess);
        }
        if (known.shape != 0 && known.keyed) return noted(known.shape);
        return encode_keyed(data, size, may_add);
    }
    // Whether shape id, which the entity encoded last was given, is of
    // that entity's own key: none of its open values is one the key would
    // have fixed. A guess may give an entity a shape whose slot is open
    // where its own key fixes the value (a scale of 1 where the shape's
    // first entity had 2).
    bool own_key(std::uint32_t id) const {
        const auto* at = reinterpret_cast<const unsigned char*>(open_.view().data());
        for (const Slot& slot : shapes_[id].slots) {
            if (slot.open == 0) continue;
            TagView tag = slot.tag;
            at = read_open(slot, at, tag);
            const int code = slot.tag.code;
            switch (slot.kind) {
                case Kind::text:
                    if (names_a_thing(code) && tag.text.size() <= longest_fixed_text) return false;
                    break;
                case Kind::real:
                    if (in_entity(code) && unit(tag.real[0]) >= 0) return false;
                    break;
                case Kind::point: {
                    if (in_entity(code) && unit(tag.real[0]) >= 0 && unit(tag.real[1]) >= 0 && unit(tag.real[2]) >= 0)
                        return false;
                    if (slot.open == open_whole + 1 && tag.dims < 3) {
                        bool rest_zero = true;
                        for (int axis = tag.dims; axis < 3; ++axis) rest_zero = rest_zero && unit(tag.real[axis]) == 0;
                        if (rest_zero) return false;
                    }
                    break;
                }
                case Kind::int16:
                    if (in_entity(code)) return false;
                    break;
                case Kind::int32:
                case Kind::int64:
                case Kind::marker:
                case Kind::name: break;
            }
        }
        return true;
    }
    // The open values of the entity encoded last, as they are stored.
    std::string_view open_values() const { return open_.view(); }

    // The key of shape id (not 0), which find() looks up among other
    // shapes; it stays where it is for the life of these shapes.
    std::string_view key(std::uint32_t id) const { return keys_[id - 1]; }
    // The number of the shape of key, 0 when there is none.
    std::uint32_t find(std::string_view key) const {
        const auto found = index_.find(key);
        return found == index_.end() ? 0 : found->second;
    }

    // --- entities a builder writes in a shape it learnt
    // The kind of each slot of shape in order: 0 fixed, open_whole + 1 or
    // open_written + 1 when open; empty for shape 0 or a number not made.
    std::vector<std::uint8_t> slot_kinds(std::uint32_t shape) const {
        std::vector<std::uint8_t> kinds;
        if (shape == 0 || shape >= shapes_.size()) return kinds;
        for (const Slot& slot : shapes_[shape].slots) kinds.push_back(slot.open);
        return kinds;
    }
    // The entity stored last was of shape: the next encode guesses from it
    // as it would after encoding one of that shape.
    void note(std::uint32_t shape) { noted(shape); }
    // The number of the shape of the entity stored at data, 0 when it is
    // kept without one.
    static std::uint32_t shape_of(const unsigned char* data) {
        const unsigned char* at = data;
        return static_cast<std::uint32_t>(get_varint(at) >> 1);
    }

    // The number of the shape of an entity of shape with tags (a few, its
    // extended data) after its own, made now when it is new and may_add;
    // 0 when that entity is to be kept without a shape. The open values
    // of tags alone are then open_values(): the entity's bytes are its
    // head, its open values as they were and these. An import gives each
    // marker the same few tags, so the answer for the last ones asked
    // about is kept.
    template <typename Tags>
    std::uint32_t extend(std::uint32_t shape, const Tags& tags, bool may_add) {
        if (extended_.to != 0 && extended_.from == shape) {
            const std::vector<Slot>& slots = shapes_[extended_.to].slots;
            const Slot* const own_end = slots.data() + shapes_[shape].slots.size();
            if (match_tags(own_end, slots.data() + slots.size(), tags)) return noted(extended_.to);
        }
        start_key();
        for (const auto& tag : tags) this->tag(tag);
        if (shapes_[shape].slots.size() + slots_ > most_slots) return 0;
        whole_.assign(keys_[shape - 1]);
        whole_.append(key_.view());
        const std::uint32_t found = find_or_add(whole_, may_add);
        if (found != 0) extended_ = {shape, found};
        return noted(found);
    }

private:
    // The shape of the tags from their key, built and looked up.
    std::uint32_t encode_keyed(const unsigned char* data, std::size_t size, bool may_add) {
        start_key();
        Cursor cursor(data, size);
        while (cursor.next()) this->tag(cursor.view());
        return noted(finish(may_add));
    }

    void start_key() {
        key_.clear();
        open_.clear();
        slots_ = 0;
    }
    std::uint32_t noted(std::uint32_t id) {
        std::array<std::uint32_t, 2>& guesses = next_[previous_];
        if (guesses[0] != id) {
            guesses[1] = guesses[0];
            guesses[0] = id;
        }
        previous_ = id;
        return id;
    }

    // Whether tags are of shape, their open values in open_ when they are.
    template <typename Tags>
    bool match_tags(const std::vector<Slot>& shape, const Tags& tags) {
        return match_tags(shape.data(), shape.data() + shape.size(), tags);
    }
    // The same of the slots from slot up to end.
    template <typename Tags>
    bool match_tags(const Slot* slot, const Slot* const end, const Tags& tags) {
        // No open value takes more than a point, or a text with its length.
        std::size_t most = 0;
        for (const auto& tag : tags) most += 24 + tag.text.size();
        open_.clear();
        unsigned char* const start = open_.room(most);
        unsigned char* out = start;
        for (const auto& tag : tags) {
            if (tag.code == group::entity_name || tag.code == group::first_block_entity) continue;
            if (slot == end || slot->tag.code != tag.code) return false;
            switch (slot->kind) {
                case Kind::text: {
                    const std::string_view text(tag.text);
                    if (slot->open == 0) {
                        if (text != slot->tag.text) return false;
                        break;
                    }
                    out = put_varint(out, text.size());
                    if (!text.empty()) std::memcpy(out, text.data(), text.size());
                    out += text.size();
                    break;
                }
                case Kind::real:
                    if (slot->open == 0) {
                        if (!same_bits(tag.real[0], slot->tag.real[0])) return false;
                        break;
                    }
                    out = put<double>(out, tag.real[0]);
                    break;
                case Kind::point: {
                    const int dims = tag.dims >= 3 ? 3 : tag.dims == 2 ? 2 : 1;
                    if (dims != slot->tag.dims) return false;
                    if (slot->open == 0) {
                        if (!same_bits(tag.real[0], slot->tag.real[0]) || !same_bits(tag.real[1], slot->tag.real[1]) ||
                            !same_bits(tag.real[2], slot->tag.real[2]))
                            return false;
                        break;
                    }
                    int stored = 3;
                    if (slot->open == open_written + 1) {
                        for (int axis = dims; axis < 3; ++axis) {
                            if (unit(tag.real[axis]) != 0) return false;
                        }
                        stored = dims;
                    }
                    for (int axis = 0; axis < stored; ++axis) out = put<double>(out, tag.real[axis]);
                    break;
                }
                case Kind::int16:
                    if (slot->open == 0) {
                        if (static_cast<std::int16_t>(tag.integer) != slot->tag.integer) return false;
                        break;
                    }
                    out = put<std::int16_t>(out, static_cast<std::int16_t>(tag.integer));
                    break;
                case Kind::int32: out = put<std::int32_t>(out, static_cast<std::int32_t>(tag.integer)); break;
                case Kind::int64: out = put<std::int64_t>(out, static_cast<std::int64_t>(tag.integer)); break;
                case Kind::marker: break;
                case Kind::name: return false;
            }
            ++slot;
        }
        if (slot != end) return false;
        open_.take_back(most - static_cast<std::size_t>(out - start));
        return true;
    }

    // The same of size bytes of tags in the plain format, compared and
    // copied as they lie.
    bool match_plain(const Shape& shape, const unsigned char* data, std::size_t size) {
        // No open value takes more bytes than it does in the plain format.
        open_.clear();
        unsigned char* const start = open_.room(size);
        unsigned char* out = start;
        const unsigned char* at = data;
        const unsigned char* const end = data + size;
        const char* const plain = shape.plain.data();
        for (const Step& step : shape.steps) {
            if (static_cast<std::size_t>(end - at) < step.fixed_size ||
                !same_bytes(at, reinterpret_cast<const unsigned char*>(plain) + step.fixed_at, step.fixed_size))
                return false;
            at += step.fixed_size;
            if (step.open < 0) continue;
            const Slot& slot = shape.slots[static_cast<std::size_t>(step.open)];
            const auto left = static_cast<std::size_t>(end - at);
            // Each value copied at a size known here, which the compiler
            // turns into a move or two rather than a call.
            auto take = [&](auto size) {
                if (left < size) return false;
                std::memcpy(out, at, size);
                out += size;
                at += size;
                return true;
            };
            switch (slot.kind) {
                case Kind::text: {
                    if (left < 4) return false;
                    const auto length = get<std::uint32_t>(at);
                    if (left - 4 < length) return false;
                    out = put_varint(out, length);
                    if (length > 0) std::memcpy(out, at, length);
                    out += length;
                    at += length;
                    continue;
                }
                case Kind::real:
                    if (!take(std::integral_constant<std::size_t, 8>())) return false;
                    continue;
                case Kind::point:
                    if (left < 24) return false;
                    if (slot.open == open_written + 1) {
                        const std::size_t written = 8 * std::size_t{slot.tag.dims};
                        static constexpr unsigned char zeros[16] = {};
                        if (std::memcmp(at + written, zeros, 24 - written) != 0) return false;
                        if (written == 16) {
                            std::memcpy(out, at, 16);
                        } else {
                            std::memcpy(out, at, 8);
                        }
                        out += written;
                        at += 24;
                        continue;
                    }
                    if (!take(std::integral_constant<std::size_t, 24>())) return false;
                    continue;
                case Kind::int16:
                    if (!take(std::integral_constant<std::size_t, 2>())) return false;
                    continue;
                case Kind::int32:
                    if (!take(std::integral_constant<std::size_t, 4>())) return false;
                    continue;
                case Kind::int64:
                    if (!take(std::integral_constant<std::size_t, 8>())) return false;
                    continue;
                case Kind::marker:
                case Kind::name: return false;
            }
        }
        if (at != end) return false;
        open_.take_back(size - static_cast<std::size_t>(out - start));
        return true;
    }
    static bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    // Whether the size bytes at a and at b are the same: a word at a time,
    // the last word overlapping the one before, as the fixed bytes of a
    // step are a few dozen.
    static bool same_bytes(const unsigned char* a, const unsigned char* b, std::size_t size) {
        if (size < 8) return size < 4 ? same_short(a, b, size) : same_words<std::uint32_t>(a, b, size);
        return same_words<std::uint64_t>(a, b, size);
    }
    template <typename Word>
    static bool same_words(const unsigned char* a, const unsigned char* b, std::size_t size) {
        const std::size_t last = size - sizeof(Word);
        for (std::size_t at = 0; at < last; at += sizeof(Word)) {
            if (get_at<Word>(a + at) != get_at<Word>(b + at)) return false;
        }
        return get_at<Word>(a + last) == get_at<Word>(b + last);
    }
    static bool same_short(const unsigned char* a, const unsigned char* b, std::size_t size) {
        if (size < 2) return size == 0 || *a == *b;
        return get_at<std::uint16_t>(a) == get_at<std::uint16_t>(b) &&
               get_at<std::uint16_t>(a + size - 2) == get_at<std::uint16_t>(b + size - 2);
    }
    template <typename T>
    static T get_at(const unsigned char* at) {
        return get<T>(at);
    }

    // Any tag (a Tag or a TagView), into the key and the open values.
    template <typename AnyTag>
    void tag(const AnyTag& tag) {
        switch (kind_of(tag.code)) {
            case Kind::text: text(tag.code, tag.text); break;
            case Kind::real: real(tag.code, tag.real[0]); break;
            case Kind::point: point(tag.code, tag.real, tag.dims); break;
            case Kind::int16:
            case Kind::int32:
            case Kind::int64: integer(tag.code, kind_of(tag.code), tag.integer); break;
            case Kind::marker: marker(); break;
            case Kind::name: break;
        }
    }
    void text(int code, std::string_view value) {
        ++slots_;
        if (names_a_thing(code) && value.size() <= longest_fixed_text) {
            head(code, fixed);
            key_.add(static_cast<std::uint8_t>(value.size()));
            key_.append(value.data(), value.size());
        } else {
            head(code, open_whole);
            open_.add_varint(value.size());
            open_.append(value.data(), value.size());
        }
    }
    void real(int code, double value) {
        ++slots_;
        const int fixed_as = in_entity(code) ? unit(value) : -1;
        if (fixed_as >= 0) {
            head(code, static_cast<std::uint8_t>(fixed_zero + fixed_as));
        } else {
            head(code, open_whole);
            add_open(value);
        }
    }
    // dims: the coordinates its file wrote, 1 to 3.
    void point(int code, const double* xyz, int dims) {
        ++slots_;
        const int flat = dims >= 3 ? 0 : dims == 2 ? flat_z : flat_yz;
        if (in_entity(code)) {
            int ones = 0;
            bool units = true;
            for (int axis = 0; axis < 3 && units; ++axis) {
                const int as = unit(xyz[axis]);
                units = as >= 0;
                if (as == 1) ones |= 1 << axis;
            }
            if (units) {
                head(code | flat, static_cast<std::uint8_t>(fixed_point + ones));
                return;
            }
        }
        bool rest_zero = dims < 3;
        for (int axis = dims; axis < 3 && rest_zero; ++axis) rest_zero = unit(xyz[axis]) == 0;
        const int stored = rest_zero ? dims : 3;
        head(code | flat, rest_zero ? open_written : open_whole);
        for (int axis = 0; axis < stored; ++axis) add_open(xyz[axis]);
    }
    // kind is that of code: int16, int32 or int64.
    void integer(int code, Kind kind, std::int64_t value) {
        ++slots_;
        if (kind == Kind::int16 && in_entity(code)) {
            head(code, fixed);
            key_.add(static_cast<std::int16_t>(value));
        } else {
            head(code, open_whole);
            switch (kind) {
                case Kind::int16: add_open(static_cast<std::int16_t>(value)); break;
                case Kind::int32: add_open(static_cast<std::int32_t>(value)); break;
                default: add_open(value); break;
            }
        }
    }
    void marker() {
        ++slots_;
        head(group::xdata, fixed);
    }
    // The number of the shape of the key built, made now when it is new
    // and may_add; 0 when the entity is to be kept without a shape.
    std::uint32_t finish(bool may_add) {
        if (slots_ > most_slots) return 0;
        return find_or_add(key_.view(), may_add);
    }
    // The number of the shape key describes, made now when it is new and
    // may_add; 0 when it is not and may not be made.
    std::uint32_t find_or_add(std::string_view key_bytes, bool may_add) {
        const auto found = index_.find(key_bytes);
        if (found != index_.end()) return found->second;
        if (!may_add) return 0;
        // Should memory run out on the way, what was made is unused, and
        // the shapes as they were.
        const auto id = static_cast<std::uint32_t>(shapes_.size());
        shapes_.reserve(shapes_.size() + 1);
        next_.reserve(shapes_.size() + 1);
        // keys_[id - 1] is the key of shape id, kept so on every path.
        const std::string& key = keys_.emplace_back(key_bytes);
        try {
            shapes_.push_back(decode_key(key));
        } catch (...) {
            keys_.pop_back();
            throw;
        }
        next_.push_back({0, 0});
        try {
            index_.emplace(key, id);
        } catch (...) {
            shapes_.pop_back();
            next_.pop_back();
            keys_.pop_back();
            throw;
        }
        return id;
    }

public:
    // Whether a drawing of entities entities may make one more shape: a
    // few thousand, and more as the drawing grows, but never one for
    // every entity.
    bool may_add(std::size_t entities) const { return shapes_.size() < 4096 + entities / 16; }
    std::size_t count() const { return shapes_.size() - 1; }

    // --- decoding an entity stored at data
    // Calls each(const TagView&) with its tags in order while it returns
    // true; the end of the entity's bytes when it went through them all,
    // nullptr when each stopped it.
    template <typename Each>
    const unsigned char* visit(const unsigned char* data, Each&& each) const {
        const unsigned char* at = data;
        const std::uint64_t id = get_varint(at) >> 1;
        if (id == 0) {
            const auto size = static_cast<std::size_t>(get_varint(at));
            Cursor cursor(at, size);
            while (cursor.next()) {
                const TagView tag = cursor.view();
                if (!each(tag)) return nullptr;
            }
            return at + size;
        }
        for (const Slot& slot : shapes_[id].slots) {
            if (slot.open == 0) {
                if (!each(slot.tag)) return nullptr;
                continue;
            }
            TagView tag = slot.tag;
            at = read_open(slot, at, tag);
            if (!each(static_cast<const TagView&>(tag))) return nullptr;
        }
        return at;
    }
    // --- reading an entity's values against its shape, for a reader that
    // formats each shape's fixed tags once (the DXF save)

    // The number of the shape of the entity stored at data, 0 for one kept
    // without a shape; values is set to where its open values start.
    static std::uint32_t shape_of(const unsigned char* data, const unsigned char*& values) {
        values = data;
        return static_cast<std::uint32_t>(get_varint(values) >> 1);
    }
    // The slots of shape id, 1 to count(), in order.
    const std::vector<Slot>& slots_of(std::uint32_t id) const { return shapes_[id].slots; }
    // The value of open slot from at into tag, which holds slot.tag; the
    // end of what it read.
    static const unsigned char* open_value(const Slot& slot, const unsigned char* at, TagView& tag) {
        return read_open(slot, at, tag);
    }

    // What the shape of the entity stored at data says of its first tag of
    // code before any extended data: that it has none, that it is fixed
    // (with its value in text, for a code of a text), or that its value is
    // open or the entity has no shape, so that it is to be read by visit().
    // A read of the type or the block name, which shapes fix, walks the
    // shape's slots alone.
    enum class First { none, fixed, open };
    First first_fixed_text(const unsigned char* data, int code, std::string_view& text) const {
        const unsigned char* at = data;
        const std::uint64_t id = get_varint(at) >> 1;
        if (id == 0) return First::open;
        for (const Slot& slot : shapes_[id].slots) {
            if (slot.tag.code == group::xdata) return First::none;
            if (slot.tag.code != code) continue;
            if (slot.open != 0) return First::open;
            text = slot.tag.text;
            return First::fixed;
        }
        return First::none;
    }
    // The number of tags of the entity stored at data.
    std::size_t tag_count(const unsigned char* data) const {
        const unsigned char* at = data;
        const std::uint64_t id = get_varint(at) >> 1;
        if (id != 0) return shapes_[id].slots.size();
        const auto size = static_cast<std::size_t>(get_varint(at));
        Cursor cursor(at, size);
        std::size_t count = 0;
        while (cursor.next()) ++count;
        return count;
    }
    // The end of the bytes of the entity stored at data.
    const unsigned char* end_of(const unsigned char* data) const {
        const unsigned char* at = data;
        const std::uint64_t id = get_varint(at) >> 1;
        if (id == 0) {
            const auto size = static_cast<std::size_t>(get_varint(at));
            return at + size;
        }
        TagView scratch;
        for (const Slot& slot : shapes_[id].slots) {
            if (slot.open != 0) at = read_open(slot, at, scratch);
        }
        return at;
    }

    // Whether the entity stored at data has a handle.
    static bool has_handle(const unsigned char* data) { return (*data & 1u) != 0; }
    // The bytes of the head of an entity of shape.
    static std::size_t head_size(std::uint32_t shape) {
        std::size_t size = 1;
        for (std::uint64_t rest = std::uint64_t{shape} << 1; rest >= 0x80; rest >>= 7) ++size;
        return size;
    }
    // Writes the head of an entity of shape at at; its open values follow it.
    static unsigned char* put_head(unsigned char* at, std::uint32_t shape, bool has_handle) {
        return put_varint(at, std::uint64_t{shape} << 1 | (has_handle ? 1u : 0u));
    }

    // Bytes an entity takes stored without a shape, its plain tags size bytes.
    static std::size_t plain_size(std::size_t size) {
        unsigned char scratch[longest_varint];
        return 1 + static_cast<std::size_t>(put_varint(scratch, size) - scratch) + size;
    }
    // Writes the head of an entity stored without a shape at at; the plain
    // tags, size bytes, follow it.
    static unsigned char* put_plain_head(unsigned char* at, std::size_t size, bool has_handle) {
        return put_varint(put_head(at, 0, has_handle), size);
    }

private:
    // How a tag's value is written in a key, after its code.
    static constexpr std::uint8_t open_whole = 0;
    static constexpr std::uint8_t open_written = 1;  // a point: its dims coordinates
    static constexpr std::uint8_t fixed = 2;         // the value follows in the key
    static constexpr std::uint8_t fixed_zero = 3;    // a real of +0, fixed_zero + 1 of +1
    static constexpr std::uint8_t fixed_point = 8;   // + a bit for each coordinate of +1, the rest +0
    static constexpr std::size_t longest_fixed_text = 255;

    // Whether code is the entity's own rather than its extended data's,
    // whose codes start with those of its texts.
    static bool in_entity(int code) { return code < group::xdata_text; }
    static bool names_a_thing(int code) {
        switch (code) {
            case group::entity_type:
            case group::name:
            case group::linetype_name:
            case group::text_style:
            case group::layer:
            case group::subclass:
            case group::control_string:
            case group::xdata_app: return true;
            default: return false;
        }
    }
    // 0 for +0, 1 for +1, -1 for any other value (-0 among them).
    static int unit(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (bits == 0) return 0;
        if (bits == 0x3FF0000000000000u) return 1;
        return -1;
    }
    void head(int code, std::uint8_t how) {
        unsigned char* const at = key_.room(3);
        put<std::uint8_t>(put<std::int16_t>(at, static_cast<std::int16_t>(code)), how);
    }
    template <typename T>
    void add_open(T value) {
        open_.add(value);
    }

    // The value of an open slot from at, into tag; the end of what it read.
    static const unsigned char* read_open(const Slot& slot, const unsigned char* at, TagView& tag) {
        switch (slot.kind) {
            case Kind::text: {
                const auto length = static_cast<std::size_t>(get_varint(at));
                tag.text = std::string_view(reinterpret_cast<const char*>(at), length);
                return at + length;
            }
            case Kind::real: tag.real[0] = get<double>(at); return at;
            case Kind::point: {
                const int stored = slot.open == open_written + 1 ? slot.tag.dims : 3;
                for (int axis = 0; axis < stored; ++axis) tag.real[axis] = get<double>(at);
                return at;
            }
            case Kind::int16: tag.integer = get<std::int16_t>(at); return at;
            case Kind::int32: tag.integer = get<std::int32_t>(at); return at;
            case Kind::int64: tag.integer = get<std::int64_t>(at); return at;
            case Kind::marker:
            case Kind::name: return at;
        }
        return at;
    }

    // The shape a key describes; its texts view the key.
    static Shape decode_key(const std::string& key) {
        Shape shape;
        Step step;
        const auto* at = reinterpret_cast<const unsigned char*>(key.data());
        const auto* const end = at + key.size();
        while (at < end) {
            Slot slot;
            slot.stored_code = get<std::int16_t>(at);
            int code = slot.stored_code;
            const auto how = get<std::uint8_t>(at);
            if (code >= flat_z) {
                slot.tag.dims = static_cast<std::uint8_t>((code & flat_yz) != 0 ? 1 : 2);
                code &= code_bits;
            }
            slot.tag.code = code;
            slot.kind = kind_of(code);
            if (how == open_whole || how == open_written) {
                slot.open = static_cast<std::uint8_t>(how + 1);
            } else if (how >= fixed_point) {
                for (int axis = 0; axis < 3; ++axis) slot.tag.real[axis] = ((how - fixed_point) >> axis) & 1;
            } else if (how >= fixed_zero) {
                slot.tag.real[0] = how - fixed_zero;
            } else if (slot.kind == Kind::text) {
                const auto length = get<std::uint8_t>(at);
                slot.tag.text = std::string_view(reinterpret_cast<const char*>(at), length);
                at += length;
            } else if (slot.kind == Kind::int16) {
                slot.tag.integer = get<std::int16_t>(at);
            }
            shape.slots.push_back(slot);
            // The plain format's bytes of the tag, or of its code when it
            // is open, which ends the step.
            unsigned char bytes[2 + 4 + longest_fixed_text];
            unsigned char* end = put<std::int16_t>(bytes, slot.stored_code);
            if (slot.open == 0) {
                switch (slot.kind) {
                    case Kind::text:
                        end = put<std::uint32_t>(end, static_cast<std::uint32_t>(slot.tag.text.size()));
                        if (!slot.tag.text.empty()) std::memcpy(end, slot.tag.text.data(), slot.tag.text.size());
                        end += slot.tag.text.size();
                        break;
                    case Kind::real: end = put<double>(end, slot.tag.real[0]); break;
                    case Kind::point:
                        for (const double c : slot.tag.real) end = put<double>(end, c);
                        break;
                    case Kind::int16: end = put<std::int16_t>(end, static_cast<std::int16_t>(slot.tag.integer)); break;
                    case Kind::int32:
                    case Kind::int64:
                    case Kind::marker:
                    case Kind::name: break;
                }
            }
            shape.plain.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
            if (slot.open != 0) {
                step.fixed_size = static_cast<std::uint32_t>(shape.plain.size()) - step.fixed_at;
                step.open = static_cast<std::int32_t>(shape.slots.size() - 1);
                shape.steps.push_back(step);
                step = Step{static_cast<std::uint32_t>(shape.plain.size()), 0, -1};
            }
        }
        step.fixed_size = static_cast<std::uint32_t>(shape.plain.size()) - step.fixed_at;
        if (step.fixed_size > 0 || shape.steps.empty()) shape.steps.push_back(step);
        return shape;
    }

    Bytes key_;   // the shape of the entity being encoded
    Bytes open_;  // its open values
    std::size_t slots_ = 0;
    std::vector<Shape> shapes_;                                  // by number; shape 0 stands for none
    std::vector<std::array<std::uint32_t, 2>> next_;             // by number: the shapes stored after it last
    std::uint32_t previous_ = 0;                                 // the shape stored last
    std::deque<std::string> keys_;                               // of the shapes by number less 1, which view them
    std::unordered_map<std::string_view, std::uint32_t> index_;  // key -> number
    std::string whole_;  // the key of an entity with tags after its own, being looked up
    // The shape to that an entity of shape from had with the tags extend
    // was given last, when to is not 0.
    struct Extended {
        std::uint32_t from = 0, to = 0;
    };
    Extended extended_;
};

}  // namespace hostsim::packed

namespace hostsim {

template <typename Each>
void Drawing::visit_tags(EntityId id, Each&& each) const {
    shapes_->visit(entities_[id].data, each);
}

}  // namespace hostsim
