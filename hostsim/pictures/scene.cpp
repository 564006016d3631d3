// The drawing read for its pictures as a whole: which blocks can be drawn
// and their extents (a walk of the block references), the extent of model
// space, and the text and numbers the pictures write.
#include "hostsim/pictures/scene.h"

#include <algorithm>
#include <charconv>

namespace hostsim {

namespace {

// The first part replaces the box instead of joining it; otherwise the zeros it starts with would
// pull the origin into the extent.
void grow(bool& any, Box& box, const Box& part) {
    if (any) {
        box.add(part);
    } else {
        box = part;
        any = true;
    }
}

// Whether box, less (x0, y0), lies within picture_reach.
bool within_reach(const Box& box, double x0, double y0) {
    // The offsets are tested, not the coordinates: a block drawn far out passes if its base point
    // stands there too.
    for (const double v : {box.min_x - x0, box.max_x - x0, box.min_y - y0, box.max_y - y0}) {
        if (!(std::fabs(v) <= picture_reach)) return false;  // NaN fails too
    }
    return true;
}

// Neither step can wrap: b is cut to the limit before the subtraction, and a + b is formed only
// when it stays below the limit. Were the limit 100, 60 and 50 would give 100, since 60 >= 100 -
// 50.
std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
    return a >= BlockPlan::member_limit - std::min(b, BlockPlan::member_limit) ? BlockPlan::member_limit : a + b;
}

// Dividing first finds the overflow without causing it; a of 0 is let through before the division.
// Were the limit 100, 7 times 15 would be cut, since 15 > 100 / 7 = 14.
std::uint64_t saturated_product(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > BlockPlan::member_limit / a ? BlockPlan::member_limit : a * b;
}

}  // namespace

// The floor holds up to 25000 entities; 50000 give a budget of 200000.
std::uint64_t member_budget(const Drawing& drawing) {
    return std::max<std::uint64_t>(100000, 4 * static_cast<std::uint64_t>(drawing.entity_count()));
}

// Adds up the depths of all members the block draws, nested ones included, when its own stand at
// the given depth. With 3 lines in A, and 2 lines and an insert of A in B, B has 6 members and
// depths of 3. At depth 1 that costs 1 * 6 + 3 = 9: three members at depth 1 and three at depth 2.
std::uint64_t BlockPlan::cost(std::int32_t index, std::uint64_t depth) const {
    if (!drawable(index)) return 0;
    const auto at = static_cast<std::size_t>(index);
    return saturated_sum(saturated_product(depth, members_[at]), depths_[at]);
}

// Use box only when the answer is inside. An insert never gives none: with no extent to place, its
// insertion point is what is tested.
Fit BlockPlan::fit(const Shape& shape, double x0, double y0, Box& box) const {
    if (shape.kind == Shape::Kind::insert) box = placed(shape);
    else if (!shape_extent(shape, box)) return Fit::none;
    return within_reach(box, x0, y0) ? Fit::inside : Fit::beyond;
}

