// The viewer page's binary data: the columns of model space's inserts
// (kinds, layouts, places) and, apart, their heights and attribute texts,
// laid out as html_data.h says and written as base64 in chunks, so that
// the page's script takes them as typed arrays, and a big drawing is never
// held as one text.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "hostsim/pictures/html_data.h"

namespace hostsim::page {

namespace {

constexpr std::size_t alignment = 8;

std::size_t aligned(std::size_t offset) { return (offset + alignment - 1) / alignment * alignment; }

std::size_t width_of(int type) {
    static const std::size_t widths[] = {1, 2, 4, 8};
    return widths[type];
}

// Bytes encoded as base64 as they come, three at a time; a chunk goes to
// the sink once some 1 MiB are ready.
class Base64 {
public:
    explicit Base64(const std::function<void(std::string_view)>& sink) : sink_(sink) { out_.reserve(chunk + 8); }

    void byte(unsigned char b) {
        held_[held_count_++] = b;
        ++written_;
        if (held_count_ < 3) return;
        encode(3);
        held_count_ = 0;
        if (out_.size() >= chunk) {
            sink_(out_);
            out_.clear();
        }
    }
    // value in width bytes, least significant first.
    void little_endian(std::uint64_t value, std::size_t width) {
        for (std::size_t k = 0; k < width; ++k) byte(static_cast<unsigned char>(value >> (8 * k)));
    }
    void pad_to(std::size_t offset) {
        while (written_ < offset) byte(0);
    }
    std::size_t written() const { return written_; }
    // The last bytes, padded with '='.
    void finish() {
        if (held_count_ > 0) {
            for (int k = held_count_; k < 3; ++k) held_[k] = 0;
            encode(held_count_);
            out_.append(static_cast<std::size_t>(3 - held_count_), '=');
            held_count_ = 0;
        }
        sink_(out_);
        out_.clear();
    }

private:
    static constexpr std::size_t chunk = std::size_t{1} << 20;

    // The held bytes as four characters, of which count + 1 are kept.
    void encode(int count) {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::uint32_t v = (std::uint32_t{held_[0]} << 16) | (std::uint32_t{held_[1]} << 8) | held_[2];
        const char quad[4] = {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63],
                              alphabet[v & 63]};
        out_.append(quad, static_cast<std::size_t>(count + 1));
    }

