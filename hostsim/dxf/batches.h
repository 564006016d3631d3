// The DXF save's model space formatted on worker threads, in batches of
// consecutive entities, and written by the saving thread in batch order,
// so that the text is the one a single thread writes.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "hostsim/drawing/drawing.h"
#include "hostsim/dxf/out.h"
#include "hostsim/dxf/shape_lines.h"
#include "hostsim/dxf/write.h"
#include "hostsim/system/file_writer.h"
#include "hostsim/system/progress.h"
#include "hostsim/system/thread_pool.h"

namespace hostsim::dxf {

// The handles a save gives model-space entities from..to - 1 of drawing:
// one to each that has none of its own.
inline std::uint64_t missing_handles(const Drawing& drawing, std::size_t from, std::size_t to) {
    const ModelSpace& model = drawing.model();
    std::uint64_t count = 0;
    for (std::size_t position = from; position < to; ++position) {
        if (!drawing.has_handle(model[position])) ++count;
    }
    return count;
}

// Model space formatted by worker threads in batches of consecutive
// entities, and written by the calling thread strictly in batch order.
//
// A batch's first handle is known before it is formatted: model space's
// first handle plus one for each entity without a handle of its own
// (Drawing::has_handle) in the batches before it. Those are counted first,
// by the workers and the calling thread together, a few batches at a time
// (the header's $HANDSEED waits for the count). Each worker formats into
// its own buffer with its own scratch list; a finished batch waits in one
// of `window` slots until it is written, and no batch is started while
// its slot still holds an unwritten one, so the text held at any time is
// bounded by the window and the workers, not by the drawing.
//
// The writing thread is the one the save waits for, so it wakes the
// workers seldom: when half the window is free again, or when the batch it
// is to write next is not ready. Waking a worker for every slot freed lets
// the worker take the writing thread's processor on a busy machine, once
// a batch.
class Batches {
public:
    // later, owner, page: as Formatter::set_later, set_owner and set_code_page.
    Batches(const Drawing& drawing, const DxfSaveThreads& threads, std::uint64_t first_handle, bool later = false,
            std::uint64_t owner = 0, std::uint64_t paper_owner = 0, const CodePage* page = nullptr)
        : later_(later), owner_(owner), paper_owner_(paper_owner), page_(page), drawing_(drawing), model_(drawing.model()), batch_(std::max<std::size_t>(threads.batch, 1)),
          count_((model_.size() + batch_ - 1) / batch_), window_(std::size_t{threads.workers} * 3),
          lines_(drawing), slots_(window_), first_handles_(count_ + 1), chunks_((count_ + chunk - 1) / chunk),
          pool_(threads.workers) {
        work_ = [this](std::size_t) {
            // Whatever stops a worker, the memory for its buffers too, is
            // rethrown to the writer, never left to end the process.
            try {
                work();
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (failure_ == nullptr) failure_ = std::current_exception();
                stopping_ = true;
                finished_.notify_all();
                claimable_.notify_all();
            }
        };
        pool_.start(pool_.threads(), work_);
        // The handles each batch gives, counted here and on the workers;
        // then their sums, the first handles, for the workers to start on.
        count();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            finished_.wait(lock, [&] { return all_counted_ || chunks_ == 0; });
        }
        std::uint64_t handle = first_handle;
        for (std::size_t index = 0; index < count_; ++index) {
            const std::uint64_t given = first_handles_[index];
            first_handles_[index] = handle;
            handle += given;
        }
        first_handles_[count_] = handle;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            counted_ = true;
        }
        claimable_.notify_all();
    }

    ~Batches() { stop(); }
    Batches(const Batches&) = delete;
    Batches& operator=(const Batches&) = delete;

    // False when not a single worker could be started.
    bool started() const { return pool_.threads() > 0; }
    // The handle after those model space takes.
    std::uint64_t end_handle() const { return first_handles_[count_]; }

    // Writes every batch in turn through formatter, counting from done
    // entities in progress. Rethrows what stopped a worker.
    void write(Formatter& formatter, Out& out, Progress& progress, std::uint64_t done) {
        for (std::size_t index = 0; index < count_; ++index) {
            Slot& slot = slots_[index % window_];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!slot.ready) claimable_.notify_all();
                finished_.wait(lock, [&] { return slot.ready || failure_ != nullptr; });
                if (failure_ != nullptr) {
                    stopping_ = true;
                    claimable_.notify_all();
                    std::rethrow_exception(failure_);
                }
            }
            // The slot is this thread's until it is handed back below.
            const std::uint64_t handle = formatter.next_handle();
            if (handle == first_handles_[index] && slot.handles_used == first_handles_[index + 1] - handle) {
                out.hand_on(slot.text.text());
                formatter.set_next_handle(first_handles_[index + 1]);
            } else {
                // Handles counted otherwise than the entities' own tags say:
                // the batch is formatted again here, from the handle due.
                format(index, formatter, lines_, scratch_);
            }
            slot.text.clear();
            done += std::min(batch_, model_.size() - index * batch_);
            progress.update_coarse(done);
            bool wake = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.ready = false;
                ++written_;
                wake = next_ < count_ && written_ + window_ - next_ >= (window_ + 1) / 2;
            }
            if (wake) claimable_.notify_all();
        }
    }