// Works in three passes: base points and references, then an order with inner blocks first, then
// the measuring. The last needs that order because fit reads the extent, and the sums read the
// counts, of blocks already measured.
BlockPlan::BlockPlan(const Drawing& drawing, const Styles& styles) {
    const std::size_t count = drawing.block_count();
    drawable_.assign(count, false);
    has_extent_.assign(count, false);
    extents_.assign(count, Box{0, 0, 0, 0});
    bases_.assign(count, {0, 0});
    members_.assign(count, 0);
    depths_.assign(count, 0);
    not_drawn_.assign(count, {});
    // Which blocks each block inserts.
    inner_.assign(count, {});
    for (std::size_t index = 0; index < count; ++index) {
        const Block& block = drawing.block(static_cast<std::int32_t>(index));
        // The first finite point in the header wins; without one the base point stays at the
        // origin.
        for (const Tag& tag : block.header) {
            if (tag.code == group::first_point && std::isfinite(tag.real[0]) && std::isfinite(tag.real[1])) {
                bases_[index] = {tag.real[0], tag.real[1]};
                break;
            }
        }
        for (EntityId id : block.entities) {
            if (!same_upper(drawing.type_of(id), "INSERT")) continue;
            const auto name = drawing.text_of(id, group::name);
            const std::int32_t target = name ? drawing.block_index(*name) : -1;
            // A name that matches no block is dropped. A block inserted twice is listed twice,
            // which costs only a second look at its state.
            if (target >= 0) inner_[index].push_back(target);
        }
    }
    // Depth-first over the references with a stack of our own: a block is
    // finished (in post order) once everything it inserts is; meeting a
    // block still open means a cycle, and it and every open block that
    // leads to it cannot be drawn.
    enum State : unsigned char { unseen, open, done };
    std::vector<State> state(count, unseen);
    std::vector<bool> broken(count, false);
    std::vector<std::int32_t> order;  // post order: inner blocks first
    order.reserve(count);
    struct Frame {
        std::int32_t block;
        std::size_t next;
    };
    std::vector<Frame> stack;
    for (std::size_t root = 0; root < count; ++root) {
        if (state[root] != unseen) continue;
        stack.push_back({static_cast<std::int32_t>(root), 0});
        state[root] = open;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const auto at = static_cast<std::size_t>(frame.block);
            if (frame.next < inner_[at].size()) {
                // next moves on before the push below, which may move the frames in memory and
                // leave this reference dangling; nothing may use frame after that push.
                const std::int32_t target = inner_[at][frame.next++];
                const auto t = static_cast<std::size_t>(target);
                if (state[t] == unseen) {
                    state[t] = open;
                    stack.push_back({target, 0});
                } else if (state[t] == open || broken[t]) {
                    // If A inserts B and B inserts A, B finds A open and is broken, and the pop of
                    // B then breaks A. A block C read later that inserts A finds it done but
                    // broken, and is broken as well.
                    broken[at] = true;
                }
                continue;
            }
            state[at] = done;
            order.push_back(frame.block);
            const bool was_broken = broken[at];
            stack.pop_back();
            if (was_broken && !stack.empty()) broken[static_cast<std::size_t>(stack.back().block)] = true;
        }
    }
    // Extents inner blocks first, so that each is measured once.
    ShapeReader reader(drawing, styles);
    for (std::int32_t index : order) {
        const auto at = static_cast<std::size_t>(index);
        // A broken block keeps its starting values: not drawable, no extent, no members.
        if (broken[at]) continue;
        drawable_[at] = true;
        bool any = false;
        Box box{0, 0, 0, 0};
        std::uint64_t members = 0, depths = 0;
        reader.read(
            drawing.block(index).entities, true,
            [&](const Shape& shape) {
                Box part{0, 0, 0, 0};
                const Fit where = fit(shape, bases_[at][0], bases_[at][1], part);
                // Counted once for each entity of the definition, however often the block is
                // inserted.
                if (where == Fit::beyond) ++beyond_reach_;
                if (where != Fit::inside) return;
                grow(any, box, part);
                if (shape.kind != Shape::Kind::insert) {
                    members = saturated_sum(members, 1);
                } else if (drawable(shape.block)) {
                    // What the nested insert draws stands one deeper.
                    const auto inner = static_cast<std::size_t>(shape.block);
                    // The insert counts as a member itself, besides all that it draws.
                    members = saturated_sum(members, saturated_sum(1, members_[inner]));
                    depths = saturated_sum(depths, saturated_sum(members_[inner], depths_[inner]));
                }
            },
            [] {});
        // One reader serves all the blocks, so its counts are taken after each, to be kept under
        // the block they belong to.
        not_drawn_[at] = reader.take_not_drawn();
        members_[at] = members;
        depths_[at] = depths;
        has_extent_[at] = any;
        if (any) {
            // Kept relative to the base point, the point an insert puts at its own position: x
            // from 10 to 14 with a base of 10 is stored as 0 to 4.
            extents_[at] = Box{box.min_x - bases_[at][0], box.min_y - bases_[at][1], box.max_x - bases_[at][0],
                               box.max_y - bases_[at][1]};
        }
    }
}

