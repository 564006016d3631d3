// The stand-in host's drawing database: entities as lists of DXF tags, model
// space in drawing order, block definitions, layers, registered
// applications and the drawing's variables.
//
// Entities are stored packed in chunks of one arena, so that a drawing of
// a million points stays small: what entities share (their codes, names,
// flags and default scales) is kept once as a shape, and an entity is its
// shape's number and its own values (hostsim/drawing/packed.h). They are
// unpacked into TagLists or viewed as TagViews only when asked for; an
// entity's record is 8 bytes, and model space is kept as runs of
// consecutive entities. Appending, finding the next entity of a space and
// the last entity are O(1) for an import's few runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hostsim/drawing/file_parts.h"
#include "hostsim/drawing/handles.h"
#include "hostsim/drawing/tags.h"

namespace hostsim {

// Names in the order they were added, each once without regard to case,
// found through a hash of the upper case: a drawing's layers and
// registered applications, of which a file may hold hundreds of thousands.
class NameList {
public:
    const std::vector<std::string>& names() const { return names_; }
    // Adds name unless it is there in some case; false when it was.
    bool add(const std::string& name);
    // The name as it was added, in whatever case it is asked for; nullptr
    // when it is not there.
    const std::string* find(std::string_view name) const;
    // The place of name in names(), in any case; nullopt when it is not there.
    std::optional<std::size_t> index_of(std::string_view name) const;
    // Keeps the first count names, without allocating.
    void truncate(std::size_t count);

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::size_t> index_;  // upper case -> place in names_
};

// How the host drew a layer when it set its colour and linetype (the
// LAYER command): 62 and 6 of its table entry.
struct LayerLook {
    int colour = 7;
    std::string linetype = "CONTINUOUS";
};

// A linetype the host defined in a drawing: its LTYPE entry's name (2),
// description (3) and pattern (49: dash positive, gap negative, dot 0).
struct LinetypeDefinition {
    std::string name;
    std::string description;
    std::vector<double> pattern;
};

// An entity's place in the database: index into the entity table.
using EntityId = std::uint32_t;

// Space of the entities of model space; blocks are numbered from 0.
constexpr std::int32_t model_space = -1;

// The entities of model space in drawing order. Appended one after the
// other, they are mostly consecutive entity ids, so the list keeps runs of
// them, not an id for each: a million-point import is a few runs.
class ModelSpace {
    // Entities first, first + 1 ... from position on, up to the next run's position.
    struct Run {
        std::size_t position;
        EntityId first;
    };

public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The entity at position, which is below size().
    EntityId operator[](std::size_t position) const {
        const Run& run = run_at(position);
        return run.first + static_cast<EntityId>(position - run.position);
    }
    EntityId front() const { return (*this)[0]; }
    EntityId back() const { return (*this)[size_ - 1]; }

    // Walks the list in order.
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = EntityId;
        using difference_type = std::ptrdiff_t;
        using pointer = const EntityId*;
        using reference = EntityId;

        EntityId operator*() const {
            const Run& run = (*runs_)[run_];
            return run.first + static_cast<EntityId>(position_ - run.position);
        }
        iterator& operator++() {
            ++position_;
            if (run_ + 1 < runs_->size() && (*runs_)[run_ + 1].position == position_) ++run_;
            return *this;
        }
        bool operator==(const iterator& other) const { return position_ == other.position_; }
        bool operator!=(const iterator& other) const { return position_ != other.position_; }

    private:
        friend class ModelSpace;
        iterator(const std::vector<Run>* runs, std::size_t run, std::size_t position)
            : runs_(runs), run_(run), position_(position) {}
        const std::vector<Run>* runs_;
        std::size_t run_;
        std::size_t position_;
    };
    iterator begin() const { return iterator(&runs_, 0, 0); }
    iterator end() const { return iterator(&runs_, runs_.empty() ? 0 : runs_.size() - 1, size_); }

private:
    friend class Drawing;
    const Run& run_at(std::size_t position) const {
        if (runs_.back().position <= position) return runs_.back();
        std::size_t low = 0, high = runs_.size() - 1;  // runs_[low].position <= position < runs_[high].position
        while (high - low > 1) {
            const std::size_t middle = low + (high - low) / 2;
            if (runs_[middle].position <= position) low = middle;
            else high = middle;
        }
        return runs_[low];
    }
    // Appends id; may fail for want of memory, leaving the list as it was.
    void push_back(EntityId id) {
        if (runs_.empty() || back() + 1 != id) runs_.push_back(Run{size_, id});
        ++size_;
    }
    // Keeps the first size entities, without allocating.
    void truncate(std::size_t size) {
        if (size >= size_) return;
        while (!runs_.empty() && runs_.back().position >= size) runs_.pop_back();
        size_ = size;
    }

