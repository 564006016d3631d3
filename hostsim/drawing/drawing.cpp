// The drawing database and its packed entity storage.
#include "hostsim/drawing/drawing.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "hostsim/drawing/packed.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hostsim {

namespace {

// A drawing's first chunk is small, so that a small drawing stays small;
// the later ones are 2 MB, and on Linux aligned to be backed by huge pages,
// which a million-point import would otherwise take a page fault for
// every 4 KB of.
constexpr std::size_t first_chunk_bytes = std::size_t{256} << 10;
constexpr std::size_t chunk_bytes = std::size_t{2} << 20;

std::atomic<std::uint32_t> next_drawing_id{0x2d5a0001u};

// The tag of tags that holds its handle (5 before any extended data), or nullptr.
template <typename Tags>
const auto* handle_in(const Tags& tags) {
    for (const auto& tag : tags) {
        if (tag.code == group::xdata) break;
        if (tag.code == group::handle) return &tag;
    }
    return static_cast<decltype(&tags[0])>(nullptr);
}

// The value of the handle tag of tags, 0 when it has none or it is no handle.
template <typename Tags>
std::uint64_t handle_value_in(const Tags& tags) {
    std::uint64_t value = 0;
    const auto* tag = handle_in(tags);
    if (tag == nullptr || !handle_value(tag->text, value)) return 0;
    return value;
}

using packed::Cursor;

}  // namespace

namespace {

struct VersionNames {
    DxfVersion version;
    const char* code;
    const char* release;
};
constexpr VersionNames version_names[] = {
    {DxfVersion::r12, "AC1009", "R12"},     {DxfVersion::r2000, "AC1015", "R2000"},
    {DxfVersion::r2004, "AC1018", "R2004"}, {DxfVersion::r2007, "AC1021", "R2007"},
    {DxfVersion::r2010, "AC1024", "R2010"}, {DxfVersion::r2013, "AC1027", "R2013"},
    {DxfVersion::r2018, "AC1032", "R2018"}};

}  // namespace

std::string_view version_code(DxfVersion version) { return version_names[static_cast<int>(version)].code; }
std::string_view version_release(DxfVersion version) { return version_names[static_cast<int>(version)].release; }

std::optional<DxfVersion> version_of_code(std::string_view code) {
    for (const VersionNames& names : version_names) {
        if (code == names.code) return names.version;
    }
    return std::nullopt;
}

std::optional<DxfVersion> version_named(std::string_view name) {
    for (const VersionNames& names : version_names) {
        if (same_upper(name, names.code) || same_upper(name, names.release)) return names.version;
    }
    return std::nullopt;
}

std::string version_list() {
    std::string list;
    for (const VersionNames& names : version_names) list += std::string(list.empty() ? "" : ", ") + names.release;
    return list;
}

std::string upper(std::string_view name) {
    std::string result(name);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

bool NameList::add(const std::string& name) {
    if (!index_.emplace(upper(name), names_.size()).second) return false;
    names_.push_back(name);
    return true;
}

void NameList::truncate(std::size_t count) {
    if (names_.size() <= count && index_.size() <= count) return;
    for (auto at = index_.begin(); at != index_.end();) {
        if (at->second >= count) at = index_.erase(at);
        else ++at;
    }
    if (names_.size() > count) names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(count), names_.end());
}

const std::string* NameList::find(std::string_view name) const {
    const auto found = index_.find(upper(name));
    return found == index_.end() ? nullptr : &names_[found->second];
}

std::optional<std::size_t> NameList::index_of(std::string_view name) const {
    const auto found = index_.find(upper(name));
    if (found == index_.end()) return std::nullopt;
    return found->second;
}

Drawing::Drawing() : id_(next_drawing_id.fetch_add(1)), shapes_(std::make_unique<packed::Shapes>()) {
    layers_.add("0");
}

Drawing::~Drawing() = default;

std::size_t Drawing::shape_count() const { return shapes_->count(); }

const LayerLook* Drawing::layer_look(std::string_view name) const {
    const auto index = layers_.index_of(name);
    if (!index || *index >= looks_.size() || !looks_[*index]) return nullptr;
    return &*looks_[*index];
}

