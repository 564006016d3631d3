// What the DXF reader checks of the entities it takes, in file order, that
// no one entity shows: that the ATTRIBs of an insert and the VERTEXes of a
// polyline stand between their owner and a SEQEND, and that no two
// entities share a handle. Other readers drop or refuse a drawing where
// either does not hold, so the reader refuses what cannot be mended and
// mends, with a note, what can be without losing anything: a missing
// SEQEND is added, a second holder of a handle is given a new one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "hostsim/drawing.h"
#include "hostsim/dxf_lex.h"
#include "hostsim/packed.h"
#include "hostsim/text.h"

namespace hostsim::dxf {

// The largest handle or $HANDSEED a file may hold: above it there would
// not be room for the handles of as many new entities as a drawing can
// hold, and a save would wrap round to handle 0.
constexpr std::uint64_t largest_file_handle = ~std::uint64_t{0} - (std::uint64_t{1} << 34);

// What the checks need of one packed entity, small enough for a worker
// to note for each entity of its run.
struct EntityFacts {
    enum class Role : std::uint8_t { other, attrib, vertex, seqend, insert_with_attributes, polyline };
    Role role = Role::other;
    bool has_handle = false;
    bool handle_readable = false;  // a handle in hex
    std::uint64_t handle = 0;
};

inline EntityFacts facts_of(const unsigned char* data, std::size_t size) {
    EntityFacts facts;
    packed::Cursor cursor(data, size);
    std::string_view type;
    bool typed = false;
    bool attributes_follow = false;
    while (cursor.next()) {
        if (cursor.code == group::xdata) break;
        if (cursor.code == group::entity_type && !typed) {
            type = trim(cursor.text());
            typed = true;
        } else if (cursor.code == group::attributes_follow) {
            double real[3] = {0, 0, 0};
            std::int64_t integer = 0;
            cursor.number(real, integer);
            attributes_follow = integer == 1;
        } else if (cursor.code == group::handle && !facts.has_handle) {
            facts.has_handle = true;
            facts.handle_readable = hex_value(cursor.text(), facts.handle);
        }
    }
    using Role = EntityFacts::Role;
    if (same_upper(type, "ATTRIB")) facts.role = Role::attrib;
    else if (same_upper(type, "VERTEX")) facts.role = Role::vertex;
    else if (same_upper(type, "SEQEND")) facts.role = Role::seqend;
    else if (same_upper(type, "INSERT") && attributes_follow) facts.role = Role::insert_with_attributes;
    else if (same_upper(type, "POLYLINE")) facts.role = Role::polyline;
    return facts;
}

// The sequences of one space (model space, or one block), entity by entity.
class Sequences {
public:
    enum class Step {
        take,         // the entity stands where it may
        close_first,  // a SEQEND is to be added before it, then it is taken
        refuse,       // it stands outside any sequence; why() says so
    };

    // Before the entity of line: what to do with it. type names it in a
    // note.
    Step before(const EntityFacts& entity, std::size_t line, std::string_view type) {
        using Role = EntityFacts::Role;
        Step step = Step::take;
        if (open_ != Role::other) {
            const Role member = open_ == Role::insert_with_attributes ? Role::attrib : Role::vertex;
            if (entity.role == member) return Step::take;
            if (entity.role == Role::seqend) {
                open_ = Role::other;
                return Step::take;
            }
            step = Step::close_first;
            close("before the " + std::string(type) + " here");
        }
        switch (entity.role) {
            case Role::attrib: return refuse("an ATTRIB that follows no INSERT with attributes (66 1)");
            case Role::vertex: return refuse("a VERTEX that follows no POLYLINE");
            case Role::seqend: return refuse("a SEQEND that ends no INSERT's attributes or POLYLINE");
            case Role::insert_with_attributes:
            case Role::polyline:
                open_ = entity.role;
                owner_line_ = line;
                owner_pending_ = true;
                break;
            case Role::other: break;
        }
        return step;
    }

    // After the entity before() was asked about is filed as id.
    void filed(EntityId id) {
        if (!owner_pending_) return;
        owner_ = id;
        owner_pending_ = false;
    }

    // At the end of the space: whether a SEQEND is to be added there.
    bool open_at_end() {
        if (open_ == EntityFacts::Role::other) return false;
        close("before the end of its section or block");
        return true;
    }

    // After refuse: what is wrong. After close_first or open_at_end: what
    // was added, and the entity whose sequence it ends.
    const std::string& why() const { return why_; }
    const std::string& closed() const { return closed_; }
    EntityId closed_owner() const { return closed_owner_; }

private:
    Step refuse(const char* why) {
        why_ = why;
        return Step::refuse;
    }
    void close(const std::string& where) {
        const char* owner = open_ == EntityFacts::Role::insert_with_attributes ? "the INSERT with attributes"
                                                                                 : "the POLYLINE";
        closed_ = std::string(owner) + " of line " + std::to_string(owner_line_) + " has no SEQEND " + where +
                  "; one is added";
        closed_owner_ = owner_;
        open_ = EntityFacts::Role::other;
    }

    EntityFacts::Role open_ = EntityFacts::Role::other;  // the owner of the open sequence, or other
    std::size_t owner_line_ = 0;
    EntityId owner_ = 0;
    bool owner_pending_ = false;
    EntityId closed_owner_ = 0;
    std::string why_;
    std::string closed_;
};

// The handles seen so far: a bit for each small one, a set for the rest.
class HandlesSeen {
public:
    // False when handle was seen before.
    bool insert(std::uint64_t handle) {
        if (handle < dense_limit) {
            const std::size_t word = static_cast<std::size_t>(handle / 64);
            if (word >= bits_.size()) bits_.resize(std::max(word + 1, 2 * bits_.size()), 0);
            const std::uint64_t bit = std::uint64_t{1} << (handle % 64);
            if ((bits_[word] & bit) != 0) return false;
            bits_[word] |= bit;
            return true;
        }
        return sparse_.insert(handle).second;
    }

private:
    static constexpr std::uint64_t dense_limit = std::uint64_t{1} << 27;  // 16 MB of bits at the most
    std::vector<std::uint64_t> bits_;
    std::unordered_set<std::uint64_t> sparse_;
};

}  // namespace hostsim::dxf