    const std::function<void(std::string_view)>& sink_;
    std::string out_;
    unsigned char held_[3] = {0, 0, 0};
    int held_count_ = 0;
    std::size_t written_ = 0;
};

const char* type_name(int type) {
    static const char* const names[] = {"u8", "u16", "i32", "f64", "dv"};
    return names[type];
}

// A coordinate in whole units of the last decimal.
std::int32_t units_of(double v, double origin, long long scale) {
    return static_cast<std::int32_t>(std::round((v - origin) * static_cast<double>(scale)));
}

// The difference of two units, zigzagged: 0, -1, 1, -2, ... as 0, 1, 2, 3, ...
std::uint64_t zigzag(std::int32_t value, std::int32_t before) {
    const std::int64_t d = std::int64_t{value} - before;
    return (static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63);
}

// Bytes of v as a varint: seven bits a byte, least significant first.
std::size_t varint_size(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

}  // namespace

// Calls each(x, y, same) for every insert of parts in order, same when it
// stands where the insert before it does.
template <typename Each>
void each_place(const std::vector<const Part*>& parts, const Each& each) {
    bool any = false;
    double x = 0, y = 0;
    for (const Part* part : parts) {
        for (std::size_t k = 0; k < part->xs().size(); ++k) {
            const double px = part->xs()[k], py = part->ys()[k];
            each(px, py, any && px == x && py == y);
            x = px;
            y = py;
            any = true;
        }
    }
}

Columns::Type Columns::coordinate_type(const std::vector<double>& (Part::*values)() const, double origin) const {
    const double scale = static_cast<double>(numbers_.scale);
    const double most = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    for (const Part* part : parts_) {
        for (const double value : (part->*values)()) {
            const double units = std::round((value - origin) * scale);
            if (!(std::fabs(units) <= most)) return Type::f64;
        }
    }
    return Type::i32;
}

std::size_t Columns::place(Column& column, Type type, std::size_t offset, std::size_t count) const {
    column.type = type;
    column.offset = aligned(offset);
    return column.offset + count * width_of(static_cast<int>(type));
}

std::size_t Columns::place_coordinates(Column& column, bool xs, std::size_t offset) const {
    const double origin = xs ? numbers_.origin_x : numbers_.origin_y;
    const Type type = coordinate_type(xs ? &Part::xs : &Part::ys, origin);
    if (type != Type::i32) return place(column, type, offset, places_);
    // As differences where those are the smaller.
    std::size_t bytes = 0;
    std::int32_t before = 0;
    each_place(parts_, [&](double x, double y, bool same) {
        if (same) return;
        const std::int32_t units = units_of(xs ? x : y, origin, numbers_.scale);
        bytes += varint_size(zigzag(units, before));
        before = units;
    });
    if (bytes >= 4 * places_) return place(column, Type::i32, offset, places_);
    column.type = Type::dv;
    column.offset = aligned(offset);
    return column.offset + bytes;
}

Columns::Columns(const std::vector<const Part*>& parts, const Numbers& numbers) : parts_(parts), numbers_(numbers) {
    for (const Part* part : parts_) {
        inserts_ += part->kinds().size();
        texts_ += part->text_count();
        text_bytes_ += part->texts().size();
    }
    // Each insert's class: its kind and layout, each part's counted after
    // those of the parts before it as the script joins their tables, and
    // whether it stands where the insert before it does.
    insert_classes_.reserve(inserts_);
    std::unordered_map<Class, std::uint32_t, ClassHash> index;
    std::size_t kinds_before = 0, layouts_before = 0, k = 0;
    const Part* part = parts_.empty() ? nullptr : parts_.front();
    std::size_t part_index = 0;
    each_place(parts_, [&](double, double, bool same) {
        while (k == part->kinds().size()) {
            kinds_before += part->kind_count();
            layouts_before += part->layout_count();
            part = parts_[++part_index];
            k = 0;
        }
        const int layout = part->layouts()[k];
        const Class c{static_cast<std::uint32_t>(kinds_before + static_cast<std::size_t>(part->kinds()[k])),
                      static_cast<std::uint32_t>(layout > 0 ? layouts_before + static_cast<std::size_t>(layout) : 0),
                      same};
        ++k;
        places_ += same ? 0 : 1;
        points_ += layout > 0 ? 1 : 0;
        // Looked up before it is added: emplace would make a node for
        // every insert only to drop it again.
        auto found = index.find(c);
        if (found == index.end()) {
            found = index.emplace(c, static_cast<std::uint32_t>(classes_.size())).first;
            classes_.push_back(c);
        }
        insert_classes_.push_back(found->second);
    });
    const std::size_t largest = classes_.empty() ? 0 : classes_.size() - 1;
    const Type class_type = largest <= 0xff ? Type::u8 : largest <= 0xffff ? Type::u16 : Type::i32;
    std::size_t offset = place(ic_, class_type, 0, inserts_);
    offset = place_coordinates(ix_, true, offset);
    place_coordinates(iy_, false, offset);
    // The details, which the first frame does not need, in a block of
    // their own.
    offset = place(iz_, coordinate_type(&Part::zs, 0), 0, points_);
    text_.offset = aligned(offset);
}

void Columns::describe(std::string& out) const {
    out += "{\"inserts\":";
    append_int(out, static_cast<long long>(inserts_));
    out += ",\"places\":";
    append_int(out, static_cast<long long>(places_));
    out += ",\"points\":";
    append_int(out, static_cast<long long>(points_));
    out += ",\"texts\":";
    append_int(out, static_cast<long long>(texts_));
    out += ",\"classes\":[";
    for (std::size_t c = 0; c < classes_.size(); ++c) {
        out += c > 0 ? ",[" : "[";
        append_int(out, classes_[c].kind);
        out += ',';
        append_int(out, classes_[c].layout);
        out += classes_[c].same ? ",1]" : ",0]";
    }
    out += ']';
    const std::pair<const char*, const Column*> columns[] = {
        {"ic", &ic_}, {"ix", &ix_}, {"iy", &iy_}, {"iz", &iz_}};
    for (const auto& [name, column] : columns) {
        out += ",\"";
        out += name;
        out += "\":[\"";
        out += type_name(static_cast<int>(column->type));
        out += "\",";
        append_int(out, static_cast<long long>(column->offset));
        out += ']';
    }
    out += ",\"text\":[";
    append_int(out, static_cast<long long>(text_.offset));
    out += ',';
    append_int(out, static_cast<long long>(text_bytes_));
    out += "]}";
}

namespace {

// A coordinate less its origin into data: in units of the last decimal
// (i32), or as it is (f64).
void put_coordinate(Base64& data, bool whole, long long scale, double v, double origin) {
    if (whole) {
        const double less = v - origin;
        std::uint64_t bits = 0;
        static_assert(sizeof bits == sizeof less, "a double is 64 bits");
        std::memcpy(&bits, &less, sizeof bits);
        data.little_endian(bits, 8);
        return;
    }
    data.little_endian(static_cast<std::uint32_t>(units_of(v, origin, scale)), 4);
}

// The coordinates of a column of differences: each place's units less the
// last place's, zigzagged, as a varint.
class Differences {
public:
    Differences(Base64& data, long long scale, double origin) : data_(data), scale_(scale), origin_(origin) {}
    void put(double v) {
        const std::int32_t units = units_of(v, origin_, scale_);
        std::uint64_t z = zigzag(units, before_);
        before_ = units;
        while (z >= 0x80) {
            data_.byte(static_cast<unsigned char>(z | 0x80));
            z >>= 7;
        }
        data_.byte(static_cast<unsigned char>(z));
    }

private:
    Base64& data_;
    long long scale_;
    double origin_;
    std::int32_t before_ = 0;
};

}  // namespace

void Columns::write_places(const std::function<void(std::string_view)>& sink) const {
    Base64 data(sink);
    Differences dx(data, numbers_.scale, numbers_.origin_x), dy(data, numbers_.scale, numbers_.origin_y);
    auto coordinate = [&](const Column& column, double v, double origin) {
        if (column.type == Type::dv) (&column == &ix_ ? dx : dy).put(v);
        else put_coordinate(data, column.type == Type::f64, numbers_.scale, v, origin);
    };
    data.pad_to(ic_.offset);
    const std::size_t width = width_of(static_cast<int>(ic_.type));
    for (const std::uint32_t c : insert_classes_) data.little_endian(c, width);
    data.pad_to(ix_.offset);
    each_place(parts_, [&](double x, double, bool same) {
        if (!same) coordinate(ix_, x, numbers_.origin_x);
    });
    data.pad_to(iy_.offset);
    each_place(parts_, [&](double, double y, bool same) {
        if (!same) coordinate(iy_, y, numbers_.origin_y);
    });
    data.finish();
}

void Columns::write_details(const std::function<void(std::string_view)>& sink) const {
    Base64 data(sink);
    // z only for the points, the one thing the page shows it of.
    data.pad_to(iz_.offset);
    for (const Part* part : parts_) {
        for (std::size_t k = 0; k < part->zs().size(); ++k) {
            if (part->layouts()[k] > 0) put_coordinate(data, iz_.type == Type::f64, numbers_.scale, part->zs()[k], 0);
        }
    }
    data.pad_to(text_.offset);
    for (const Part* part : parts_) {
        for (const char c : part->texts()) data.byte(static_cast<unsigned char>(c));
    }
    data.finish();
}

}  // namespace hostsim::page