bool Drawing::set_layer_look(std::string_view name, const LayerLook& look) {
    const auto index = layers_.index_of(name);
    if (!index) return false;
    if (looks_.size() <= *index) looks_.resize(*index + 1);
    looks_[*index] = look;
    return true;
}

void Drawing::FreeChunk::operator()(unsigned char* chunk) const { std::free(chunk); }

unsigned char* Drawing::room(std::size_t size) {
    if (chunks_.empty() || chunk_used_ + size > chunk_size_) {
        // Whole huge pages for an entity larger than a chunk. Not cleared:
        // every byte is written before it is read, and zeroing each chunk
        // showed in every import.
        const std::size_t least = chunks_.empty() ? first_chunk_bytes : chunk_bytes;
        chunk_size_ = size <= least ? least : (size + chunk_bytes - 1) / chunk_bytes * chunk_bytes;
        void* memory = nullptr;
#if defined(__linux__)
        if (chunk_size_ % chunk_bytes == 0) {
            memory = std::aligned_alloc(chunk_bytes, chunk_size_);
            if (memory != nullptr) madvise(memory, chunk_size_, MADV_HUGEPAGE);  // a hint: may be refused
        }
#endif
        if (memory == nullptr) memory = std::malloc(chunk_size_);
        if (memory == nullptr) throw std::bad_alloc();
        Chunk chunk(static_cast<unsigned char*>(memory));  // freed if the lists cannot grow
        chunk_sizes_.reserve(chunks_.size() + 1);
        chunks_.push_back(std::move(chunk));
        chunk_sizes_.push_back(chunk_size_);
        chunk_used_ = 0;
    }
    return chunks_.back().get() + chunk_used_;
}

template <typename PlainSize, typename WritePlain>
const unsigned char* Drawing::store_encoded(std::uint32_t shape, bool has_handle, PlainSize&& plain_size,
                                            WritePlain&& write_plain) {
    return store_encoded(shape, shapes_->open_values(), has_handle, plain_size, write_plain);
}

template <typename PlainSize, typename WritePlain>
const unsigned char* Drawing::store_encoded(std::uint32_t shape, std::string_view open, bool has_handle,
                                            PlainSize&& plain_size, WritePlain&& write_plain) {
    unsigned char* start;
    std::size_t total;
    if (shape != 0) {
        total = packed::Shapes::head_size(shape) + open.size();
        start = room(total);
        unsigned char* const after_head = packed::Shapes::put_head(start, shape, has_handle);
        if (!open.empty()) std::memcpy(after_head, open.data(), open.size());
    } else {
        const std::size_t size = plain_size();
        total = packed::Shapes::plain_size(size);
        start = room(total);
        write_plain(packed::Shapes::put_plain_head(start, size, has_handle));
    }
    chunk_used_ += total;
    packed_bytes_ += total;
    last_data_ = start;
    return start;
}

template <typename Tags>
const unsigned char* Drawing::pack(const Tags& tags) {
    const std::uint32_t shape = shapes_->encode(tags, shapes_->may_add(entities_.size()));
    return store_encoded(
        shape, handle_in(tags),
        [&] {
            std::size_t size = 0;
            for (const auto& tag : tags) size += packed::size_of(tag);
            return size;
        },
        [&](unsigned char* at) {
            for (const auto& tag : tags) at = packed::put_tag(at, tag);
        });
}

std::size_t Drawing::size_of(const Record& record) const {
    return static_cast<std::size_t>(shapes_->end_of(record.data) - record.data);
}

template <typename Tags>
EntityId Drawing::append_tags(std::int32_t space, const Tags& tags) {
    Record record{};
    record.data = pack(tags);
    std::string_view type;  // wanted only of a block's entities, for its ATTDEFs
    for (const auto& tag : tags) {
        if (space == model_space || tag.code == group::xdata) break;
        if (tag.code == group::entity_type) {
            type = tag.text;
            break;
        }
    }
    const EntityId id = store(record, space, type);
    // A handle held already stays its first holder's.
    if (handle_in(tags) != nullptr) handles_.add(handle_value_in(tags), HandleHolder::entity(id));
    return id;
}

