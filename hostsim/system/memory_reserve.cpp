// The reserve is one block, large enough for the buffers of a save made on
// one thread, and never touched: it holds address space, which is what a
// memory limit counts, without using the memory itself.
#include "hostsim/system/memory_reserve.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace hostsim {

namespace {

constexpr std::size_t reserve_bytes = std::size_t{32} << 20;

std::atomic<void*> reserve{nullptr};

}  // namespace

void keep_memory_reserve() {
    if (reserve.load() != nullptr) return;
    void* block = std::malloc(reserve_bytes);
    void* none = nullptr;
    if (block != nullptr && !reserve.compare_exchange_strong(none, block)) std::free(block);
}

bool release_memory_reserve() {
    void* block = reserve.exchange(nullptr);
    std::free(block);
    return block != nullptr;
}

}  // namespace hostsim