    std::vector<Run> runs_;  // in the order of their position
    std::size_t size_ = 0;
};

struct Block {
    std::string name;              // as defined, case kept
    TagList header;                // the BLOCK entity's own tags (0, 8, 2, 70, 10 ...)
    TagList end;                   // the ENDBLK entity's tags
    std::vector<EntityId> entities;  // its entities in definition order
    std::vector<EntityId> attdefs;   // its ATTDEFs in definition order
};

// What a drawing file held beyond this model (header variables, table
// entries and sections the host does not read), kept by the DXF reader so
// that a save writes it back; defined in hostsim/dxf/dxf.h.
struct FileParts;

namespace packed {
class Shapes;
struct Known;
}

// The DXF versions a drawing is read and saved in, oldest first.
enum class DxfVersion : std::uint8_t { r12, r2000, r2004, r2007, r2010, r2013, r2018 };

// Its $ACADVER ("AC1009", "AC1015" ...) and its release ("R12", "R2000" ...).
std::string_view version_code(DxfVersion version);
std::string_view version_release(DxfVersion version);
// The version a $ACADVER names; nothing for any other.
std::optional<DxfVersion> version_of_code(std::string_view code);
// The version a user names: its release or its $ACADVER, in any case.
std::optional<DxfVersion> version_named(std::string_view name);
// The versions one of which a user may name, "R12, R2000, ... R2018".
std::string version_list();

// One tag of a stored entity read in place: its text is a view into the
// drawing's packed bytes, valid until the drawing changes.
struct TagView {
    int code = 0;
    std::string_view text;       // Kind::text
    double real[3] = {0, 0, 0};  // Kind::real uses real[0]; Kind::point all three
    std::int64_t integer = 0;    // Kind::int16, int32, int64
    std::uint8_t dims = 3;       // of a point, as Tag::dims

    // One tag of each kind; the text is viewed, not copied.
    static TagView of_text(int code, std::string_view text) { return {code, text, {0, 0, 0}, 0, 3}; }
    static TagView of_real(int code, double value) { return {code, {}, {value, 0, 0}, 0, 3}; }
    static TagView of_point(int code, double x, double y, double z) { return {code, {}, {x, y, z}, 0, 3}; }
    static TagView of_int(int code, std::int64_t value) { return {code, {}, {0, 0, 0}, value, 3}; }
    static TagView of_marker() { return {group::xdata, {}, {0, 0, 0}, 0, 3}; }  // -3
    // A view of tag, valid while tag is.
    static TagView of(const Tag& tag) {
        return {tag.code, tag.text, {tag.real[0], tag.real[1], tag.real[2]}, tag.integer, tag.dims};
    }
};

using TagViews = std::vector<TagView>;

struct Variable {
    Kind kind = Kind::real;  // real, int16 or text
    double real = 0;
    std::int16_t integer = 0;
    std::string text;
};

// The values LTSCALE may take, whether set or read from a drawing.
inline bool ltscale_allowed(double value) { return value > 0 && value < 1e300; }

class Drawing {
public:
    Drawing();
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // A number that tells this drawing's entity names from any other's.
    std::uint32_t id() const { return id_; }