EntityId Drawing::store(Record record, std::int32_t space, std::string_view type) {
    const auto id = static_cast<EntityId>(entities_.size());
    const bool new_run = runs_.empty() || runs_.back().space != space;
    if (new_run) runs_.reserve(runs_.size() + 1);  // so that the push below cannot fail
    std::uint32_t position;
    if (space == model_space) {
        position = static_cast<std::uint32_t>(model_.size());
        model_.push_back(id);
    } else {
        Block& owner = block(space);
        ++blocks_revision_;
        position = static_cast<std::uint32_t>(owner.entities.size());
        owner.entities.push_back(id);
        if (same_upper(type, "ATTDEF")) owner.attdefs.push_back(id);
    }
    entities_.push_back(record);
    if (new_run) runs_.push_back(Run{id, space, position});
    return id;
}

const Drawing::Run& Drawing::run_of(EntityId id) const {
    // Most entities are in the last run, model space's in a large drawing.
    if (runs_.back().first <= id) return runs_.back();
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), id,
                                        [](EntityId wanted, const Run& run) { return wanted < run.first; });
    return *std::prev(after);
}

std::int32_t Drawing::space_of(EntityId id) const { return run_of(id).space; }

bool Drawing::has_handle(EntityId id) const { return packed::Shapes::has_handle(entities_[id].data); }

EntityId Drawing::append(std::int32_t space, const TagList& tags) { return append_tags(space, tags); }
EntityId Drawing::append(std::int32_t space, const TagViews& tags) { return append_tags(space, tags); }

template <typename Tags>
void Drawing::replace_tags(EntityId id, const Tags& tags) {
    Record& record = entities_[id];
    // The index follows a handle that changes (the reader's new handle for
    // a repeated one), read before the old bytes may be packed over.
    const std::uint64_t old_handle = has_handle(id) ? handle_of(id).value_or(0) : 0;
    const std::uint64_t new_handle = handle_value_in(tags);
    // The new handle is filed before anything changes (that may throw), the
    // old one forgotten once the new bytes are in.
    const bool moved =
        new_handle != old_handle && new_handle != 0 && handles_.find(new_handle).kind == HandleHolder::Kind::none;
    if (moved) handles_.add(new_handle, HandleHolder::entity(id));
    // The entity packed last (a marker that gets its extended data right
    // after it is placed) is packed again where it was, not a second time.
    // When no room can be had for the new bytes, it keeps its old ones.
    const std::size_t used = chunk_used_;
    const std::size_t bytes = packed_bytes_;
    if (record.data == last_data_ && !chunks_.empty()) {
        const std::size_t size = size_of(record);
        if (record.data + size == chunks_.back().get() + chunk_used_) {
            chunk_used_ -= size;
            packed_bytes_ -= size;
        }
    }
    try {
        record.data = pack(tags);
    } catch (...) {
        chunk_used_ = used;
        packed_bytes_ = bytes;
        if (moved) handles_.remove(new_handle, HandleHolder::entity(id));
        throw;
    }
    if (moved || new_handle == 0 || handles_.find(new_handle) != HandleHolder::entity(id)) {
        handles_.remove(old_handle, HandleHolder::entity(id));
    }
    if (space_of(id) != model_space) ++blocks_revision_;
}

void Drawing::extend(EntityId id, const TagViews& tags) { extend_ending(id, tags, nullptr); }