bool BlockPlan::extent(std::int32_t index, Box& box) const {
    if (!drawable(index) || !has_extent_[static_cast<std::size_t>(index)]) return false;
    box = extents_[static_cast<std::size_t>(index)];
    return true;
}

// Scales, then turns, then moves the four corners, and boxes them; a negative scale swaps corners,
// which add allows for. An extent 2 wide and 1 high, inserted at (10, 5) with scale 2 and turned
// 90 degrees, covers x 8 to 10 and y 5 to 9.
Box BlockPlan::placed(const Shape& insert) const {
    Box box{insert.x, insert.y, insert.x, insert.y};
    Box inner{0, 0, 0, 0};
    if (!extent(insert.block, inner)) return box;
    // A dimension's block stands where it measures, not about the origin.
    bool first = insert.dimension;
    const double angle = insert.rotation * pi / 180;
    const double c = std::cos(angle), s = std::sin(angle);
    const double corners[4][2] = {
        {inner.min_x, inner.min_y}, {inner.max_x, inner.min_y}, {inner.max_x, inner.max_y}, {inner.min_x, inner.max_y}};
    for (const auto& corner : corners) {
        const double x = corner[0] * insert.sx;
        const double y = corner[1] * insert.sy;
        const double px = insert.x + x * c - y * s, py = insert.y + x * s + y * c;
        // For a dimension the first corner replaces the insertion point; for other inserts that
        // point stays in the box.
        if (first) box = Box{px, py, px, py}, first = false;
        else box.add(px, py);
    }
    return box;
}

// Adds to beyond without resetting it, so the caller sets its start, while not_drawn is
// overwritten.
Box model_extent(const Drawing& drawing, const Styles& styles, const BlockPlan& plan, std::uint64_t& beyond,
                 TypeCounts& not_drawn) {
    bool any = false;
    Box box{0, 0, 0, 0};
    ShapeReader reader(drawing, styles);
    std::vector<bool> inserted(drawing.block_count(), false);
    reader.read(
        drawing.model(), false,
        [&](const Shape& shape) {
            Box part{0, 0, 0, 0};
            const Fit where = plan.fit(shape, 0, 0, part);
            if (where == Fit::beyond) ++beyond;
            if (where == Fit::inside) grow(any, box, part);
            if (where == Fit::inside && shape.kind == Shape::Kind::insert && plan.drawable(shape.block)) {
                inserted[static_cast<std::size_t>(shape.block)] = true;
            }
        },
        [] {});
    not_drawn = blocks_not_drawn(plan, reader.take_not_drawn(), inserted);
    // An empty model space still gets a box with a size, one unit square.
    if (!any) return Box{-0.5, -0.5, 0.5, 0.5};
    const double grow_x = box.max_x - box.min_x < 1e-9 ? 0.5 : 0;
    const double grow_y = box.max_y - box.min_y < 1e-9 ? 0.5 : 0;
    // Only a box without size both ways is widened: a lone point at (3, 4) gives 2.5 to 3.5 by 3.5
    // to 4.5. A level line keeps its height of 0, which callers must allow for.
    if (grow_x > 0 && grow_y > 0) return Box{box.min_x - 0.5, box.min_y - 0.5, box.max_x + 0.5, box.max_y + 0.5};
    return box;
}

// Follows the references from the inserted blocks and counts each block once: 2 such entities in a
// block inserted 50 times add 2. The counts are added to the caller's model counts, taken by
// value. inserted needs an entry for every block, since seen takes its size.
TypeCounts blocks_not_drawn(const BlockPlan& plan, TypeCounts model, const std::vector<bool>& inserted) {
    std::vector<bool> seen(inserted.size(), false);
    std::vector<std::int32_t> stack;
    for (std::size_t index = 0; index < inserted.size(); ++index) {
        if (inserted[index]) stack.push_back(static_cast<std::int32_t>(index));
    }
    while (!stack.empty()) {
        const std::int32_t block = stack.back();
        stack.pop_back();
        const auto at = static_cast<std::size_t>(block);
        if (!plan.drawable(block) || seen[at]) continue;
        seen[at] = true;
        for (const auto& [type, count] : plan.not_drawn(block)) model[type] += count;
        for (const std::int32_t inner : plan.inserts(block)) stack.push_back(inner);
    }
    return model;
}

