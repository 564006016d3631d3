// How the cells of an entity list are made for the entities of one shape:
// a step for each of the shape's tags before its extended data, with the
// cell's type and, for a value the shape fixes, the value itself, so that
// sds_entget fills most cells by copying and reads only the entity's own
// values from where the drawing stores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/sds.h"

namespace hostsim {

namespace packed {
class Shapes;
}

class CellPlans {
public:
    // How one cell is filled.
    enum class Fill : std::uint8_t {
        value,       // the shape's value, copied whole (a fixed number or point; none for a marker)
        short_text,  // the shape's text, which fits beside the cell: text with its NUL, padded
        long_text,   // the shape's text, too long for that
        pointer,     // a pointer: the name of what its handle (fixed or open) names
        open_text,   // the entity's own values, read from its stored bytes
        open_real,
        open_point,
        open_int16,
        open_long,   // an int32 or int64, as the cell's 32-bit long
    };
    static constexpr std::size_t text_room = 16;
    // A shape's text, which stays where it is.
    struct LongText {
        const char* data;
        std::size_t size;
    };
    struct Step {
        // The cell as it is made: no next cell, the tag's group code as its
        // type, and the shape's value when it fixes a number or a point
        // (none for a marker); every other value is filled in.
        sds_resbuf cell;
        union {
            char text[text_room];  // short_text: the text with its NUL, padded
            LongText long_text;    // long_text
        };
        Fill fill;
    };
    // The steps of a shape, first to first + count in steps(); extended
    // says that the shape has extended data after them, which the steps
    // leave out.
    struct Plan {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        bool extended = false;
        bool made = false;
    };

    // The plan of shape (not 0) of shapes, the drawing numbered drawing's;
    // made when first asked for. Plans of another drawing are forgotten.
    // nullptr once the plans hold most_steps: a drawing of many thousands
    // of shapes, all of them read, would otherwise hold them twice over.
    // May throw for want of memory, with the plans as they were.
    const Plan* of(std::uint32_t drawing, const packed::Shapes& shapes, std::uint32_t shape) {
        if (drawing == drawing_ && shape < plans_.size() && plans_[shape].made) return &plans_[shape];
        return make(drawing, shapes, shape);
    }
    static constexpr std::size_t most_steps = std::size_t{1} << 18;  // 16 MiB
    const Step* steps(const Plan& plan) const { return steps_.data() + plan.first; }

private:
    const Plan* make(std::uint32_t drawing, const packed::Shapes& shapes, std::uint32_t shape);

    std::uint32_t drawing_ = 0;
    std::vector<Plan> plans_;  // by shape number
    std::vector<Step> steps_;
};

}  // namespace hostsim
