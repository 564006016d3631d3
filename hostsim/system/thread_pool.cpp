// The threads of one load or save: started once, handed a round of jobs at
// a time.
#include "hostsim/system/thread_pool.h"

#include <algorithm>
#include <system_error>

namespace hostsim {

ThreadPool::ThreadPool(unsigned threads) {
    threads_.reserve(threads);  // so that only starting a thread can fail below
    for (unsigned k = 0; k < threads; ++k) {
        try {
            threads_.emplace_back([this, k] { serve(k); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those started do the work
        }
    }
}

ThreadPool::~ThreadPool() {
    wait();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ThreadPool::start(std::size_t jobs, const std::function<void(std::size_t)>& job) {
    jobs = std::min(jobs, threads());
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        jobs_ = jobs;
        busy_ = jobs;
        ++round_;
    }
    start_.notify_all();
}

void ThreadPool::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
}

void ThreadPool::run(std::size_t jobs, const std::function<void(std::size_t)>& job) {
    jobs = std::min(jobs, threads() + 1);
    if (jobs == 0) return;
    const std::function<void(std::size_t)> rest = [&job](std::size_t k) { job(k + 1); };
    start(jobs - 1, rest);
    job(0);
    wait();
}

void ThreadPool::serve(std::size_t k) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        start_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
        if (k >= jobs_) continue;
        const std::function<void(std::size_t)>* job = job_;
        lock.unlock();
        (*job)(k);
        lock.lock();
        if (--busy_ == 0) done_.notify_all();
    }
}

}  // namespace hostsim
