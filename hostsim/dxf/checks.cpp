// The checks of the DXF reader beyond its grammar: of the file before it
// is parsed, and of the entities it takes, in file order.
#include "hostsim/dxf/checks.h"

#include <charconv>

namespace hostsim::dxf {

namespace {

// A binary DXF opens with a line that ends in these words, then SUB and NUL.
constexpr char binary_mark_text[] = "Binary DXF\r\n\x1a";
constexpr std::string_view binary_mark(binary_mark_text, sizeof binary_mark_text);  // with its NUL

// The mark may stand anywhere in the first line, since the words before it are not checked, but a
// newline ahead of it rules the file out. So an ASCII file that holds the same bytes further down
// is still read as ASCII.
bool is_binary(std::string_view start) {
    const std::size_t at = start.find(binary_mark);
    return at != std::string_view::npos && start.substr(0, at).find('\n') == std::string_view::npos;
}

// The version a binary DXF names in its $ACADVER, if it can be found.
std::string binary_version(std::string_view text) {
    const auto at = text.find("$ACADVER");
    if (at == std::string_view::npos) return {};
    // The search starts past the eight characters of the variable's name, which itself contains
    // "AC", and takes a match at most eight bytes further on. With the name at 100, a version may
    // start from 108 to 116; a later "AC" belongs to something else.
    const auto version = text.find("AC", at + 8);
    if (version == std::string_view::npos || version > at + 16) return {};
    std::string result;
    // At most eight characters are taken, and a NUL ends the text sooner.
    for (std::size_t k = version; k < text.size() && k < version + 8 && text[k] != '\0'; ++k) result += text[k];
    return result;
}

// The type of a packed entity, its first tag's text.
std::string_view type_of(const unsigned char* data, std::size_t size) {
    packed::Cursor cursor(data, size);
    return cursor.next() && cursor.code == group::entity_type ? trim(cursor.text()) : std::string_view();
}

}  // namespace

// A text shorter than three bytes yields a shorter substr, which compares unequal, so it comes
// back as it was.
std::string_view without_bom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// True means refused, with error filled in; on false, error is left untouched. Only start is
// searched for the version, so the message goes without one when $ACADVER lies beyond it.
bool refuse_early(std::string_view start, bool whole, const std::string& name, std::string& error) {
    if (is_binary(start)) {
        const std::string version = binary_version(start);
        error = name + ": a binary DXF file" + (version.empty() ? std::string() : " of version " + release_of(version)) +
                "; this host reads ASCII DXF only";
        return true;
    }
    // Blank text proves an empty file only when start is all of it; otherwise the drawing may
    // begin further on. An empty start also gives npos here.
    if (whole && start.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        error = name + ": the file is empty, not a DXF drawing";
        return true;
    }
    return false;
}

bool readable_version(std::string_view version) {
    if (version.size() == 6 && version.substr(0, 2) == "AC") {
        int number = 0;
        // from_chars stops without an error at the first character that is no digit, so the end
        // pointer is checked as well: "AC10x5" parses as 10, stops two characters short and is
        // turned down.
        const auto result = std::from_chars(version.data() + 2, version.data() + 6, number);
        if (result.ec == std::errc() && result.ptr == version.data() + 6) {
            // Numbers up to 1009 pass without a lookup, while later ones need a code that
            // version_of_code knows. AC1009 is taken by the first test, and AC1015 goes on to the
            // second.
            return number <= 1009 || version_of_code(version).has_value();
        }
        return false;
    }
    return version.substr(0, 4) == "AC1." || version.substr(0, 4) == "AC2.";
}

// A code in the list gets its release in brackets, as "AC1015 (R2000)"; any other comes back
// unchanged, so messages can name versions this list does not have.
std::string release_of(std::string_view version) {
    static const std::pair<const char*, const char*> known[] = {
        {"AC1012", "R13"},   {"AC1014", "R14"},   {"AC1015", "R2000"}, {"AC1018", "R2004"},
        {"AC1021", "R2007"}, {"AC1024", "R2010"}, {"AC1027", "R2013"}, {"AC1032", "R2018"}};
    for (const auto& [code, release] : known) {
        if (version == code) return std::string(version) + " (" + release + ")";
    }
    return std::string(version);
}

std::string hex(std::uint64_t value) {
    // A 64-bit value takes at most 16 hexadecimal digits, so to_chars cannot run out of room and
    // its error code needs no check. It writes no NUL, hence the string is built from the two
    // ends. 255 gives "FF", without leading zeros.
    char text[17];
    const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
    std::string result(text, end);
    return upper(result);
}

// --- the order and the handles of the entities

bool Filing::take(std::int32_t space, Sequences& sequences, const unsigned char* data, std::size_t size,
                  std::size_t line, const EntityFacts& facts, const packed::Known& known) {
    // The type is passed as a function, so the packed data is decoded only if before() asks for
    // it.
    const Sequences::Step step = sequences.before(facts, line, [&] { return type_of(data, size); });
    if (step == Sequences::Step::refuse) return mode_.fail(line, sequences.why());
    // The missing end of sequence is appended before this entity is, so that it stands ahead of it
    // in the space.
    if (step == Sequences::Step::close_first) close_sequence(space, sequences, line);
    if (facts.has_handle && facts.handle_readable && facts.handle > largest_file_handle) {
        // This is tested before the append, so an entity refused for its handle never enters the
        // drawing.
        return mode_.fail(line, too_large(facts.handle));
    }
    const EntityId id = drawing_.append_packed(space, data, size, facts.has_handle, known);
    sequences.filed(id);
    // Pointers cannot be judged yet, as they may name something further down the file. The entity
    // is only remembered here, for mend_entity_pointers() and for the search for owners in
    // mend_objects().
    if (owners_ && facts.has_pointers) pointing_.push_back(Pointing{id, line});
    if (facts.has_handle && (!facts.handle_readable || facts.handle == 0)) {
        // Two kinds wait for give_new_handles(): a handle that is unreadable or 0, marked true
        // here, and one already held, marked false below. The first entity to file a handle keeps
        // it. An entity without any handle is not listed.
        repeated_.push_back(Holder{Place::entity, id, space, line, 0, true});
    } else if (facts.has_handle && !drawing_.file_handle(facts.handle, HandleHolder::entity(id))) {
        repeated_.push_back(Holder{Place::entity, id, space, line, 0, false});
    }
    if (owners_) {
        // The owner is judged against the sequence owner left by an earlier entity; only
        // afterwards does an insert with attributes or a polyline become the one that the members
        // after it may name.
        if (const auto due = wrong_owner(space, facts)) mend_owner(id, *due, line);
        if (facts.role == EntityFacts::Role::insert_with_attributes || facts.role == EntityFacts::Role::polyline) {
            // 0 stands for no usable handle and matches no member, because wrong_owner() compares
            // only owners other than 0.
            sequence_owner_ = facts.handle_readable ? facts.handle : 0;
        }
    }
    // The inserts of blocks, for the walk that finds a block inserting
    // itself.
    if (space != model_space && same_upper(drawing_.type_of(id), "INSERT")) {
        if (const auto inserted = drawing_.text_of(id, group::name)) {
            // The name is kept rather than a block index, because the block may be defined further
            // down; no_block_inserts_itself() looks the names up once the blocks are there.
            block_inserts_.push_back(BlockInsert{space, std::string(*inserted), line});
        }
    }
    return true;
}

// False comes only from a handle above the limit, which refuses the file. One that is unreadable,
// 0 or already held is put on the list for give_new_handles(), and the answer is still true.
bool Filing::check_handle(std::string_view text, const Holder& holder) {
    std::uint64_t value = 0;
    if (!hex_value(text, value) || value == 0) {
        repeated_.push_back(holder);
        repeated_.back().no_handle = true;
        return true;
    }
    if (value > largest_file_handle) return mode_.fail(holder.line, too_large(value));
    if (!drawing_.file_handle(value, held_by(holder))) repeated_.push_back(holder);
    return true;
}

HandleHolder Filing::held_by(const Holder& holder) {
    using Kind = HandleHolder::Kind;
    // The block field has two meanings: the block's index for a block's header or end, and the
    // table's index for a table or its entries, as table_handle() fills it. For an entity it is
    // the space, and is not used here.
    const auto index = static_cast<std::uint32_t>(holder.block);
    switch (holder.place) {
        case Place::entity: return HandleHolder::entity(holder.id);
        case Place::block_header: return {Kind::block_header, index, 0};
        case Place::block_end: return {Kind::block_end, index, 0};
        case Place::table_head: return {Kind::table, index, 0};
        case Place::table_entry: return {Kind::table_entry, index, static_cast<std::uint32_t>(holder.entry)};
    }
    return {};
}

// Tags without a handle are accepted and put on no list, so give_new_handles() does not touch
// them.
bool Filing::listed_handle(const TagList& tags, std::size_t line, Place place, std::int32_t block) {
    const Tag* handle = find_tag(tags, group::handle);
    return handle == nullptr || check_handle(handle->text, Holder{place, 0, block, line, 0, false});
}

namespace {

// The group that holds the handle of a TABLE or an entry of table: 5, and
// 105 for an entry of DIMSTYLE.
int handle_code(std::string_view table, Filing::Place place) {
    return place == Filing::Place::table_entry && same_upper(trim(table), "DIMSTYLE") ? group::dimstyle_handle
                                                                                        : group::handle;
}

template <typename Tags>
auto* handle_tag(Tags& tags, int code) {
    for (auto& tag : tags)
        if (tag.code == code) return &tag;
    // The cast gives the null pointer the same type as the return above, which auto* needs to
    // deduce a single type. decltype does not evaluate tags[0], so an empty list is no problem.
    return static_cast<decltype(&tags[0])>(nullptr);
}

}  // namespace

bool Filing::table_handle(const RawTags& tags, std::size_t line, Place place, std::string_view table,
                          std::size_t table_index, std::size_t entry) {
    const RawTag* handle = handle_tag(tags, handle_code(table, place));
    if (handle == nullptr) return true;
    std::uint64_t value = 0;
    // From R2000 on, entities point to table entries by handle: a repeated
    // one cannot be given a new handle without knowing which was meant.
    if (owners_ && hex_value(trim(handle->value), value) && value != 0) {
        // Here a handle held already makes raw_handle() refuse the file instead of listing it for
        // a new one. A handle that is unreadable or 0 goes on to check_handle() below even from
        // R2000 on, since nothing can point to it.
        const Holder holder{place, 0, static_cast<std::int32_t>(table_index), line, entry, false};
        // front() exists, because the handle was found among these tags.
        return raw_handle(handle->value, line, place == Place::table_head ? "TABLE" : trim(tags.front().value),
                          held_by(holder));
    }
    return check_handle(handle->value, Holder{place, 0, static_cast<std::int32_t>(table_index), line, entry, false});
}

// Each fault is counted, but text is called only while there is room for its message, so a file
// with very many faults does not pay for building them all. It is called at once or not at all, so
// lambdas may capture locals by reference.
void Filing::note(const std::function<std::string()>& text) {
    if (noted_++ < notes_named) notes_.push_back(text());
}

// The messages are moved out, so this is to be called once, after the last mending step; the total
// is added only when some went unnamed.
std::vector<std::string> Filing::notes() {
    std::vector<std::string> all = std::move(notes_);
    if (noted_ > notes_named) {
        all.push_back(mode_.name() + ": " + std::to_string(noted_) + " faults were mended, the first " +
                      std::to_string(notes_named) + " named above");
    }
    return all;
}

std::string Filing::too_large(std::uint64_t handle) const {
    return "handle " + hex(handle) + " is above " + hex(largest_file_handle) +
           " and leaves no room for the handles of new entities";
}

// The added SEQEND takes the layer of the entity whose sequence it ends, or layer "0" if that one
// names none. It is given no handle here.
void Filing::close_sequence(std::int32_t space, const Sequences& sequences, std::size_t line) {
    const auto layer = drawing_.text_of(sequences.closed_owner(), group::layer);
    const std::string owner_layer = layer ? std::string(*layer) : std::string("0");
    drawing_.append(space, TagList{Tag::of_text(group::entity_type, "SEQEND"),
                                    Tag::of_text(group::layer, owner_layer)});
    note([&] { return mode_.where(line) + sequences.closed(); });
}

// Fresh handles are handed out in the order the faults were found, and next_handle is left past
// the last: from 2F0, three holders take 2F0, 2F1 and 2F2 and leave 2F3. It must start above every
// handle in use, as the result of filing the new ones is not looked at. tables must still be in
// the order and have the entries that table_handle() was told of.
void Filing::give_new_handles(std::uint64_t& next_handle, std::vector<FileParts::Table>& tables) {
    for (const Holder& holder : repeated_) {
        const std::uint64_t fresh = next_handle++;
        std::string old;
        if (holder.place == Place::table_head || holder.place == Place::table_entry) {
            FileParts::Table& table = tables[static_cast<std::size_t>(holder.block)];
            // The tag is there: table_handle() lists a holder only after finding it by this same
            // choice of code.
            RawTag* handle = handle_tag(holder.place == Place::table_head ? table.head : table.entries[holder.entry],
                                        handle_code(table.name, holder.place));
            // The old text is kept for the note below, which quotes it after the tag has been
            // overwritten.
            old = std::move(handle->value);
            handle->value = hex(fresh);
        } else {
            // An entity's tags are a copy that is edited and then put back with replace(), while a
            // block's header or end is changed in place through the reference. Whatever points to
            // the old handle goes on meaning the first holder.
            TagList tags;
            if (holder.place == Place::entity) tags = drawing_.tags(holder.id);
            Block* block = holder.place == Place::entity ? nullptr : &drawing_.block(holder.block);
            TagList& list = block == nullptr ? tags : holder.place == Place::block_header ? block->header
                                                                                                  : block->end;
            for (Tag& tag : list) {
                if (tag.code == group::handle) {
                    old = tag.text;
                    tag.text = hex(fresh);
                    break;
                }
            }
            if (block == nullptr) drawing_.replace(holder.id, tags);  // which files the new handle
        }
        // replace() has filed an entity's new handle already; the other places have to be filed
        // here, or pointers to them would later count as dangling.
        if (holder.place != Place::entity) drawing_.file_handle(fresh, held_by(holder));
        note([&] {
            const std::string given = "; this one is given handle " + hex(fresh);
            if (holder.no_handle)
                return mode_.where(holder.line) + "handle \"" + std::string(trim(old)) +
                       "\" is not a hexadecimal number above 0" + given;
            return mode_.where(holder.line) + "handle " + std::string(trim(old)) + " is held by an entity before" +
                   given;
        });
    }
}

// --- owners

bool Filing::raw_handle(std::string_view text, std::size_t line, std::string_view what, const HandleHolder& holder) {
    // In contrast to check_handle(), nothing is listed for mending: an unreadable handle or 0 is
    // let through unfiled, and one that is too large or already held refuses the file.
    std::uint64_t value = 0;
    if (!hex_value(trim(text), value)) return true;
    if (value > largest_file_handle) return mode_.fail(line, too_large(value));
    if (value == 0 || drawing_.file_handle(value, holder)) return true;
    return mode_.fail(line, "handle " + hex(value) + " of this " + std::string(what) +
                                " is held by an entry or entity before, and what points to it cannot be told apart");
}

void Filing::block_record(std::string_view name, std::string_view text) {
    std::uint64_t value = 0;
    if (!hex_value(trim(text), value)) return;
    // Names are compared trimmed and in upper case, here and in block_owner(), so "*Model_Space"
    // and "*MODEL_SPACE" are one record. A record whose handle cannot be read is not entered, and
    // a block of that name is then refused.
    const std::string key = upper(trim(name));
    records_.emplace(key, value);
    if (key == "*MODEL_SPACE") model_record_ = value;
    if (key == "*PAPER_SPACE") paper_record_ = value;
}

// This has to run for a block before take() sees the block's entities: wrong_owner() finds their
// due owner in block_records_, and without an entry there it leaves their owners alone. tags are
// the block's header or end, and are changed in place.
bool Filing::block_owner(std::int32_t index, TagList& tags, std::size_t line) {
    const std::string& name = drawing_.block(index).name;
    const auto found = records_.find(upper(trim(name)));
    if (found == records_.end()) return mode_.fail(line, "block " + name + " has no entry in the BLOCK_RECORD table");
    const std::uint64_t record = found->second;
    // Blocks skipped so far read as 0, which means no record is known. Index 4 on a list of two
    // makes it five long, with 0 at 2 and 3 until those blocks come.
    if (block_records_.size() <= static_cast<std::size_t>(index)) block_records_.resize(index + 1, 0);
    block_records_[static_cast<std::size_t>(index)] = record;
    Tag* owner = find_tag(tags, group::owner);
    std::uint64_t named = 0;
    // The handles are compared as numbers, so "1f" and "01F" both match record 1F and keep their
    // spelling.
    if (owner != nullptr && hex_value(trim(owner->text), named) && named == record) return true;
    const std::string what = tags.empty() ? std::string("BLOCK") : tags.front().text;
    // One that names none is given its owner as it is saved.
    if (owner == nullptr) return true;
    notes_.push_back(mode_.where(line) + "the " + what + " of block " + name + " names owner " +
                     std::string(trim(owner->text)) + ", not its block record " + hex(record) + "; it is given that");
    owner->text = hex(record);
    return true;
}

// Only a file whose owners are checked needs the record, because model_record_ is what
// wrong_owner() hands to stray entities of model space.
bool Filing::has_model_space() {
    if (!owners_ || model_record_ != 0) return true;
    return mode_.refuse("the drawing has no model space: its BLOCK_RECORD table has no *Model_Space entry");
}

// --- pointers

namespace {

// The application's group a 102 tag opens.
enum class Opened { none, reactors, extension_dictionary, other };

Opened group_opened(std::string_view value) {
    const std::string_view name = trim(value);
    if (name == "{ACAD_REACTORS") return Opened::reactors;
    if (name == "{ACAD_XDICTIONARY") return Opened::extension_dictionary;
    return opens_group(name) ? Opened::other : Opened::none;
}

// The text of a tag of an entity or of a file's parts.
std::string& text_of(Tag& tag) { return tag.text; }
// The two overloads let mend_pointers() be one template for the tags of entities and the raw tags
// of objects.
std::string& text_of(RawTag& tag) { return tag.value; }

// Mends the pointers of one entity or object, tags[begin, end), that point
// at nothing drawing holds, each told through tell(what was done); its
// owner, the first 330 outside any group, is left to the caller. entries:
// the tags are a DICTIONARY's, whose 350 and 360 after a 3 are entries.
// The end of what it looks at, which moves back as tags are left out.
template <typename Tags, typename Tell>
std::size_t mend_pointers(const Drawing& drawing, Tags& tags, std::size_t begin, std::size_t end, bool entries,
                          const Tell& tell) {
    Opened opened = Opened::none;
    std::size_t group_at = 0;
    bool dangling_dictionary = false;
    bool owner_seen = false;
    for (std::size_t k = begin; k < end; ++k) {
        const int code = tags[k].code;
        // Extended data ends the walk, so handles inside it stay as they came.
        if (code == group::xdata || code >= group::xdata_text) break;
        if (code == group::control_string) {
            // Groups are not nested here: a 102 met outside a group may open one, and the next 102
            // closes it whatever it says.
            if (opened == Opened::none) {
                opened = group_opened(text_of(tags[k]));
                group_at = k;
                dangling_dictionary = false;
                continue;
            }
            if (opened == Opened::extension_dictionary && dangling_dictionary) {
                // The whole group goes, its 102 tags with it.
                tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(group_at),
                           tags.begin() + static_cast<std::ptrdiff_t>(k + 1));
                // With the group's 102 tags at 4 and 6, three tags go, end drops by 3 and k
                // becomes 3, so that the loop's step lands on 4, the first tag after the group.
                end -= k + 1 - group_at;
                k = group_at - 1;
            }
            opened = Opened::none;
            continue;
        }
        if (!names_pointer(code)) continue;
        // Only the first 330 outside a group is the owner. Those inside a reactors group are
        // pointers like the others, and so is a second one outside.
        if (code == group::owner && opened == Opened::none && !owner_seen) {
            owner_seen = true;
            continue;
        }
        std::string& text = text_of(tags[k]);
        std::uint64_t value = 0;
        const bool readable = hex_value(trim(text), value);
        // 0 is a pointer to nothing and is valid as it stands. Text that is not hexadecimal cannot
        // name a holder, so it is mended like a dangling handle.
        if (readable && (value == 0 || drawing.holder_of(value).kind != HandleHolder::Kind::none)) continue;
        // This is a copy, because text refers into tags[k], which the cases below may erase or
        // overwrite.
        const std::string pointed = "\"" + std::string(trim(text)) + "\"";
        switch (opened) {
            case Opened::reactors:
                tell("its reactor " + pointed + " is nothing the drawing holds; it is left out");
                tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(k));
                // Both move back by one, so the next step looks at the tag that slid into this
                // place. A group that loses all its reactors keeps its two 102 tags.
                --end, --k;
                break;
            case Opened::extension_dictionary:
                tell("its extension dictionary " + pointed + " is nothing the drawing holds; it is left out");
                // The group is only marked here and is erased when its closing 102 is reached,
                // since its end is not known before that.
                dangling_dictionary = true;
                break;
            case Opened::other: break;  // an application's own data, kept as it came
            case Opened::none:
                // An entry is a name and the pointer after it, and the two go together, or the
                // name would be left to pair with whatever follows. With the name at 10 and the
                // pointer at 11, both are erased and k becomes 9, so the walk goes on at 10.
                if (entries && (code == 350 || code == 360) && k > begin && tags[k - 1].code == group::prompt) {
                    tell("its entry \"" + std::string(trim(text_of(tags[k - 1]))) + "\" points at " + pointed +
                         ", which is nothing the drawing holds; it is left out");
                    tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(k - 1),
                               tags.begin() + static_cast<std::ptrdiff_t>(k + 1));
                    end -= 2, k -= 2;
                    break;
                }
                tell("its " + std::to_string(code) + " points at " + pointed +
                     ", which is nothing the drawing holds; it is made 0");
                // The tag stays, with a pointer to nothing, so the tags around it keep their order
                // and number.
                text = "0";
                break;
        }
    }
    return end;
}

}  // namespace

