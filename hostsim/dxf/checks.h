// What the DXF reader checks beyond the grammar. Of the file before it is
// parsed: that it is ASCII DXF, not binary or empty, of a version it reads.
// Of the entities it takes, in file order, what no one entity shows: that
// the ATTRIBs of an insert and the VERTEXes of a polyline stand between
// their owner and a SEQEND, that no two entities share a handle, that no
// block inserts itself, and from R2000 on that each names the owner its
// place gives it. Other readers drop or refuse a drawing where
// one of these does not hold, so the reader refuses what cannot be mended
// and mends, with a note, what can be without losing anything: a missing
// SEQEND is added, a second holder of a handle is given a new one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <optional>
#include <unordered_map>
#include <vector>

#include "hostsim/drawing/drawing.h"
#include "hostsim/drawing/file_parts.h"
#include "hostsim/drawing/packed.h"
#include "hostsim/dxf/lex.h"
#include "hostsim/dxf/telling.h"
#include "hostsim/system/text.h"

namespace hostsim::dxf {

// The text without the UTF-8 byte order mark it may start with.
std::string_view without_bom(std::string_view text);

// True, with the reason in error, for a start of a file that is no ASCII
// DXF at all: a binary DXF, or (whole: start is the whole file) nothing
// but blanks.
bool refuse_early(std::string_view start, bool whole, const std::string& name, std::string& error);

// True when version ($ACADVER) is one the reader takes: R12 or earlier
// ("AC1009" and below, and the older "AC1.2" .. "AC2.10" forms), or R2000
// to R2018 (AC1015, AC1018, AC1021, AC1024, AC1027, AC1032).
bool readable_version(std::string_view version);

// The release a version string names, for messages: "AC1015 (R2000)".
std::string release_of(std::string_view version);

// value in upper-case hexadecimal, as handles are written.
std::string hex(std::uint64_t value);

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
    bool has_owner = false;        // a 330 group outside any 102 group, before any extended data
    bool has_pointers = false;     // a pointer other than that owner before any extended data (names_pointer)
    std::uint64_t handle = 0;      // its value, when readable
    std::uint64_t owner = 0;       // the first such 330's value; 0 when it is not hex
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

// The entities the main reader takes, filed into the drawing in file order
// with the checks above. Faults and notes are told through the reader's
// Telling; the notes are kept for the drawing.
class Filing {
public:
    // Where a handle stands: in an entity, a block's header or end, a
    // TABLE's head or a table entry.
    enum class Place { entity, block_header, block_end, table_head, table_entry };

    Filing(Drawing& drawing, Telling& mode) : drawing_(drawing), mode_(mode) {}

    // Files the packed entity that starts at line in space, whose facts
    // were noted as it was read, after a SEQEND when the sequence before it
    // lacks one; false when it is refused (told).
    // known: what a worker encoded of it already (Drawing::append_packed).
    bool take(std::int32_t space, Sequences& sequences, const unsigned char* data, std::size_t size,
              std::size_t line, const EntityFacts& facts, const packed::Known& known = {});

    // The handle of block's header or end, listed in tags, whose 0 tag is
    // at line; false when it is refused (told).
    bool listed_handle(const TagList& tags, std::size_t line, Place place, std::int32_t block);
    // The handle of the head of table (named table, its index in the
    // file's tables) or of its entry, as read, whose 0 tag is at line; false
    // when it is refused (told).
    bool table_handle(const RawTags& tags, std::size_t line, Place place, std::string_view table,
                      std::size_t table_index, std::size_t entry);

    // Adds the SEQEND the sequence before line lacks, on its owner's layer,
    // with a note.
    void close_sequence(std::int32_t space, const Sequences& sequences, std::size_t line);

    // Refuses a block that inserts itself, directly or through others,
    // naming the insert that closes the loop (told): such a block has no
    // extent and no picture. The walk keeps its own stack, for blocks
    // nested many thousands deep.
    bool no_block_inserts_itself();

    // Gives each entity, block and table entry whose handle repeats an
    // earlier one's, or is no handle (0, not hexadecimal, empty), a new
    // handle, from next_handle on, above every handle of the file, with a
    // note; tables are the file's, as read.
    void give_new_handles(std::uint64_t& next_handle, std::vector<FileParts::Table>& tables);