    // The DXF version it was read in, and is saved in unless another is
    // asked for: R12 for a new drawing. From R2000 on, entities carry
    // subclass markers and owners, and blocks have records.
    DxfVersion version() const { return version_; }
    void set_version(DxfVersion version) { version_ = version, save_version_ = version; }
    // The version it is saved in: its own, unless another is chosen.
    DxfVersion save_version() const { return save_version_; }
    void set_save_version(DxfVersion version) { save_version_ = version; }
    // Whether it may hold entities laid out as R2000 and later lay them out
    // (with subclass markers): read from such a file, or brought by a
    // symbol drawing of such a version.
    bool holds_later_entities() const { return version_ != DxfVersion::r12 || later_entities_; }
    void note_later_entities() { later_entities_ = true; }

    // --- handles
    // The handle the next entity or table entry given one takes: above
    // every handle of the file the drawing was read from. Entities the host
    // makes get theirs when they are saved, in the order the save writes
    // them, which keeps a save of a session the same from one build to the
    // next; what a symbol drawing brings gets them at once, so that the
    // pointers between them can be rewritten.
    std::uint64_t next_handle() const { return next_handle_; }
    void set_next_handle(std::uint64_t handle) { next_handle_ = handle; }
    std::uint64_t take_handle() { return next_handle_++; }

    // What holds handle: an entity, a block's BLOCK or ENDBLK, a table or
    // table entry or an object of the file's parts; Kind::none when nothing
    // does. O(1). Entities appended or replaced with a handle are filed as
    // they are stored and forgotten as roll_back() takes them back; the DXF
    // reader files the handles of what it reads itself, as it checks them.
    HandleHolder holder_of(std::uint64_t handle) const { return handles_.find(handle); }
    // The same for handle text ("1F"); Kind::none for text that is no handle.
    HandleHolder holder_of(std::string_view handle) const;
    const HandleIndex& handles() const { return handles_; }
    // Files handle as held by holder; false when something holds it already.
    bool file_handle(std::uint64_t handle, const HandleHolder& holder) { return handles_.add(handle, holder); }
    // The holder of handle, no entity, is holder from now: an object moved
    // within its section. False when no such holder holds it.
    bool move_handle(std::uint64_t handle, const HandleHolder& holder) { return handles_.move(handle, holder); }
    // The handle of entity id, when it has one.
    std::optional<std::uint64_t> handle_of(EntityId id) const;

    // --- entities
    // Appends an entity to space (model_space or a block index) and returns
    // it. An ATTDEF appended to a block is also recorded as one of its
    // attribute definitions.
    EntityId append(std::int32_t space, const TagList& tags);
    // The same from views, whose texts are copied into the drawing: for
    // entities made of texts held elsewhere (INSERT's attributes).
    EntityId append(std::int32_t space, const TagViews& tags);
    // The same from tags already packed as the drawing stores them (the
    // format of hostsim/drawing/packed.h). The bytes are copied. For the DXF
    // reader, which packs straight from the file and knows has_handle:
    // whether a 5 group stands before any extended data; it files the
    // handle in the index itself, once it has checked it.
    EntityId append_packed(std::int32_t space, const unsigned char* data, std::size_t size, bool has_handle);
    // For a builder that makes many entities of the same few shapes (the
    // host's INSERT): the number of the shape id is stored in, 0 when it is
    // kept without one; and the kind of each of that shape's slots, in the
    // order of its tags: 0 when the tag's value is fixed in the shape, 1
    // when it is the entity's own and stored whole, 2 when a point of which
    // only the coordinates its file wrote are stored. Shapes are never
    // taken back, so a shape's number stays good for the drawing's life.
    std::uint32_t shape_of(EntityId id) const;
    std::vector<std::uint8_t> shape_slots(std::uint32_t shape) const;
    // Appends to model space an entity of shape (not 0), with no handle,
    // whose open values, in the stored format, are the size bytes at open:
    // the caller has made sure that its tags are those the shape fixes.
    EntityId append_in_shape(std::uint32_t shape, const unsigned char* open, std::size_t size);
    // Room for entities written straight in their shapes (an insert, its
    // ATTRIBs and its SEQEND): most bytes at the end of the drawing's, good
    // until the drawing next changes. The caller writes each entity there in
    // turn, its head (packed::Shapes::put_head, with no handle) and then its
    // open values, and appends them with append_written.
    unsigned char* room_for_shapes(std::size_t most) { return room(most); }
    // One of the entities append_written appends: its shape, and where its
    // bytes end.
    struct Written {
        std::uint32_t shape;
        const unsigned char* end;
    };
    // Appends to model space the count entities written from the start of
    // room_for_shapes's room, in turn, each as append_in_shape appends it.
    // May fail for want of memory with some of them appended, as count calls
    // of append_in_shape may; roll_back takes them back.
    void append_written(const Written* entities, std::size_t count);
    // The same for an entity that a reader's worker encoded already, on
    // packed::Shapes of its own, as known says (its shape numbered here by
    // shape_keyed()): stored as append_packed above stores it, with no
    // second match when the shape is the one expected.
    EntityId append_packed(std::int32_t space, const unsigned char* data, std::size_t size, bool has_handle,
                           const packed::Known& known);
    // The number of the drawing's shape of key (a packed::Shapes key), 0
    // when it has none such yet.
    std::uint32_t shape_keyed(std::string_view key) const;
    // Replaces the tags of id whole (its space and place stay). tags must
    // not view the drawing's own bytes.
    void replace(EntityId id, const TagList& tags);
    void replace(EntityId id, const TagViews& tags);
    // Changes the data of id to wanted, as a whole list of entity data: its
    // first tags replace the entity's (which keeps its type when wanted names
    // none), and the extended data of each application wanted names
    // replaces that application's, the others' staying. Its handle and
    // owner stay the drawing's, whatever wanted says of them. False, with id
    // unchanged, when wanted names another type, an insert of a block not
    // defined, an application not registered, or extended data that does
    // not begin with its application. current and merged are storage kept
    // by the caller from one call to the next; wanted must not view the
    // drawing's own bytes.
    bool modify(EntityId id, const TagViews& wanted, TagList& current, TagViews& merged);