// All handles of the file must be filed before this runs, those of tables and objects included, or
// pointers to them would be taken for dangling and cut.
void Filing::mend_entity_pointers() {
    TagList tags;
    for (const Pointing& entity : pointing_) {
        tags_of(entity.id, tags);
        bool changed = false;
        mend_pointers(drawing_, tags, 0, tags.size(), false, [&](const std::string& what) {
            changed = true;
            note([&] { return mode_.where(entity.line) + "the " + std::string(drawing_.type_of(entity.id)) + " here: " + what; });
        });
        // An entity with nothing to mend is not written back.
        if (changed) drawing_.replace(entity.id, tags);
    }
}

void Filing::tags_of(EntityId id, TagList& tags) const { drawing_.tags_into(id, tags); }

// Three passes over the section: dangling pointers are mended or cut, then owners that name
// nothing are replaced, then the index learns where the objects moved to. Owners come second
// because they are remembered by position, which cutting tags would shift. lines gives the line of
// each object for the notes.
void Filing::mend_objects(RawTags& section, std::uint32_t section_index, const std::vector<std::size_t>& lines) {
    // The objects, each from its 0 tag to the next.
    std::vector<std::size_t> starts;
    for (std::size_t k = 0; k < section.size(); ++k) {
        if (section[k].code == group::entity_type) starts.push_back(k);
    }
    if (starts.empty()) return;
    auto line_of = [&](std::size_t object) { return object < lines.size() ? lines[object] : 0; };
    // The pointers first, the object's ends moving as tags are left out.
    std::size_t shift = 0;
    for (std::size_t object = 0; object < starts.size(); ++object) {
        const std::size_t begin = starts[object] - shift;
        // starts still holds the old positions of the objects ahead, while section has already
        // shrunk, hence the shift added back for the last one. With starts 0, 10 and 20 in 30 tags
        // and two cut from the first object, the second runs from 8 to 18 and the third from 18 to
        // 28.
        const std::size_t end = (object + 1 < starts.size() ? starts[object + 1] : section.size() + shift) - shift;
        starts[object] = begin;
        // A copy is taken, as erasing tags moves the strings in section.
        const std::string type(trim(section[begin].value));
        const std::size_t now = mend_pointers(drawing_, section, begin + 1, end, type == "DICTIONARY",
                                              [&](const std::string& what) {
                                                  note([&] { return mode_.where(line_of(object)) + "the " + type + " here: " + what; });
                                              });
        shift += end - now;
    }
    // Then the owners: those that name nothing are given what owns them.
    struct Orphan {
        std::size_t object, owner_at;
    };
    std::vector<Orphan> orphans;
    // Gives the position of the owner tag that mend_pointers() passed over, or end if the object
    // names none.
    auto owner_at = [&](std::size_t begin, std::size_t end) {
        bool in_group = false;
        for (std::size_t k = begin + 1; k < end; ++k) {
            if (section[k].code >= group::xdata_text) break;
            if (section[k].code == group::control_string) in_group = opens_group(section[k].value);
            else if (section[k].code == group::owner && !in_group) return k;
        }
        return end;
    };
    auto end_of = [&](std::size_t object) { return object + 1 < starts.size() ? starts[object + 1] : section.size(); };
    auto handle_in = [&](std::size_t object) {
        for (std::size_t k = starts[object] + 1; k < end_of(object); ++k) {
            if (section[k].code == group::handle) return std::string(trim(section[k].value));
        }
        return std::string();
    };
    for (std::size_t object = 0; object < starts.size(); ++object) {
        const std::size_t at = owner_at(starts[object], end_of(object));
        if (at == end_of(object)) continue;  // names none: ezdxf and others give it the root dictionary
        std::uint64_t owner = 0;
        const bool readable = hex_value(trim(section[at].value), owner);
        if (readable && owner != 0 && drawing_.holder_of(owner).kind != HandleHolder::Kind::none) continue;
        // Only the first object may have owner 0; any other that names 0 is an orphan.
        if (readable && owner == 0 && object == 0) continue;  // the root dictionary
        orphans.push_back({object, at});
    }
    if (!orphans.empty()) {
        // What owns each: an object or entity whose 350 or 360 points at it.
        std::unordered_map<std::string, std::string> owned_by;
        // An empty string means no owner found yet. The first object that points at an orphan
        // wins, and entities are asked only after the objects.
        for (const Orphan& orphan : orphans) owned_by.emplace(handle_in(orphan.object), std::string());
        for (std::size_t object = 0; object < starts.size(); ++object) {
            for (std::size_t k = starts[object] + 1; k < end_of(object); ++k) {
                if (section[k].code != 350 && section[k].code != 360) continue;
                const auto found = owned_by.find(std::string(trim(section[k].value)));
                if (found != owned_by.end() && found->second.empty()) found->second = handle_in(object);
            }
        }
        TagList tags;
        for (const Pointing& entity : pointing_) {
            tags_of(entity.id, tags);
            for (const Tag& tag : tags) {
                if (tag.code == group::xdata) break;
                if (tag.code != 360) continue;
                const auto found = owned_by.find(std::string(trim(tag.text)));
                if (found != owned_by.end() && found->second.empty()) {
                    // The entity's own handle becomes the owner; if it has none, the string stays
                    // empty and a later entity may still fill it.
                    found->second = drawing_.text_of(entity.id, group::handle).value_or("");
                }
            }
        }
        const std::string root = handle_in(0);
        for (const Orphan& orphan : orphans) {
            const std::string handle = handle_in(orphan.object);
            const std::string& owner = owned_by[handle];
            // The first object gets 0. Another gets the handle of what points at it, unless that
            // is the object itself, and otherwise the root dictionary's. An orphan 3C that the
            // object 2A holds by a 360 is given 2A; with no such pointer it is given the handle of
            // object 0.
            const std::string given = orphan.object == 0 ? "0"
                                      : !owner.empty() && owner != handle ? owner
                                                                          : root;
            const std::string why = orphan.object == 0 ? "0, as the root dictionary"
                                    : !owner.empty() && owner != handle ? given + ", which points at it"
                                                                        : given + ", the root dictionary";
            const std::string type(trim(section[starts[orphan.object]].value));
            note([&] {
                return mode_.where(line_of(orphan.object)) + "the " + type + " here names owner \"" +
                       std::string(trim(section[orphan.owner_at].value)) +
                       "\", which is nothing the drawing holds; it is given " + why;
            });
            // This comes after the note, which quotes the owner that is replaced here.
            section[orphan.owner_at].value = given;
        }
    }
    // Where each object stands now, for the index.
    if (shift == 0) return;
    // The index keeps an object as its section and the position of its 0 tag there, so once tags
    // were cut the positions have to be filed anew. Objects without a readable handle are not in
    // it, and a handle held by something else is left alone.
    for (std::size_t object = 0; object < starts.size(); ++object) {
        std::uint64_t value = 0;
        if (!hex_value(handle_in(object), value)) continue;
        const HandleHolder held = drawing_.holder_of(value);
        if (held.kind == HandleHolder::Kind::object && held.first == section_index) {
            drawing_.move_handle(value, HandleHolder{HandleHolder::Kind::object, section_index,
                                                     static_cast<std::uint32_t>(starts[object])});
        }
    }
}