private:
    struct Slot {
        Out text;                        // the batch's text, kept
        std::uint64_t handles_used = 0;  // handles given to its entities
        bool ready = false;              // formatted, not yet written
    };

    void format(std::size_t index, Formatter& formatter, ShapeLines& lines, TagViews& scratch) const {
        const std::size_t end = std::min(model_.size(), (index + 1) * batch_);
        for (std::size_t position = index * batch_; position < end; ++position) {
            lines.entity(formatter, model_[position], scratch);
        }
    }

    // Counts the handles of batches not yet claimed for counting, a chunk
    // at a time, each into its entry of first_handles_, until none is left.
    void count() {
        for (;;) {
            const std::size_t claimed = next_chunk_.fetch_add(1, std::memory_order_relaxed);
            if (claimed >= chunks_) return;
            const std::size_t end = std::min(count_, (claimed + 1) * chunk);
            for (std::size_t index = claimed * chunk; index < end; ++index) {
                first_handles_[index] =
                    missing_handles(drawing_, index * batch_, std::min(model_.size(), (index + 1) * batch_));
            }
            // The last chunk counted, whoever counted it, ends the count.
            if (chunks_counted_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks_) {
                std::lock_guard<std::mutex> lock(mutex_);
                all_counted_ = true;
                finished_.notify_all();
            }
        }
    }

    void work() {
        count();
        Out text;
        ShapeLines lines(drawing_);
        TagViews scratch;
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                claimable_.wait(lock, [&] {
                    return stopping_ || next_ >= count_ || (counted_ && next_ < written_ + window_);
                });
                if (stopping_ || next_ >= count_) return;
                index = next_++;
            }
            try {
                text.clear();
                Formatter formatter(text, first_handles_[index]);
                formatter.set_later(later_);
                formatter.set_owner(owner_, paper_owner_);
                formatter.set_code_page(page_);
                format(index, formatter, lines, scratch);
                std::lock_guard<std::mutex> lock(mutex_);
                Slot& slot = slots_[index % window_];
                slot.text.swap(text);
                slot.handles_used = formatter.next_handle() - first_handles_[index];
                slot.ready = true;
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (failure_ == nullptr) failure_ = std::current_exception();
                stopping_ = true;
            }
            finished_.notify_all();
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        claimable_.notify_all();
        pool_.wait();
    }

    const bool later_;
    const std::uint64_t owner_;
    const std::uint64_t paper_owner_;
    const CodePage* const page_;
    const Drawing& drawing_;
    const ModelSpace& model_;
    const std::size_t batch_;   // entities per batch
    const std::size_t count_;   // batches
    const std::size_t window_;  // slots, batches formatted and not yet written at most
    // Batches counted at a time: a chunk is some 30,000 entities.
    static constexpr std::size_t chunk = 16;
    ShapeLines lines_;          // the saving thread's, for a batch formatted again
    TagViews scratch_;

    std::mutex mutex_;
    std::condition_variable claimable_;  // a worker may claim the next batch, or stop
    std::condition_variable finished_;   // a batch is ready, or a worker failed
    std::vector<Slot> slots_;            // batch index % window_
    // Per batch, and one past the last: the handles the batch gives while
    // they are counted, then the batch's first handle.
    std::vector<std::uint64_t> first_handles_;
    const std::size_t chunks_;                      // chunks of batches to count
    std::atomic<std::size_t> next_chunk_{0};        // the next chunk to claim for counting
    std::atomic<std::size_t> chunks_counted_{0};
    bool all_counted_ = false;           // every chunk counted
    bool counted_ = false;               // first_handles_ holds the first handles
    std::size_t next_ = 0;               // the next batch to claim
    std::size_t written_ = 0;            // batches written
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::function<void(std::size_t)> work_;  // what each worker runs
    ThreadPool pool_;                        // the workers, last: they end before the rest
};


}  // namespace hostsim::dxf