void Drawing::extend_ending(EntityId id, const TagViews& tags, const unsigned char* end) {
    // An entity is kept as its shape and its own values, and extended data
    // only adds slots at the end of its shape: the entity's bytes are the
    // new shape's number, its values as they were and those of tags. The
    // entity packed last (a marker that gets its extended data right after
    // it is placed) grows where it lies when its chunk has the room, so
    // that it takes its room once. Extended data holds no handle of the
    // entity's own, so the index by handle stays as it is.
    Record& record = entities_[id];
    unsigned char* const old = const_cast<unsigned char*>(record.data);
    const unsigned char* values = old;
    const std::uint64_t head = packed::get_varint(values);
    const auto shape = static_cast<std::uint32_t>(head >> 1);
    const std::uint32_t grown = shape != 0 ? shapes_->extend(shape, tags, shapes_->may_add(entities_.size())) : 0;
    if (grown == 0) {
        // Kept without a shape, or past what a shape holds: packed again
        // whole, its tags and then these, after its old bytes, which the
        // views of its tags read. The entity packed last then moves back
        // to where it was.
        TagViews whole;
        views_into(id, whole);
        whole.insert(whole.end(), tags.begin(), tags.end());
        const std::size_t old_size = size_of(record);
        const bool last =
            old == last_data_ && !chunks_.empty() && old + old_size == chunks_.back().get() + chunk_used_;
        const unsigned char* const packed = pack(whole);
        if (last && packed == old + old_size) {
            const std::size_t size = static_cast<std::size_t>(chunks_.back().get() + chunk_used_ - packed);
            std::memmove(old, packed, size);
            chunk_used_ -= old_size;
            packed_bytes_ -= old_size;
            last_data_ = old;
            record.data = old;
        } else {
            record.data = packed;
        }
    } else {
        const std::string_view added = shapes_->open_values();
        const auto own = static_cast<std::size_t>((end != nullptr ? end : shapes_->end_of(old)) - values);
        const std::size_t old_size = static_cast<std::size_t>(values - old) + own;
        const std::size_t head_size = packed::Shapes::head_size(grown);
        const std::size_t size = head_size + own + added.size();
        const bool last = old == last_data_ && !chunks_.empty() &&
                          old + old_size == chunks_.back().get() + chunk_used_ &&
                          chunk_used_ - old_size + size <= chunk_size_;
        unsigned char* const start = last ? old : room(size);
        // The values move when the head's length changes; memmove, as they
        // may overlap where they were.
        std::memmove(start + head_size, values, own);
        packed::Shapes::put_head(start, grown, (head & 1u) != 0);
        if (!added.empty()) std::memcpy(start + head_size + own, added.data(), added.size());
        const std::size_t taken = last ? size - old_size : size;
        chunk_used_ += taken;
        packed_bytes_ += taken;
        last_data_ = start;
        record.data = start;
    }
    if (space_of(id) != model_space) ++blocks_revision_;
}

void Drawing::replace(EntityId id, const TagList& tags) { replace_tags(id, tags); }
void Drawing::replace(EntityId id, const TagViews& tags) { replace_tags(id, tags); }

TagList Drawing::tags(EntityId id) const {
    TagList list;
    tags_into(id, list);
    return list;
}

void Drawing::tags_into(EntityId id, TagList& list) const {
    const Record& record = entities_[id];
    list.resize(shapes_->tag_count(record.data));
    Tag* tag = list.data();
    shapes_->visit(record.data, [&tag](const TagView& view) {
        tag->code = view.code;
        tag->text.assign(view.text);
        tag->real[0] = view.real[0];
        tag->real[1] = view.real[1];
        tag->real[2] = view.real[2];
        tag->integer = view.integer;
        tag->dims = view.dims;
        ++tag;
        return true;
    });
}

void Drawing::views_into(EntityId id, TagViews& list) const {
    list.clear();
    shapes_->visit(entities_[id].data, [&list](const TagView& view) {
        list.push_back(view);
        return true;
    });
}

std::optional<EntityId> Drawing::next(EntityId id) const {
    const Run& run = run_of(id);
    const std::size_t after = std::size_t{run.position} + (id - run.first) + 1;
    if (run.space == model_space) {
        if (after < model_.size()) return model_[after];
        return std::nullopt;
    }
    const Block& owner = block(run.space);
    if (after < owner.entities.size()) return owner.entities[after];
    return std::nullopt;
}