    // What was mended, in file order: the first few named, then a line
    // with the total when there were more.
    std::vector<std::string> notes();

    // Notes named one by one; the rest are counted.
    static constexpr std::size_t notes_named = 20;

    // --- owners, from R2000 on, where every entity names its owner (330)
    // and every block has a record in the BLOCK_RECORD table.

    // Whether owners are checked: the file is of R2000 or later.
    void check_owners(bool on) { owners_ = on; }
    // The handle of a table entry or an object (holder), whose 0 tag is at
    // line: refused when it was seen before, since what points to it cannot
    // be told from what points to the other holder.
    bool raw_handle(std::string_view text, std::size_t line, std::string_view what, const HandleHolder& holder);
    // A BLOCK_RECORD entry named name, of handle text.
    void block_record(std::string_view name, std::string_view text);
    // The record of block index, which its header and its end (tags, whose
    // 0 tag is at line) name as their owner, mended with a note where they
    // name another; false when the block has no record (told).
    bool block_owner(std::int32_t index, TagList& tags, std::size_t line);
    // False (told) when the file has block records but none for model space.
    bool has_model_space();

    // --- pointers, from R2000 on, once the whole file is read and every
    // handle is known. A pointer to nothing the drawing holds points at
    // nothing, so it is mended with a note, losing nothing: a reactor is
    // left out, and so is an extension dictionary or a dictionary's entry;
    // any other pointer is made 0, in its place. An object that names an
    // owner the drawing does not hold (or none, 0, when it is not the root
    // dictionary) is given the object or entity that owns it by a 350 or
    // 360 pointer, or else the root dictionary, the first object.

    // The pointers of the entities taken that hold any, other than their
    // owners.
    void mend_entity_pointers();
    // The pointers and owners of the objects of section, the index
    // section_index in the file's parts; lines: the line of each object's
    // 0 tag, in order.
    void mend_objects(RawTags& section, std::uint32_t section_index, const std::vector<std::size_t>& lines);

private:
    // Where something given a new handle at the end of the load is.
    struct Holder {
        Place place;
        EntityId id;          // an entity's
        std::int32_t block;   // a block header's or end's; a table's index
        std::size_t line;     // of its 0 tag
        std::size_t entry;    // a table entry's index
        bool no_handle;       // 0 or not hexadecimal, not a repeat
    };
    void note(const std::function<std::string()>& text);
    bool check_handle(std::string_view text, const Holder& holder);
    // What holds the handle of holder, in the drawing's index.
    static HandleHolder held_by(const Holder& holder);
    // An INSERT in a block: the block, the name inserted, its line.
    struct BlockInsert {
        std::int32_t block;
        std::string name;
        std::size_t line;
    };
    struct Step;

    std::string too_large(std::uint64_t handle) const;
    bool refuse_loop(const std::vector<Step>& path, std::int32_t back_to, std::size_t line);

    // The owner an entity of space with facts is due, when it names another.
    std::optional<std::uint64_t> wrong_owner(std::int32_t space, const EntityFacts& facts) const;
    void mend_owner(EntityId id, std::uint64_t owner, std::size_t line);
    void tags_of(EntityId id, TagList& tags) const;

    Drawing& drawing_;
    Telling& mode_;
    bool owners_ = false;
    std::unordered_map<std::string, std::uint64_t> records_;  // block record handles by upper-case name
    std::vector<std::uint64_t> block_records_;                // by block index, once its BLOCK is read
    std::uint64_t model_record_ = 0;
    std::uint64_t paper_record_ = 0;
    std::uint64_t sequence_owner_ = 0;  // the handle of the last INSERT or POLYLINE taken
    std::vector<Holder> repeated_;            // the entities that hold a handle seen before, in file order
    struct Pointing {
        EntityId id;
        std::size_t line;  // of its 0 tag
    };
    std::vector<Pointing> pointing_;  // the entities with pointers other than their owners, in file order
    std::vector<BlockInsert> block_inserts_;  // in file order
    std::vector<std::string> notes_;  // the first notes_named
    std::size_t noted_ = 0;           // all of them
};

}  // namespace hostsim::dxf
