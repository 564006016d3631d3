// Tags and entities as the DXF reader's grammar takes them from the lexer:
// the end of the text where a tag must follow, numbers checked against
// their group's range, points joined from their x, y and z codes, the
// highest handle, the layers and applications named, and what the checks
// of the entities' order and handles need of each entity (dxf_checks.h).
//
// Mode says what becomes of what is read. The main reader's tells each
// fault with its file and line, shows progress and files layers and
// applications in the drawing; a worker's, reading a part of the ENTITIES
// section, tells nothing (the main reader reads a fault again and tells
// it) and notes layers and applications for the main reader to file.
// A Mode has:
//   bool fault(std::size_t line, Make message) false; message() makes the text
//   void read_to(std::uint64_t consumed)       the text read so far
//   void layer(const std::string& name)        a layer named, not the one before
//   void application(const std::string& name)  likewise an application
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "hostsim/drawing/packed.h"
#include "hostsim/dxf/checks.h"
#include "hostsim/dxf/encoding.h"
#include "hostsim/dxf/lex.h"

namespace hostsim::dxf {

// An entity's tags as a TagList: for the BLOCK and ENDBLK entities, which a
// block keeps as lists. The same calls as packed::Buffer.
class Listed {
public:
    explicit Listed(TagList& tags) : tags_(tags) { tags_.clear(); }
    void text(int code, std::string_view value) { tags_.push_back(Tag::of_text(code, std::string(value))); }
    void point(int code, double x) { tags_.push_back(Tag::of_point(code, x, 0, 0)); }
    void coordinate(int axis, double value) { tags_.back().real[axis] = value; }
    void flat(int dims) { tags_.back().dims = static_cast<std::uint8_t>(dims); }
    void real(int code, double value) { tags_.push_back(Tag::of_real(code, value)); }
    void integer(int code, Kind, std::int64_t value) { tags_.push_back(Tag::of_int(code, value)); }
    void marker() { tags_.push_back(Tag::of_marker()); }

private:
    TagList& tags_;
};

template <typename Mode>
class TagReader {
public:
    // packed: the buffer each entity is packed into in turn.
    TagReader(Lexer& lexer, Mode& mode, packed::Buffer& packed) : lexer_(lexer), mode_(mode), packed_(packed) {}

    // The next tag into tag; false at the end of the text (ended() then
    // true) or on a malformed tag (told).
    bool next(Read& tag) {
        ended_ = false;
        switch (lexer_.next(tag)) {
            case Lexer::Got::tag: break;
            case Lexer::Got::end: ended_ = true; return false;
            case Lexer::Got::bad_code:
                return mode_.fault(tag.line, [&] {
                    return "group code \"" + std::string(tag.value.substr(0, 40)) + "\" is not a number";
                });
            case Lexer::Got::wrong_code:
                return mode_.fault(tag.line, [&] {
                    return "group code " + std::to_string(tag.code) + " has no place in a DXF file";
                });
            case Lexer::Got::no_value:
                return mode_.fault(tag.line, [&] { return "group code " + std::to_string(tag.code) + " has no value"; });
            case Lexer::Got::long_line:
                return mode_.fault(tag.line, [&] {
                    return "the line is longer than " + std::to_string(longest_line >> 20) +
                           " MB, which no DXF line is";
                });
        }
        if (tag.code == group::handle || tag.code == group::dimstyle_handle) {
            // Read once here, for the highest handle and for the entity's facts.
            handle_readable_ = hex_value(tag.value, handle_);
            if (handle_readable_ && !in_header_ && handle_ > highest_handle_) {
                highest_handle_ = handle_;
                highest_handle_line_ = tag.line;
            }
        }
        mode_.read_to(lexer_.consumed());
        return true;
    }

    // The next tag, which must exist: the end of the text is a fault here.
    bool need(Read& tag) {
        if (next(tag)) return true;
        if (!ended_) return false;
        return mode_.fault(lexer_.line(), [&] {
            return std::string(lexer_.read_failed() ? "the file could not be read to its end"
                                                    : "the file ends before EOF (truncated?)");
        });
    }