std::optional<EntityId> Drawing::last_main() const {
    for (std::size_t position = model_.size(); position-- > 0;) {
        const EntityId id = model_[position];
        // Asked after every marker an import places: its shape fixes its
        // type, read there without the general lookup.
        std::string_view type;
        if (shapes_->first_fixed_text(entities_[id].data, group::entity_type, type) != packed::Shapes::First::fixed) {
            type = type_of(id);
        }
        if (type != "ATTRIB" && type != "VERTEX" && type != "SEQEND") return id;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Drawing::handle_of(EntityId id) const {
    if (!has_handle(id)) return std::nullopt;
    const auto text = text_of(id, group::handle);
    std::uint64_t value = 0;
    if (!text || !handle_value(*text, value)) return std::nullopt;
    return value;
}

HandleHolder Drawing::holder_of(std::string_view handle) const {
    std::uint64_t value = 0;
    if (!handle_value(handle, value)) return {};
    return handles_.find(value);
}

std::string_view Drawing::type_of(EntityId id) const {
    return text_of(id, group::entity_type).value_or(std::string_view{});
}

std::optional<std::string_view> Drawing::text_of(EntityId id, int code) const {
    if (kind_of(code) != Kind::text) return std::nullopt;
    std::string_view fixed;
    switch (shapes_->first_fixed_text(entities_[id].data, code, fixed)) {
        case packed::Shapes::First::none: return std::nullopt;
        case packed::Shapes::First::fixed: return fixed;
        case packed::Shapes::First::open: break;
    }
    std::optional<std::string_view> found;
    shapes_->visit(entities_[id].data, [&](const TagView& tag) {
        if (tag.code == group::xdata) return false;
        if (tag.code == code && kind_of(code) == Kind::text) {
            found = tag.text;
            return false;
        }
        return true;
    });
    return found;
}

std::optional<std::array<double, 3>> Drawing::point_of(EntityId id, int code) const {
    std::optional<std::array<double, 3>> found;
    shapes_->visit(entities_[id].data, [&](const TagView& tag) {
        if (tag.code == group::xdata) return false;
        if (tag.code == code && kind_of(code) == Kind::point) {
            found = std::array<double, 3>{tag.real[0], tag.real[1], tag.real[2]};
            return false;
        }
        return true;
    });
    return found;
}

Block* Drawing::find_block(std::string_view name) {
    const std::int32_t index = block_index(name);
    return index < 0 ? nullptr : &blocks_[static_cast<std::size_t>(index)];
}

const Block* Drawing::find_block(std::string_view name) const {
    const std::int32_t index = block_index(name);
    return index < 0 ? nullptr : &blocks_[static_cast<std::size_t>(index)];
}

namespace {

constexpr unsigned char upper_byte(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// FNV-1a over the upper case of name: a block name is a few characters.
std::uint64_t name_hash(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : name) {
        hash ^= upper_byte(static_cast<unsigned char>(c));
        hash *= 0x100000001b3u;
    }
    return hash;
}

// Whether a and b are the same name in any case; most often they are the
// same bytes.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (upper_byte(static_cast<unsigned char>(a[k])) != upper_byte(static_cast<unsigned char>(b[k]))) return false;
    }
    return true;
}

}  // namespace

std::int32_t Drawing::block_index(std::string_view name) const {
    const auto found = block_names_.find(name_hash(name));
    if (found == block_names_.end()) return -1;
    for (std::int32_t index = found->second; index >= 0; index = same_hash_[static_cast<std::size_t>(index)]) {
        if (same_name(blocks_[static_cast<std::size_t>(index)].name, name)) return index;
    }
    return -1;
}

std::int32_t Drawing::add_block(const std::string& name, const TagList& header, const TagList& end) {
    const auto index = static_cast<std::int32_t>(blocks_.size());
    // Each step taken back when a later one cannot be had.
    same_hash_.push_back(-1);
    try {
        blocks_.push_back(Block{name, header, end, {}, {}});
    } catch (...) {
        same_hash_.pop_back();
        throw;
    }
    try {
        const auto [slot, added] = block_names_.try_emplace(name_hash(name), index);
        if (!added) same_hash_.back() = std::exchange(slot->second, index);
    } catch (...) {
        blocks_.pop_back();
        same_hash_.pop_back();
        throw;
    }
    return index;
}

bool Drawing::add_application(const std::string& name) { return apps_.add(name); }

