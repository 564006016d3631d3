// The packed entity format: how the drawing stores an entity's tags, and
// how the DXF reader builds them straight from the file. One place encodes
// it and one decodes it.
//
// For each tag its code as an int16_t, then its value by kind_of(code): a
// text as a uint32_t length and its bytes, a real as a double, a point as
// three, an int16, int32 or int64 as one of that size, a marker as nothing.
// Native byte order, no padding; entity names (-1, -2) are never stored.
// A point its file wrote without z (or without y and z) has flat_z (flat_yz)
// added to its code; its missing coordinates are stored as 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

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

    int code = 0;
    Kind kind = Kind::text;
    int dims = 3;  // of a point: the coordinates its file wrote
    const unsigned char* value = nullptr;

private:
    const unsigned char* at_;
    const unsigned char* end_;
};

}  // namespace hostsim::packed