    // The tags of a new list of entity data, one at a time, read from
    // wherever the list lies, so that a list need not be turned into views
    // before it is known what change it makes.
    class NewTags {
    public:
        enum class Next {
            tag,    // the next tag was put in tag
            end,    // there are no more
            unfit,  // the next is none that modify would take
        };
        // The next tag; its text stays valid while the list does.
        virtual Next next(TagView& tag) = 0;
        // Takes the next tag and says whether it is there and holds what
        // stored does, as it would be packed (the same code, text, bits of
        // its reals, integer, or point in as many dimensions). A list that
        // can compare where it lies, without making a view, says so
        // quicker.
        virtual bool next_is(const TagView& stored);

    protected:
        ~NewTags() = default;
    };
    // The change that an import makes of every marker it places, found in
    // one walk of wanted against the entity as it is stored: the entity's
    // own tags given back as they are, followed by the extended data of
    // applications it has none of. That data is appended (extend), which
    // true says, and false that modify would refuse the change, with id
    // unchanged. Nothing, with nothing done, when wanted is another change
    // (or holds something unfit): modify_whole makes that. added is
    // storage kept by the caller. Wanted is a NewTags; defined in
    // hostsim/drawing/appending.h, which its callers include.
    template <typename Wanted>
    std::optional<bool> append_extended_data(EntityId id, Wanted& wanted, TagViews& added);
    // modify, for a change that is not append_extended_data's.
    bool modify_whole(EntityId id, const TagViews& wanted, TagList& current, TagViews& merged);
    // Appends tags to those of id, which stay as they are: extended data
    // added to an entity. tags must not view the drawing's own bytes.
    void extend(EntityId id, const TagViews& tags);
    TagList tags(EntityId id) const;
    // The same tags into list, reusing its storage: a list kept from one
    // call to the next unpacks an entity with next to no allocation.
    void tags_into(EntityId id, TagList& list) const;
    // The same tags as views into list, with no copy of any text: for
    // readers that only look (the DXF save).
    void views_into(EntityId id, TagViews& list) const;
    // Calls each(const TagView&) with the tags of id in order, read straight
    // from where they are stored, while it returns true: for a reader that
    // looks at each tag once and needs no list of them. The views are valid
    // while the drawing is unchanged. Defined in hostsim/drawing/packed.h,
    // which its callers include.
    template <typename Each>
    void visit_tags(EntityId id, Each&& each) const;
    bool valid(EntityId id) const { return id < entities_.size(); }
    std::size_t entity_count() const { return entities_.size(); }
    std::int32_t space_of(EntityId id) const;