void Drawing::roll_back(const Mark& mark) {
    // An entity is filed in its space before it is stored, so a space may
    // hold one more than the entity table: each is cut to what was stored
    // before the mark.
    const auto kept = static_cast<EntityId>(mark.entities);
    auto cut = [kept](std::vector<EntityId>& ids) {
        while (!ids.empty() && ids.back() >= kept) ids.pop_back();
    };
    const std::size_t blocks = std::min(mark.blocks, blocks_.size());
    for (std::size_t index = 0; index < blocks; ++index) {
        Block& owner = blocks_[index];
        if (!owner.entities.empty() && owner.entities.back() >= kept) {
            cut(owner.entities);
            cut(owner.attdefs);
            ++blocks_revision_;
        }
    }
    model_.truncate(mark.model);
    if (entities_.size() > mark.entities) last_data_ = nullptr;
    while (entities_.size() > mark.entities) {
        const auto id = static_cast<EntityId>(entities_.size() - 1);
        if (const auto handle = handle_of(id)) handles_.remove(*handle, HandleHolder::entity(id));
        packed_bytes_ -= size_of(entities_.back());
        entities_.pop_back();
    }
    while (!runs_.empty() && runs_.back().first >= kept) runs_.pop_back();
    handles_.truncate(mark.holders);
    if (blocks_.size() > mark.blocks) {
        // Newest first, each hash given back to the block it had before.
        while (blocks_.size() > mark.blocks) {
            const std::size_t index = blocks_.size() - 1;
            const auto found = block_names_.find(name_hash(blocks_[index].name));
            if (found != block_names_.end() && found->second == static_cast<std::int32_t>(index)) {
                if (same_hash_[index] >= 0) found->second = same_hash_[index];
                else block_names_.erase(found);
            }
            same_hash_.pop_back();
            blocks_.pop_back();
        }
        ++blocks_revision_;
    }
    layers_.truncate(mark.layers);
    if (looks_.size() > mark.layers) looks_.resize(mark.layers);
    while (linetypes_.size() > mark.linetypes) linetypes_.pop_back();
    apps_.truncate(mark.applications);
    next_handle_ = mark.next_handle;
    while (brought_.size() > mark.brought) brought_.pop_back();
}

void Drawing::release_unused() noexcept {
    if (chunks_.empty()) return;
    try {
        // The chunks by address, to find the one each entity's bytes lie in.
        std::vector<std::pair<std::uintptr_t, std::size_t>> starts;
        starts.reserve(chunks_.size());
        for (std::size_t k = 0; k < chunks_.size(); ++k)
            starts.emplace_back(reinterpret_cast<std::uintptr_t>(chunks_[k].get()), k);
        std::sort(starts.begin(), starts.end());
        std::size_t last = 0;  // the last chunk that holds bytes of an entity
        std::size_t end = 0;   // where the last of them end in it
        for (const Record& record : entities_) {
            const std::size_t size = size_of(record);
            const auto address = reinterpret_cast<std::uintptr_t>(record.data);
            const auto after = std::upper_bound(starts.begin(), starts.end(), address,
                                                [](std::uintptr_t at, const auto& start) { return at < start.first; });
            if (after == starts.begin()) continue;  // in no chunk: cannot be
            const std::size_t k = std::prev(after)->second;
            const std::size_t ends = address - std::prev(after)->first + size;
            if (k > last) {
                last = k;
                end = ends;
            } else if (k == last && ends > end) {
                end = ends;
            }
        }
        chunks_.resize(last + 1);
        chunk_sizes_.resize(last + 1);
        chunk_size_ = chunk_sizes_[last];
        chunk_used_ = end;
        last_data_ = nullptr;
    } catch (const std::bad_alloc&) {
        // The memory stays taken, and the drawing as it was.
    }
}

std::size_t Drawing::reserved_bytes() const {
    std::size_t total = 0;
    for (const std::size_t size : chunk_sizes_) total += size;
    return total;
}

EntityId Drawing::append_packed(std::int32_t space, const unsigned char* data, std::size_t size, bool has_handle) {
    const std::uint32_t shape = shapes_->encode_plain(data, size, shapes_->may_add(entities_.size()));
    return store_packed(space, shape, shapes_->open_values(), data, size, has_handle);
}