// Gives the owner the entity should have, or nothing if its own is acceptable or no better one is
// known. With model space's record 1F, an entity there that names 25 gets 1F.
std::optional<std::uint64_t> Filing::wrong_owner(std::int32_t space, const EntityFacts& facts) const {
    // No BLOCK_RECORD table before: has_model_space() refuses. An entity
    // that names no owner, as some writers leave them, is given its owner
    // as it is saved.
    if (records_.empty() || !facts.has_owner) return std::nullopt;
    const std::uint64_t owner = facts.owner;
    std::uint64_t due = 0;
    if (space == model_space) {
        // Paper space's entities are filed under model_space too, so either record is accepted.
        // The test for 0 keeps an owner of 0 from matching a record that was never found.
        if (owner != 0 && (owner == model_record_ || owner == paper_record_)) return std::nullopt;
        due = model_record_;
    } else {
        const auto at = static_cast<std::size_t>(space);
        due = at < block_records_.size() ? block_records_[at] : 0;
        if (owner != 0 && owner == due) return std::nullopt;
    }
    // An attribute, vertex or end of sequence may name the entity it belongs to.
    const bool member = facts.role == EntityFacts::Role::attrib || facts.role == EntityFacts::Role::vertex ||
                        facts.role == EntityFacts::Role::seqend;
    // sequence_owner_ is the handle of the latest insert with attributes or polyline, so an ATTRIB
    // after insert 2A may name 2A in place of the space's record.
    if (member && owner != 0 && owner == sequence_owner_) return std::nullopt;
    if (due == 0) return std::nullopt;
    return due;
}

