// The workers' side of reading a large ENTITIES section: each reads the
// entities of its part with the same grammar as the main reader, quietly.
#include "hostsim/dxf/parts.h"

#include <algorithm>

#include "hostsim/dxf/entity.h"

namespace hostsim::dxf {

namespace {

constexpr std::size_t part_slack = std::size_t{16} << 10;
constexpr std::size_t run_bytes_minimum = std::size_t{160} << 10;  // above malloc's mapping threshold

// A worker's Mode: it tells nothing, as the main reader reads any fault
// again and tells it; at the end of its text, which ends most runs, it does
// not even build a message, so that workers seldom allocate.
class Quiet {
public:
    explicit Quiet(Run& run) : run_(run) {}
    template <typename Make>
    bool fault(std::size_t, const Make&) {
        return false;
    }
    void read_to(std::uint64_t) {}
    void layer(const std::string& name) { run_.layers.push_back(name); }
    void application(const std::string& name) { run_.applications.push_back(name); }

private:
    Run& run_;
};

// Reads the entities of text up to the first that starts at limit or
// beyond into run. It stops early, where the main reader then goes on, at
// anything but an entity read whole.
void read_run(std::string_view text, std::size_t limit, Run& run) {
    Lines lines(text);
    Lexer lexer(lines);
    Quiet quiet(run);
    // The buffer is the worker's own while it reads, not written in place
    // in the run, whose neighbour in the batch's runs another worker writes.
    packed::Buffer packed = std::move(run.packed);
    TagReader<Quiet> reader(lexer, quiet, packed);
    reader.decoder().set_code_page(run.decoder.code_page());
    reader.decoder().set_plain(run.plain);
    for (;;) {
        // The 0 tag that ended the entity before is read from where it
        // was put back, not lexed again.
        const auto start = static_cast<std::size_t>(lexer.next_offset());
        run.end = start;
        run.lines = lexer.lines_before_next();
        if (start >= limit) break;
        const std::size_t layers = run.layers.size();
        const std::size_t applications = run.applications.size();
        Read tag;
        bool ok = reader.next(tag) && tag.code == group::entity_type;
        if (ok) {
            const std::string_view type = trim(tag.value);
            ok = type != "ENDSEC" && type != "EOF" && type != "SECTION" && reader.packed_entity(tag);
        }
        if (!ok) {
            run.layers.resize(layers);
            run.applications.resize(applications);
            break;
        }
        run.decoder.add_odd(reader.decoder(), 0);
        reader.decoder().clear_odd();
        const std::uint32_t shape =
            run.shapes->encode_plain(packed.data(), packed.size(), run.shapes->may_add(run.encoded));
        ++run.encoded;
        const std::string_view open = shape != 0 ? run.shapes->open_values() : std::string_view();
        // As bytes, so that they are copied at once, not char by char.
        const auto* const open_bytes = reinterpret_cast<const unsigned char*>(open.data());
        run.open.insert(run.open.end(), open_bytes, open_bytes + open.size());
        run.open_sizes.push_back(static_cast<std::uint32_t>(open.size()));
        run.shape_ids.push_back(shape);
        run.own_keys.push_back(shape != 0 && run.shapes->own_key(shape));
        run.bytes.insert(run.bytes.end(), packed.data(), packed.data() + packed.size());
        run.sizes.push_back(static_cast<std::uint32_t>(packed.size()));
        run.entity_lines.push_back(static_cast<std::uint32_t>(run.lines));
        run.facts.push_back(reader.facts());
        run.highest_handle = reader.highest_handle();
    }
    run.packed = std::move(packed);
}

}  // namespace

void Run::clear() {
    bytes.clear();
    sizes.clear();
    entity_lines.clear();
    facts.clear();
    shape_ids.clear();
    own_keys.clear();
    open.clear();
    open_sizes.clear();
    layers.clear();
    applications.clear();
    highest_handle = 0;
    decoder.clear_odd();
    end = 0;
    lines = 0;
}

std::size_t Parts::most() const { return std::max(batch_maximum, 2 * threads_.batch); }

Parts::~Parts() {
    // The workers may still be at a batch when a load is given up.
    if (started_ && pool_) pool_->wait();
}

void Parts::start(std::string_view text, const CodePage* page) {
    const std::size_t part_least = threads_.part == 0 ? 1 : threads_.part;
    if (!pool_) {
        pool_ = std::make_unique<ThreadPool>(threads_.workers);
        job_ = [this](std::size_t k) { read_part(k); };
    }
    const std::size_t workers = std::max<std::size_t>(pool_->threads(), 1);
    const std::size_t parts = std::min<std::size_t>(workers, text.size() / part_least);
    starts_.assign(1, 0);
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t start = entity_start_after(text, k * text.size() / parts);
        if (start != std::string_view::npos && start > starts_.back()) starts_.push_back(start);
    }
    text_ = text;
    filling_ = 1 - filling_;
    std::vector<Run>& runs = runs_[filling_];
    // The runs are kept from batch to batch, their storage made here and
    // grown by a worker only for a part that packs larger than its text: a
    // load takes no more memory for the runs than two batches. Each is
    // large enough to be mapped on its own, and so given back whole when
    // the load ends. The workers seldom allocate.
    if (runs.size() < starts_.size()) runs.resize(starts_.size());
    const std::size_t part = text.size() / starts_.size();
    for (std::size_t k = 0; k < starts_.size(); ++k) {
        Run& run = runs[k];
        run.clear();
        run.decoder.set_code_page(page);
        run.bytes.reserve(std::max(part + part_slack, run_bytes_minimum));
        run.sizes.reserve(part / 16);
        run.entity_lines.reserve(part / 16);
        run.facts.reserve(part / 16);
        run.shape_ids.reserve(part / 16);
        run.own_keys.reserve(part / 16);
        run.open_sizes.reserve(part / 16);
        run.open.reserve(part / 2);
        run.layers.reserve(16);
        run.applications.reserve(16);
        run.packed.reserve(std::size_t{4} << 10);
        if (!run.shapes) run.shapes = std::make_unique<packed::Shapes>();
    }
    if (pool_->threads() == 0) {
        // No worker could be had: the parts are read here, one by one.
        for (std::size_t k = 0; k < starts_.size(); ++k) read_part(k);
        return;
    }
    pool_->start(starts_.size(), job_);
    started_ = true;
}