    // The entity after id in its space, if any.
    std::optional<EntityId> next(EntityId id) const;
    const ModelSpace& model() const { return model_; }
    // Calls each(EntityId id, const unsigned char* stored) for every entity
    // of model space in order, with stored(id): the store walked in order,
    // for a reader that looks at every entity (a selection).
    template <typename Each>
    void visit_model(Each&& each) const {
        const std::vector<ModelSpace::Run>& runs = model_.runs_;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const std::size_t end = k + 1 < runs.size() ? runs[k + 1].position : model_.size_;
            const EntityId first = runs[k].first;
            auto record = entities_.begin() + static_cast<std::ptrdiff_t>(first);
            for (std::size_t position = runs[k].position; position < end; ++position, ++record) {
                each(static_cast<EntityId>(first + (position - runs[k].position)), record->data);
            }
        }
    }
    // The last main entity of model space: not an ATTRIB, VERTEX or SEQEND.
    std::optional<EntityId> last_main() const;

    // Fast reads of one entity's packed tags, without unpacking it.
    std::string_view type_of(EntityId id) const;
    std::optional<std::string_view> text_of(EntityId id, int code) const;
    std::optional<std::array<double, 3>> point_of(EntityId id, int code) const;
    // Whether id has a handle (a 5 group before its extended data), known
    // without reading its tags.
    bool has_handle(EntityId id) const;
    // The bytes id is stored as, read by shapes(): for a reader that
    // formats each shape's fixed tags once rather than viewing every tag of
    // every entity (the DXF save). Valid until the drawing changes.
    const unsigned char* stored(EntityId id) const { return entities_[id].data; }
    const packed::Shapes& shapes() const { return *shapes_; }

    // --- blocks
    Block* find_block(std::string_view name);
    const Block* find_block(std::string_view name) const;
    std::int32_t block_index(std::string_view name) const;  // -1 when absent
    Block& block(std::int32_t index) { return blocks_[static_cast<std::size_t>(index)]; }
    const Block& block(std::int32_t index) const { return blocks_[static_cast<std::size_t>(index)]; }
    std::size_t block_count() const { return blocks_.size(); }
    // Defines a new, empty block (name must not be defined yet).
    std::int32_t add_block(const std::string& name, const TagList& header, const TagList& end);

    // --- tables
    // The entry name of table BLOCK, LAYER or APPID (either in any case) as
    // tags: its type, its name as stored, its flags and, for a block, its
    // base point. Nothing when there is no such entry. A block entry's
    // block is put in *block when block is given.
    std::optional<TagList> table_entry(std::string_view table, std::string_view name,
                                       const Block** block = nullptr) const;
    // The entry of block name in table BLOCK as table_entry has it, viewed
    // in entry (valid while the block is), with no copy of its texts; the
    // block, or nullptr when there is none.
    const Block* block_entry(std::string_view name, std::array<TagView, 4>& entry) const;
    const std::vector<std::string>& layers() const { return layers_.names(); }
    // Adds layer name; false when it was there in some case.
    bool add_layer(const std::string& name) { return layers_.add(name); }
    // Layer name, in any case, as it is stored; nullptr when there is none.
    const std::string* layer_name(std::string_view name) const { return layers_.find(name); }
    std::optional<std::size_t> layer_index(std::string_view name) const { return layers_.index_of(name); }
    // The look the host gave layer name, in any case, or nullptr: a layer
    // it never set looks as its entry in the file says, or colour 7 and
    // CONTINUOUS when it had none.
    const LayerLook* layer_look(std::string_view name) const;
    // Sets the look of layer name, which the drawing has; false when it has not.
    bool set_layer_look(std::string_view name, const LayerLook& look);
    // The linetypes the host defined, in the order it did; a save adds
    // them to the LTYPE table.
    const std::vector<LinetypeDefinition>& linetypes() const { return linetypes_; }
    void add_linetype(LinetypeDefinition linetype) { linetypes_.push_back(std::move(linetype)); }
    const std::vector<std::string>& applications() const { return apps_.names(); }
    bool has_application(std::string_view name) const { return apps_.find(name) != nullptr; }
    // Registers name; false when it was registered already.
    bool add_application(const std::string& name);

    // --- variables saved with the drawing ($LTSCALE ...), by name without $
    std::map<std::string, Variable>& variables() { return variables_; }
    const std::map<std::string, Variable>& variables() const { return variables_; }

    // Table entries a symbol drawing brought (of the layers, linetypes and
    // text styles it uses), in the order brought: written with the table
    // of their name, after the drawing's own entries, without the handles
    // and pointers of the drawing they came from.
    struct BroughtEntry {
        std::string table;  // LAYER, LTYPE, STYLE
        RawTags tags;
    };
    const std::vector<BroughtEntry>& brought_entries() const { return brought_; }
    void bring_entry(std::string table, RawTags tags) { brought_.push_back({std::move(table), std::move(tags)}); }

    // The parts of the file this drawing was read from; empty for a new one.
    std::shared_ptr<FileParts>& file_parts() { return file_parts_; }
    const std::shared_ptr<FileParts>& file_parts() const { return file_parts_; }

    // A count that changes whenever an entity of a block is added or
    // replaced, so that what was read from a block's entities can be kept
    // until then.
    std::uint64_t blocks_revision() const { return blocks_revision_; }

    // Bytes held by the packed entities, for benchmarks.
    std::size_t packed_bytes() const { return packed_bytes_; }
    // The shapes its entities share (hostsim/drawing/packed.h).
    std::size_t shape_count() const;

    // --- taking back a change that could not be finished
    // How much the drawing holds at a moment: what roll_back() returns to.
    struct Mark {
        std::size_t entities, model, blocks, layers, applications, brought, linetypes, holders;
        std::uint64_t next_handle;
    };
    Mark mark() const {
        return {entities_.size(),     model_.size(),    blocks_.size(),    layers_.names().size(),
                apps_.names().size(), brought_.size(), linetypes_.size(), handles_.others(),
                next_handle_};
    }
    // Takes back every entity, block, layer and application added since
    // mark, and their handles, so that a change that ran out of memory half way leaves the
    // drawing as it was. Entities replaced meanwhile stay replaced. Nothing
    // it does allocates.
    void roll_back(const Mark& mark);
    // Gives back the memory of the entities taken back: the chunks at the
    // end that no entity's bytes lie in any more are freed, and the room
    // after the last entity's bytes is used again. For UNDO, which may take
    // back a million points; as the scan of every entity it needs a little
    // memory for, it gives back nothing when even that cannot be had.
    void release_unused() noexcept;
    // Bytes the packed entities' chunks hold, used or not.
    std::size_t reserved_bytes() const;