EntityId Drawing::append_packed(std::int32_t space, const unsigned char* data, std::size_t size, bool has_handle,
                                const packed::Known& known) {
    const auto id = static_cast<EntityId>(entities_.size());
    const std::uint32_t shape = shapes_->encode_plain(data, size, shapes_->may_add(id), known);
    const std::string_view open = shape == known.shape ? known.open : shapes_->open_values();
    if (shape == 0 || space != model_space) return store_packed(space, shape, open, data, size, has_handle);
    // The reader files nearly every entity of a large drawing here, in
    // model space and in a shape: what store_packed and store do for it,
    // in one place, with the room of the last chunk taken as it stands.
    const std::size_t total = packed::Shapes::head_size(shape) + open.size();
    unsigned char* const start = chunk_used_ + total <= chunk_size_ ? chunks_.back().get() + chunk_used_ : room(total);
    unsigned char* const after_head = packed::Shapes::put_head(start, shape, has_handle);
    if (!open.empty()) std::memcpy(after_head, open.data(), open.size());
    const bool new_run = runs_.empty() || runs_.back().space != model_space;
    if (new_run) runs_.reserve(runs_.size() + 1);  // so that the push below cannot fail
    const auto position = static_cast<std::uint32_t>(model_.size());
    model_.push_back(id);
    entities_.push_back(Record{start});
    if (new_run) runs_.push_back(Run{id, model_space, position});
    chunk_used_ += total;
    packed_bytes_ += total;
    last_data_ = start;
    return id;
}

std::uint32_t Drawing::shape_keyed(std::string_view key) const { return shapes_->find(key); }

EntityId Drawing::store_packed(std::int32_t space, std::uint32_t shape, std::string_view open,
                               const unsigned char* data, std::size_t size, bool has_handle) {
    Record record{};
    record.data = store_encoded(
        shape, open, has_handle, [size] { return size; },
        [data, size](unsigned char* at) {
            if (size > 0) std::memcpy(at, data, size);
        });
    std::string_view type;  // wanted only of a block's entities, for its ATTDEFs
    if (space != model_space) {
        Cursor cursor(data, size);
        while (cursor.next()) {
            if (cursor.code == group::xdata) break;
            if (cursor.code == group::entity_type) {
                type = cursor.text();
                break;
            }
        }
    }
    return store(record, space, type);
}

std::uint32_t Drawing::shape_of(EntityId id) const { return packed::Shapes::shape_of(entities_[id].data); }

std::vector<std::uint8_t> Drawing::shape_slots(std::uint32_t shape) const { return shapes_->slot_kinds(shape); }

EntityId Drawing::append_in_shape(std::uint32_t shape, const unsigned char* open, std::size_t size) {
    const std::size_t total = packed::Shapes::head_size(shape) + size;
    unsigned char* const start = room(total);
    unsigned char* const after_head = packed::Shapes::put_head(start, shape, false);
    if (size > 0) std::memcpy(after_head, open, size);
    chunk_used_ += total;
    packed_bytes_ += total;
    last_data_ = start;
    shapes_->note(shape);
    return store(Record{start}, model_space, {});
}

void Drawing::append_written(const Written* entities, std::size_t count) {
    const unsigned char* start = chunks_.back().get() + chunk_used_;
    const auto first = static_cast<EntityId>(entities_.size());
    // Model space's run goes on, as it does insert after insert: each is
    // stored as store stores it there. Else the first makes a run.
    const bool goes_on = !runs_.empty() && runs_.back().space == model_space;
    for (std::size_t k = 0; k < count; ++k) {
        const Written& entity = entities[k];
        // Each stored before the next, so that what fails leaves the
        // entities before it whole.
        const auto size = static_cast<std::size_t>(entity.end - start);
        chunk_used_ += size;
        packed_bytes_ += size;
        last_data_ = start;
        shapes_->note(entity.shape);
        if (k == 0 && !goes_on) {
            store(Record{start}, model_space, {});
        } else {
            model_.push_back(first + static_cast<EntityId>(k));
            entities_.push_back(Record{start});
        }
        start = entity.end;
    }
}

}  // namespace hostsim