void Parts::read_part(std::size_t k) {
    Run& run = runs_[filling_][k];
    const std::size_t limit = k + 1 < starts_.size() ? starts_[k + 1] - starts_[k] : text_.size() - starts_[k];
    const std::string_view text = text_.substr(starts_[k]);
    try {
        // A part of ASCII texts (nearly every one) is looked at once here,
        // rather than each of its texts; so is the end of its last entity,
        // beyond the part, once it is read, and should that end not be
        // plain the part is read again, each text looked at.
        run.plain = plain_text(text.substr(0, limit));
        read_run(text, limit, run);
        if (run.plain && run.end > limit && !plain_text(text.substr(limit, run.end - limit))) {
            run.clear();
            run.plain = false;
            read_run(text, limit, run);
        }
    } catch (...) {
        run.clear();  // read again by the main reader
    }
}

Parts::Taken Parts::finish() {
    if (started_) pool_->wait();
    started_ = false;
    Taken taken;
    taken.runs = runs_[filling_].data();
    for (std::size_t k = 0; k < starts_.size(); ++k) {
        const Run& run = taken.runs[k];
        ++taken.count;
        taken.bytes = starts_[k] + run.end;
        taken.lines += run.lines;
        if (k + 1 < starts_.size() && taken.bytes != starts_[k + 1]) {
            taken.whole = false;
            break;
        }
    }
    return taken;
}

}  // namespace hostsim::dxf