void Filing::mend_owner(EntityId id, std::uint64_t owner, std::size_t line) {
    TagList tags = drawing_.tags(id);
    // An entity of paper space is given paper space's record.
    const Tag* paper = find_tag(tags, group::paper_space);
    // wrong_owner() proposes model space's record for all entities filed there; the paper space
    // flag decides here, as long as the file has such a record.
    if (drawing_.space_of(id) == model_space && paper != nullptr && paper->integer == 1 && paper_record_ != 0) {
        owner = paper_record_;
    }
    bool in_group = false;
    for (Tag& tag : tags) {
        if (tag.code == group::xdata) break;
        if (tag.code == group::control_string) in_group = opens_group(tag.text);
        // A 330 inside a 102 group is a reactor or an application's pointer, not the owner, so the
        // first one outside is the one rewritten.
        if (tag.code != group::owner || in_group) continue;
        notes_.push_back(mode_.where(line) + "the " + std::string(drawing_.type_of(id)) + " here names owner " +
                         std::string(trim(tag.text)) + ", which is not the record of the space it stands in; it is given " +
                         hex(owner));
        tag.text = hex(owner);
        break;
    }
    drawing_.replace(id, tags);
}

// One block on the path being walked, with the next of its inserts to look at. The path is a
// vector rather than recursion, so deep nesting in a file cannot exhaust the call stack.
struct Filing::Step {
    std::int32_t block;
    std::size_t next;  // index into block_inserts_
};

