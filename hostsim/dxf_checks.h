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

// What the checks need of one entity, noted as the entity is read and
// packed (dxf_entity.h), small enough for a worker to note for each entity
// of its run.
struct EntityFacts {
    enum class Role : std::uint8_t { other, attrib, vertex, seqend, insert_with_attributes, polyline };
    Role role = Role::other;
    bool has_handle = false;       // a 5 group before any extended data
    bool handle_readable = false;  // the first one in hex
    std::uint64_t handle = 0;      // its value, when readable
};

// Whether type is word (in upper case) in any case; most files write it so.
inline bool is_type(std::string_view type, std::string_view word) { return type == word || same_upper(type, word); }

// The role of an entity of type (trimmed, in any case); attributes_follow
// when its 66 group is 1.
inline EntityFacts::Role role_of(std::string_view type, bool attributes_follow) {
    using Role = EntityFacts::Role;
    if (type.size() == 8) return is_type(type, "POLYLINE") ? Role::polyline : Role::other;
    if (type.size() != 6) return Role::other;
    switch (type[0]) {
        case 'A':
        case 'a': return is_type(type, "ATTRIB") ? Role::attrib : Role::other;
        case 'V':
        case 'v': return is_type(type, "VERTEX") ? Role::vertex : Role::other;
        case 'S':
        case 's': return is_type(type, "SEQEND") ? Role::seqend : Role::other;
        case 'I':
        case 'i': return attributes_follow && is_type(type, "INSERT") ? Role::insert_with_attributes : Role::other;
        default: return Role::other;
    }
}

// The sequences of one space (model space, or one block), entity by entity.
class Sequences {
public:
    enum class Step {
        take,         // the entity stands where it may
        close_first,  // a SEQEND is to be added before it, then it is taken
        refuse,       // it stands outside any sequence; why() says so
    };

    // Before the entity of line: what to do with it. type() names it in a
    // note, asked only for one.
    template <typename TypeOf>
    Step before(const EntityFacts& entity, std::size_t line, const TypeOf& type) {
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
            close("before the " + std::string(type()) + " here");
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
            if (word >= bits_.size()) grow(word);
            const std::uint64_t bit = std::uint64_t{1} << (handle % 64);
            if ((bits_[word] & bit) != 0) return false;
            bits_[word] |= bit;
            return true;
        }
        return sparse_.insert(handle).second;
    }

private:
    // Out of the way of insert(), which is asked for every entity.
    [[gnu::noinline]] void grow(std::size_t word) { bits_.resize(std::max(word + 1, 2 * bits_.size()), 0); }

    static constexpr std::uint64_t dense_limit = std::uint64_t{1} << 27;  // 16 MB of bits at the most
    std::vector<std::uint64_t> bits_;
    std::unordered_set<std::uint64_t> sparse_;
};

}  // namespace hostsim::dxf