    // tag is read again by the next call of next().
    void leave_pending(const Read& tag) { lexer_.put_back(tag); }

    // A real of a value line: a finite number, since a drawing holds no
    // infinity and no NaN.
    bool real_of(const Read& tag, double& value) {
        if (real_value(tag, value)) {
            if (std::isfinite(value)) return true;
            return not_finite(tag);
        }
        return mode_.fault(tag.line + 1, [&] {
            return "the value of group " + std::to_string(tag.code) + " \"" + std::string(tag.value.substr(0, 40)) +
                   "\" is not a number";
        });
    }

    // A real group's value kept as text (header variables, table entries):
    // refused when it reads as a number that is not finite, kept as it
    // stands otherwise.
    bool finite_if_number(const Read& tag) {
        const Kind kind = code_info(tag.code).kind;
        if (kind != Kind::real && kind != Kind::point) return true;
        double value = 0;
        if (!real_value(tag, value) || std::isfinite(value)) return true;
        return not_finite(tag);
    }

    bool integer_of(const Read& tag, std::int64_t low, std::int64_t high, std::int64_t& value) {
        if (!integer_value(tag, value)) {
            return mode_.fault(tag.line + 1, [&] {
                return "the value of group " + std::to_string(tag.code) + " \"" + std::string(tag.value.substr(0, 40)) +
                       "\" is not an integer";
            });
        }
        if (value < low || value > high) {
            return mode_.fault(tag.line + 1, [&] {
                return "the value of group " + std::to_string(tag.code) + " " + std::to_string(value) + " is out of range";
            });
        }
        return true;
    }

    // A layer named where the one before was another.
    void note_layer(std::string_view layer) {
        if (layer == last_layer_) return;
        last_layer_.assign(layer.data(), layer.size());
        mode_.layer(last_layer_);
    }

    // An application named in extended data; likewise.
    void note_application(std::string_view app) {
        if (app == last_application_) return;
        last_application_.assign(app.data(), app.size());
        mode_.application(last_application_);
    }

    // The entity that starts with the 0 tag first into the packed buffer.
    bool packed_entity(const Read& first) {
        packed_.clear();
        return entity(first, packed_);
    }
    const packed::Buffer& packed() const { return packed_; }
    // What the checks need of the entity read last by entity().
    const EntityFacts& facts() const { return facts_; }