// A depth-first walk over which block inserts which; meeting a block that is still on the path is
// a loop. It needs every block defined, and block_inserts_ ordered by block index, for the ranges
// below to hold.
bool Filing::no_block_inserts_itself() {
    const std::size_t count = drawing_.block_count();
    if (block_inserts_.empty()) return true;
    // The inserts of each block, as block indexes: block_inserts_ is in
    // file order, so each block's run is one range of it.
    std::vector<std::int32_t> target(block_inserts_.size(), -1);
    std::vector<std::size_t> first(count + 1, 0);
    for (std::size_t k = 0; k < block_inserts_.size(); ++k) {
        target[k] = drawing_.block_index(block_inserts_[k].name);
        // Counts go one place up, so that the sums below turn first[b] into the start of block b's
        // range and first[b + 1] into its end. Inserts in blocks 0, 0 and 2 of three count as 0,
        // 2, 0, 1 and sum to 0, 2, 2, 3: block 1 has the empty range 2 to 2.
        ++first[static_cast<std::size_t>(block_inserts_[k].block) + 1];
    }
    for (std::size_t b = 0; b < count; ++b) first[b + 1] += first[b];
    // An open block is on the path; a done one has had all its inserts followed without a loop and
    // is not entered again, so each insert is looked at once however often its block is used.
    enum : unsigned char { unseen, open, done };
    std::vector<unsigned char> state(count, unseen);
    std::vector<Step> path;
    for (std::size_t root = 0; root < count; ++root) {
        if (state[root] != unseen) continue;
        state[root] = open;
        path.push_back({static_cast<std::int32_t>(root), first[root]});
        while (!path.empty()) {
            Step& step = path.back();
            const auto block = static_cast<std::size_t>(step.block);
            if (step.next == first[block + 1]) {
                state[block] = done;
                path.pop_back();
                continue;
            }
            // The position advances before the inner block is pushed, so the walk resumes at the
            // next insert when it comes back. The push may move the vector's storage, so step must
            // not be used after it.
            const std::size_t k = step.next++;
            // An insert of a block the drawing does not define leads nowhere and cannot close a
            // loop.
            if (target[k] < 0) continue;
            const auto inner = static_cast<std::size_t>(target[k]);
            if (state[inner] == open) return refuse_loop(path, target[k], block_inserts_[k].line);
            if (state[inner] == unseen) {
                state[inner] = open;
                path.push_back({target[k], first[inner]});
            }
        }
    }
    return true;
}

