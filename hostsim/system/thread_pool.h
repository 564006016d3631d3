// Threads kept for the parts of one load or one save of a drawing: the DXF
// reader hands each a part of the ENTITIES section to read, the writer has
// them format model space in batches while it writes the rest.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hostsim {

class ThreadPool {
public:
    // Starts up to threads threads; fewer when the system will not give
    // them (threads() says how many), none at the worst.
    explicit ThreadPool(unsigned threads);
    // Waits for the jobs started, then ends the threads.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    std::size_t threads() const { return threads_.size(); }

    // Calls job(0) .. job(jobs - 1), one on each of as many threads, and
    // returns at once; jobs is at most threads(). job must not throw, and
    // must stay alive until wait() returns.
    void start(std::size_t jobs, const std::function<void(std::size_t)>& job);
    // Returns when every job of the last start() has returned.
    void wait();

    // job(0) on the calling thread and job(1) .. job(jobs - 1) on the
    // pool's, returning when all have returned; jobs is cut to threads()
    // + 1.
    void run(std::size_t jobs, const std::function<void(std::size_t)>& job);

private:
    void serve(std::size_t k);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_;  // a new round, or stop
    std::condition_variable done_;   // busy_ came to 0
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t jobs_ = 0;
    std::size_t busy_ = 0;  // threads of this round still at their job
    std::uint64_t round_ = 0;
    bool stop_ = false;
};

}  // namespace hostsim
