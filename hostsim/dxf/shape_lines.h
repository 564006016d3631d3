// Stored entities formatted straight from their shapes: the lines of a
// shape's fixed tags are formatted once, as bytes, and each entity of it
// writes them with only its own values formatted between them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/drawing/drawing.h"
#include "hostsim/drawing/packed.h"
#include "hostsim/dxf/out.h"

namespace hostsim::dxf {

// The lines of the shapes of one drawing, kept for the formatter they were
// made with (another one's version, owners or code page makes them again).
// One a thread: it is not shared.
class ShapeLines {
public:
    explicit ShapeLines(const Drawing& drawing) : drawing_(drawing), shapes_(drawing.shapes()) {}
    ShapeLines(const ShapeLines&) = delete;
    ShapeLines& operator=(const ShapeLines&) = delete;

    // Writes entity id through format, the same text as
    // format.entity(its tags); scratch is for an entity its shape's lines
    // cannot be made for, which is viewed whole.
    void entity(Formatter& format, EntityId id, TagViews& scratch) {
        const unsigned char* at = nullptr;
        const std::uint32_t shape = packed::Shapes::shape_of(drawing_.stored(id), at);
        Lines* const lines = shape != 0 ? lines_of(format, shape) : nullptr;
        if (lines == nullptr) {
            drawing_.views_into(id, scratch);
            return format.entity(scratch);
        }
        const std::vector<packed::Shapes::Slot>& slots = shapes_.slots_of(shape);
        const char* fixed = lines->text.data();
        for (Piece& piece : lines->pieces) {
            format.lines(fixed, piece.size);
            fixed += piece.size;
            if (piece.slot >= 0) {
                at = packed::Shapes::open_value(slots[static_cast<std::size_t>(piece.slot)], at, piece.tag);
                format.value(piece.tag);
            } else if (piece.slot == new_handle) {
                format.new_handle_line();
            }
        }
    }

private:
    // The next size bytes of the shape's lines, then what comes between
    // them and the next piece's: the line of an open slot (its number), a
    // new handle, or nothing (the entity's end).
    struct Piece {
        std::uint32_t size = 0;
        std::int32_t slot = nothing;
        // The open slot's tag as the shape has it, into which each entity
        // reads its own values (all that the slot leaves open).
        TagView tag;
    };
    static constexpr std::int32_t nothing = -1;
    static constexpr std::int32_t new_handle = -2;
    struct Lines {
        bool made = false;
        bool whole = false;  // the entity is written from its tags: its lines depend on more than its codes
        std::string text;    // the pieces' bytes, and 16 more that may be read past them
        std::vector<Piece> pieces;
    };

    // The lines of shape as format writes them, made now when they are not
    // yet; nullptr when its entities are to be written from their tags.
    Lines* lines_of(const Formatter& format, std::uint32_t shape) {
        if (format.settings() != checked_) {
            if (like_ == nullptr || !format.formats_as(*like_)) {
                lines_.clear();
                made_for_ = std::make_unique<Out>();
                like_ = std::make_unique<Formatter>(*made_for_, format);
            }
            checked_ = format.settings();
        }
        if (lines_.size() <= shape) lines_.resize(std::size_t{shape} + 1);
        Lines& lines = lines_[shape];
        if (!lines.made) make(lines, shape);
        return lines.whole ? nullptr : &lines;
    }

    // The lines of the shape's fixed tags, and where the entity's own go
    // among them, in the order Formatter::entity writes them. Only its
    // plain path is made so: an entity to be laid out for its version, or
    // whose lines depend on its open values, is written whole.
    void make(Lines& lines, std::uint32_t shape) {
        lines.made = true;
        const std::vector<packed::Shapes::Slot>& slots = shapes_.slots_of(shape);
        TagViews& tags = tags_;
        tags.clear();
        for (const packed::Shapes::Slot& slot : slots) tags.push_back(slot.tag);
        const Formatter::Walked walked = Formatter::walk(tags);
        const bool later = like_->later();
        lines.whole = like_->noting_characters() || later != walked.has_marker;
        // The type is written first, and an owner named after a paper
        // space flag: both must be the shape's.
        if (walked.type_at < tags.size() && slots[walked.type_at].open != 0) lines.whole = true;
        for (std::size_t k = 0; k < walked.data_at; ++k) {
            if (tags[k].code == group::paper_space && slots[k].open != 0) lines.whole = true;
        }
        if (lines.whole) return;

        Out& out = *made_for_;
        Formatter& format = *like_;
        out.clear();
        std::size_t cut = 0;
        auto piece = [&](std::int32_t slot) {
            lines.pieces.push_back({static_cast<std::uint32_t>(out.text().size() - cut), slot,
                                    slot >= 0 ? slots[static_cast<std::size_t>(slot)].tag : TagView()});
            cut = out.text().size();
        };
        const bool add_owner = later && !walked.has_owner;
        if (walked.type_at < tags.size()) format.line(group::entity_type, tags[walked.type_at].text);
        if (walked.handle_at == tags.size()) {
            piece(new_handle);
            if (add_owner) format.owner_line(tags);
        }
        for (std::size_t k = 0; k < tags.size(); ++k) {
            if (k == walked.type_at) continue;
            if (slots[k].open != 0) piece(static_cast<std::int32_t>(k));
            else format.value(tags[k]);
            if (k == walked.handle_at && add_owner) format.owner_line(tags);
        }
        piece(nothing);
        lines.text.assign(out.text());
        lines.text.append(16, '\0');
    }

    const Drawing& drawing_;
    const packed::Shapes& shapes_;
    std::vector<Lines> lines_;            // by shape number
    std::unique_ptr<Out> made_for_;       // where like_ formats the lines of a shape
    std::unique_ptr<Formatter> like_;     // formats as the formatter lines_ were made for
    std::uint64_t checked_ = 0;           // the settings() of the formatter last found to format as like_
    TagViews tags_;                       // the tags of a shape whose lines are being made
};

}  // namespace hostsim::dxf