std::string not_drawn_note(const TypeCounts& counts) {
    std::size_t total = 0;
    std::string types;
    for (const auto& [type, count] : counts) {
        total += count;
        types += (types.empty() ? "" : ", ") + std::to_string(count) + ' ' + type;
    }
    if (total == 0) return "";
    return std::to_string(total) + (total == 1 ? " entity" : " entities") + " of types the pictures cannot draw " +
           (total == 1 ? "is" : "are") + " left out: " + types + ".";
}

// A count of 0 still gives a sentence, unlike in not_drawn_note, so the caller tests for it.
std::string beyond_reach_note(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " entity lies" : " entities lie") +
           " more than 1e20 from the origin and " + (count == 1 ? "is" : "are") + " left out of the picture.";
}

std::string member_budget_note(std::uint64_t members, std::uint64_t drawn) {
    // At the limit the sum was cut and the true number is lost, hence the words in place of a
    // figure.
    return "Not all of the picture is drawn: its inserts draw " +
           (members >= BlockPlan::member_limit ? std::string("more than 4e18") : std::to_string(members)) +
           " members of blocks, and the picture draws the first " + std::to_string(drawn) + ".";
}

// --- text and numbers ----------------------------------------------------

std::string utf8_text(std::string_view text) {
    std::string out;
    append_utf8(out, text);
    return out;
}

// Whatever the bytes, what is added is valid UTF-8 without control characters. Part::attribute
// relies on this when it ends each text with a newline.
void append_utf8(std::string& out, std::string_view text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c < 0x20 || c == 0x7f) {
            out += ' ';
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // A lead byte and its continuation bytes make a sequence; the code
        // point it spells must be one XML may hold, spelt in its shortest
        // form.
        const std::size_t length = c >= 0xf0 && c < 0xf8 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
        // The upper bound on c is needed because bytes from 0xf8 up fall through to length 3
        // above. The size test keeps the loop below inside the text.
        bool whole = length > 0 && c < 0xf8 && k + length <= text.size();
        std::uint32_t point = length == 2 ? c & 0x1f : length == 3 ? c & 0x0f : c & 0x07;
        for (std::size_t n = 1; whole && n < length; ++n) {
            const auto next = static_cast<unsigned char>(text[k + n]);
            whole = (next & 0xc0) == 0x80;
            point = (point << 6) | (next & 0x3f);
        }
        // Only this one byte is used up; those after it are read afresh. A lone 0xE9 becomes C3
        // A9.
        if (!whole) {
            // Not UTF-8: a byte of a one-byte code page, read as Latin-1.
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
            continue;
        }
        static const std::uint32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 spells 0 in two bytes, below the 0x80 that two bytes start at, so the whole
        // sequence becomes one replacement character.
        const bool held = point >= shortest[length] && point <= 0x10ffff && !(point >= 0xd800 && point <= 0xdfff) &&
                          point != 0xfffe && point != 0xffff;
        if (held) out.append(text.substr(k, length));
        else out += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
        k += length - 1;
    }
}

// Apostrophes are left as they are, so attribute values must stand in double quotes.
void append_xml(std::string& out, std::string_view text) {
    for (const char c : utf8_text(text)) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
}

void append_number(std::string& out, double value) {
    if (!std::isfinite(value)) value = 0;
    // This also turns -0 into 0, so no "-0" is written.
    if (std::fabs(value) < 1e-12) value = 0;
    char text[32];
    // Ten significant digits, with a point in any locale: 1234567.891234 gives 1234567.891. The
    // longest such number fits in the 32 characters, so the result's error code is not looked at.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10);
    out.append(text, result.ptr);
}

}  // namespace hostsim