private:
    // An entity: where its bytes are, in the stored format of
    // packed::Shapes, which also says whether it has a handle. Its space
    // and place in it are its run's. 8 bytes, as a drawing may hold millions.
    struct Record {
        const unsigned char* data;
    };
    // Entities stored one after the other in one space: those from first
    // up to the next run's first, at position and on in the space's list.
    // An import makes one for model space and one for each block it
    // defines on the way.
    struct Run {
        EntityId first;
        std::int32_t space;
        std::uint32_t position;
    };
    const Run& run_of(EntityId id) const;

    // Where the next size bytes of packed entities go: the rest of the last
    // chunk, or a new chunk. The caller then counts them in chunk_used_.
    unsigned char* room(std::size_t size);
    // Stores the entity shapes_ encoded last: with shape and its open
    // values, or, when shape is 0, as its plain tags, of plain_size()
    // bytes, which write_plain writes at the pointer it is given.
    template <typename PlainSize, typename WritePlain>
    const unsigned char* store_encoded(std::uint32_t shape, bool has_handle, PlainSize&& plain_size,
                                       WritePlain&& write_plain);
    // The same with open values open rather than shapes_'.
    template <typename PlainSize, typename WritePlain>
    const unsigned char* store_encoded(std::uint32_t shape, std::string_view open, bool has_handle,
                                       PlainSize&& plain_size, WritePlain&& write_plain);
    template <typename Tags>
    const unsigned char* pack(const Tags& tags);
    template <typename Tags>
    EntityId append_tags(std::int32_t space, const Tags& tags);
    // Files record, packed already, as the next entity of space; type is
    // its entity type (an ATTDEF of a block is noted as one).
    EntityId store(Record record, std::int32_t space, std::string_view type);
    // Files the entity of shape with open values open (shape 0: its size
    // bytes of plain tags, data) in space.
    EntityId store_packed(std::int32_t space, std::uint32_t shape, std::string_view open, const unsigned char* data,
                          std::size_t size, bool has_handle);
    std::size_t size_of(const Record& record) const;
    template <typename Tags>
    void replace_tags(EntityId id, const Tags& tags);
    // extend, of an entity whose bytes end at end when it is known (the
    // walk of its tags found it), else nullptr.
    void extend_ending(EntityId id, const TagViews& tags, const unsigned char* end);

    std::uint32_t id_;
    DxfVersion version_ = DxfVersion::r12;
    DxfVersion save_version_ = DxfVersion::r12;
    bool later_entities_ = false;
    std::uint64_t next_handle_ = 1;
    HandleIndex handles_;
    std::deque<Record> entities_;
    std::vector<Run> runs_;  // in the order of their first
    ModelSpace model_;
    std::vector<Block> blocks_;
    // The blocks by a hash of their name's upper case (name_hash), so that
    // a name is looked up as it is given, with no upper-case copy made for
    // every INSERT: the newest block of each hash, and for each block the
    // one before it with the same hash (-1: none).
    std::unordered_map<std::uint64_t, std::int32_t> block_names_;
    std::vector<std::int32_t> same_hash_;  // by block index
    NameList layers_;
    std::vector<std::optional<LayerLook>> looks_;  // by place in layers_, as far as one was set
    std::vector<LinetypeDefinition> linetypes_;
    NameList apps_;
    std::map<std::string, Variable> variables_;
    std::shared_ptr<FileParts> file_parts_;
    std::vector<BroughtEntry> brought_;

    struct FreeChunk {
        void operator()(unsigned char* chunk) const;
    };
    using Chunk = std::unique_ptr<unsigned char[], FreeChunk>;
    std::unique_ptr<packed::Shapes> shapes_;
    std::vector<Chunk> chunks_;
    std::vector<std::size_t> chunk_sizes_;  // the size of each of chunks_
    std::size_t chunk_used_ = 0;
    std::size_t chunk_size_ = 0;
    std::size_t packed_bytes_ = 0;
    // The bytes of the entity stored last, which a replace of it may use
    // again: a marker gets its extended data right after it is placed.
    const unsigned char* last_data_ = nullptr;
    std::uint64_t blocks_revision_ = 0;
    // The block and the application append_extended_data found last, by
    // their places: an import asks for the same two at every marker. A
    // place is taken only while it holds that name still.
    std::size_t appended_block_ = 0;
    std::size_t appended_app_ = 0;
};

// Upper case of an ASCII name; block, layer and application names compare
// without regard to case.
std::string upper(std::string_view name);
// Whether text, in any case, is wanted, which is in upper case already;
// no copy is made.
inline bool same_upper(std::string_view text, std::string_view wanted) {
    if (text.size() != wanted.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        char c = text[k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != wanted[k]) return false;
    }
    return true;
}

// Whether name may be registered as an application: 1 to 255 letters,
// digits, '_', '-' and '$'.
bool is_application_name(std::string_view name);

// A new drawing from the built-in template: blocks KVNODE (three prompted
// attributes: number, elevation, description; a small circle) and 2DNODE (a
// small cross), layer 0, LTSCALE 1.
std::unique_ptr<Drawing> template_drawing();

// Defines block name in drawing from the template when it is one of the
// template's blocks (KVNODE, 2DNODE, in any case) and drawing lacks it:
// the same definition a new drawing has. Its name as defined, or nothing
// when name is no template block or drawing has it already.
std::optional<std::string> define_template_block(Drawing& drawing, std::string_view name);

}  // namespace hostsim