    // Reads the entity that starts with the 0 tag first into tags
    // (packed::Buffer or Listed): points joined from their x, y and z
    // codes, extended data after a -3 marker. The 0 tag that follows the
    // entity is left pending. Its facts are noted on the way: the first
    // handle and the attributes-follow flag before any extended data.
    template <typename Tags>
    bool entity(const Read& first, Tags& tags) {
        const std::string_view type = trim(first.value);
        tags.text(group::entity_type, type);
        // type is good only until the next line is read: the role is had
        // now, an INSERT's made good when its 66 group is known.
        facts_ = EntityFacts{};
        facts_.role = role_of(type, true);
        bool attributes_follow = false;
        bool in_xdata = false;
        bool in_group = false;  // within a 102 group: {ACAD_REACTORS ... }
        int point_code = -1;  // code of the point the last tag opened
        int point_stage = 0;  // 1 after its x, 2 after its y
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            const int code = tag.code;
            const CodeInfo& info = code_info(code);
            const int stage = point_stage;
            point_stage = 0;
            // A point its file ended before its z (an LWPOLYLINE's vertex)
            // is kept so, to be written back as it came.
            if (stage != 0 && !(stage == 1 ? info.point_y && code - group::point_y_offset == point_code
                                           : info.point_z && code - group::point_z_offset == point_code)) {
                tags.flat(stage);
            }
            if (code == group::entity_type) {
                leave_pending(tag);
                if (facts_.role == EntityFacts::Role::insert_with_attributes && !attributes_follow) {
                    facts_.role = EntityFacts::Role::other;
                }
                return true;
            }
            if (code == group::xdata_app) {
                if (!in_xdata) tags.marker();
                in_xdata = true;
                note_application(trim(tag.value));
            }
            switch (info.kind) {
                case Kind::text: {
                    const std::string_view value = decoder_.text(tag.value, tag.line + 1);
                    tags.text(code, value);
                    if (code == group::layer && !in_xdata) note_layer(value);
                    if (code == group::handle && !in_xdata && !facts_.has_handle) {
                        facts_.has_handle = true;
                        facts_.handle_readable = handle_readable_;
                        if (facts_.handle_readable) facts_.handle = handle_;
                    } else if (code == group::owner && !in_xdata && !in_group && !facts_.has_owner) {
                        facts_.has_owner = true;
                        if (!hex_value(trim(tag.value), facts_.owner)) facts_.owner = 0;
                    } else if (code == group::control_string && !in_xdata) {
                        in_group = opens_group(tag.value);
                    } else if (!in_xdata && names_pointer(code)) {
                        facts_.has_pointers = true;
                    }
                    break;
                }
                case Kind::point: {
                    double x = 0;
                    if (!real_of(tag, x)) return false;
                    tags.point(code, x);
                    point_code = code;
                    point_stage = 1;
                    break;
                }
                case Kind::real: {
                    double value = 0;
                    if (!real_of(tag, value)) return false;
                    if (stage == 1 && info.point_y && code - group::point_y_offset == point_code) {
                        tags.coordinate(1, value);
                        point_stage = 2;
                    } else if (stage == 2 && info.point_z && code - group::point_z_offset == point_code) {
                        tags.coordinate(2, value);
                    } else {
                        tags.real(code, value);
                    }
                    break;
                }
                case Kind::int16:
                case Kind::int32:
                case Kind::int64: {
                    const std::int64_t low = info.kind == Kind::int16   ? -32768
                                             : info.kind == Kind::int32 ? INT32_MIN
                                                                        : INT64_MIN;
                    const std::int64_t high = info.kind == Kind::int16   ? 32767
                                              : info.kind == Kind::int32 ? INT32_MAX
                                                                         : INT64_MAX;
                    std::int64_t value = 0;
                    if (!integer_of(tag, low, high, value)) return false;
                    tags.integer(code, info.kind, value);
                    if (code == group::attributes_follow && !in_xdata) attributes_follow = value == 1;
                    break;
                }
                case Kind::marker:
                case Kind::name: break;  // negative codes are refused by the lexer
            }
        }
    }

    // The texts of the file as the host holds them (encoding.h): the
    // decoder of the file's encoding, once its header has said which.
    TextDecoder& decoder() { return decoder_; }
    // A text value in UTF-8: a view valid until the next one is decoded.
    std::string_view decoded(const Read& tag) { return decoder_.text(tag.value, tag.line + 1); }

    // While true, 5 groups are $HANDSEED, not handles.
    void set_in_header(bool in_header) { in_header_ = in_header; }
    std::uint64_t highest_handle() const { return highest_handle_; }
    // The line of the highest handle's tag; 0 when a worker's run raised it.
    std::size_t highest_handle_line() const { return highest_handle_line_; }
    void raise_highest_handle(std::uint64_t handle) {
        if (handle > highest_handle_) {
            highest_handle_ = handle;
            highest_handle_line_ = 0;
        }
    }

private:
    bool not_finite(const Read& tag) {
        return mode_.fault(tag.line + 1, [&] {
            return "the value of group " + std::to_string(tag.code) + " \"" + std::string(tag.value.substr(0, 40)) +
                   "\" is not a finite number";
        });
    }

    Lexer& lexer_;
    Mode& mode_;
    packed::Buffer& packed_;
    bool ended_ = false;
    bool in_header_ = false;
    std::uint64_t highest_handle_ = 0;
    std::size_t highest_handle_line_ = 0;
    bool handle_readable_ = false;  // the handle of the tag next() read last, when it is one
    std::uint64_t handle_ = 0;
    EntityFacts facts_;
    TextDecoder decoder_{&default_code_page()};
    std::string last_layer_;
    std::string last_application_;
};

}  // namespace hostsim::dxf
