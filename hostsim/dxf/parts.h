// Reading the ENTITIES section of a large drawing in parts at once: text at
// hand cut at what look like entity starts, each part read by a worker into
// a run of packed entities, the runs taken in file order, a batch while the
// workers read the next.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/drawing/packed.h"
#include "hostsim/dxf/checks.h"
#include "hostsim/dxf/dxf.h"
#include "hostsim/dxf/encoding.h"
#include "hostsim/system/thread_pool.h"

namespace hostsim::dxf {

// A run of entities read by a worker from a part of the ENTITIES section:
// the entities packed, and what the main reader notes of them, in file
// order.
struct Run {
    std::vector<unsigned char> bytes;       // the entities' packed tags, back to back
    std::vector<std::uint32_t> sizes;       // the size of each
    std::vector<std::uint32_t> entity_lines;  // the lines before each, from the run's start
    std::vector<EntityFacts> facts;           // what the main reader checks of each
    std::vector<std::string> layers;        // layer names, each where it differs from the one before
    std::vector<std::string> applications;  // extended data application names, likewise
    std::uint64_t highest_handle = 0;
    std::size_t end = 0;    // where the run stopped, from its start: the start of an entity's 0 line
    std::size_t lines = 0;  // the lines before end
    packed::Buffer packed;  // the worker's buffer for one entity
    // Each entity is also encoded by the worker, on shapes of its own kept
    // from batch to batch, so that the main reader need not match it again
    // against the drawing's (Drawing::append_packed).
    std::unique_ptr<packed::Shapes> shapes;
    std::vector<std::uint32_t> shape_ids;   // of each entity, in shapes (0: none)
    std::vector<std::uint8_t> own_keys;     // of each entity, whether that shape is of its own key
    std::vector<unsigned char> open;        // the open values of each entity, back to back
    std::vector<std::uint32_t> open_sizes;  // their size for each
    std::size_t encoded = 0;                // entities encoded on shapes, in every batch
    // The main reader's, kept with shapes: the drawing's number of each of
    // them (0: not known), and the drawing's count of shapes when one was
    // last looked for there in vain.
    std::vector<std::uint32_t> drawing_shapes;
    std::vector<std::size_t> looked_at;
    TextDecoder decoder;    // the worker's, in the file's encoding; what it kept as it came, of the entities read
    bool plain = false;     // the part's text is plain (plain_text): its texts need no decoding

    // Empty again, its storage kept for the next batch.
    void clear();
};

// Parts of the ENTITIES section are read at once when there is this much
// text at hand, each part at least part_minimum long.
constexpr std::size_t batch_minimum = std::size_t{256} << 10;
// A little under an eighth of batch_maximum, so that eight workers share
// a batch, whose text is cut short of it at the last line end.
constexpr std::size_t part_minimum = std::size_t{120} << 10;
// Each batch costs a round of the pool, whose waking of the workers shows
// on a busy machine: a megabyte a batch keeps that small beside the reading.
constexpr std::size_t batch_maximum = std::size_t{1} << 20;  // at least twice batch_minimum

class Parts {
public:
    explicit Parts(const DxfLoadThreads& threads) : threads_(threads) {}
    ~Parts();
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    // How much text a batch wants at hand, and takes at the most.
    std::size_t least() const { return threads_.batch; }
    std::size_t most() const;

    // What a batch read: its runs, count of them in file order, up to the
    // first part that did not end where the next began; and what they went
    // through, bytes of text from its start, lines lines. The text read is
    // then where the caller goes on, and reads any fault with its line.
    struct Taken {
        Run* runs = nullptr;
        std::size_t count = 0;
        std::size_t bytes = 0;
        std::size_t lines = 0;
        bool whole = true;  // every part ended where the next began
    };

    // Starts reading the entities of text (whole lines, from the 0 line of
    // an entity) in parts, one worker each, and returns at once: the
    // calling thread reads none of them, and may file the batch before
    // meanwhile. text stays as it is until finish(). Texts are read in page
    // (nullptr: UTF-8).
    void start(std::string_view text, const CodePage* page);
    // Waits for the batch started. Its runs stay as they are until the
    // second start() after this one.
    Taken finish();

private:
    // Reads part k of the batch started into its run.
    void read_part(std::size_t k);

    DxfLoadThreads threads_;
    std::vector<Run> runs_[2];           // of every other batch, kept from batch to batch, one per part
    std::size_t filling_ = 0;            // the set of runs of the batch started
    std::string_view text_;              // of the batch started
    std::vector<std::size_t> starts_;    // of its parts
    bool started_ = false;               // finish() is due
    std::function<void(std::size_t)> job_;  // read_part, as the pool calls it
    std::unique_ptr<ThreadPool> pool_;   // made for the first batch; ends before the rest
};

}  // namespace hostsim::dxf