bool Filing::refuse_loop(const std::vector<Step>& path, std::int32_t back_to, std::size_t line) {
    const std::string& last = drawing_.block(path.back().block).name;
    if (path.back().block == back_to) return mode_.fail(line, "block " + last + " inserts itself");
    std::size_t from = path.size();
    while (from > 0 && path[from - 1].block != back_to) --from;
    // The search stops one past the block looked for, which is on the path because its state is
    // open, so this cannot go below 0. For the path A, B, C back to B it stops at 2, from becomes
    // 1, and the loop reads "B -> C -> B".
    --from;
    // The loop's blocks, the first few and the last, however long it is.
    const std::size_t length = path.size() - from;
    std::string loop;
    for (std::size_t k = from; k < path.size(); ++k) {
        // Five names, the count of those left out and the last name are shown. In a loop of ten
        // the names at 0 to 4 are written, then "(4 more)", then the one at 9; k jumps to the last
        // block, which also ends the loop.
        if (length > 8 && k == from + 5) {
            loop += " -> ... (" + std::to_string(length - 6) + " more)";
            k = path.size() - 1;
        }
        if (k != from) loop += " -> ";
        loop += drawing_.block(path[k].block).name;
    }
    loop += " -> " + drawing_.block(back_to).name;
    return mode_.fail(line, "block " + last + " inserts block " + drawing_.block(back_to).name +
                                ", which inserts " + last + " in turn (" + loop + "): a block may not insert itself");
}

}  // namespace hostsim::dxf
