// Memory for the host's cells: taken from slabs and given back to a free
// list, so that the dozen cells of every entity list a module reads cost no
// allocation of their own. Built with AddressSanitizer, every cell is its
// own allocation instead, so that a module's use of a released cell is
// reported where it happens rather than read from a reused cell.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "host/sds.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAVRIN_CELLS_EACH_ALLOCATED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIN_CELLS_EACH_ALLOCATED 1
#endif
#endif

namespace hostsim {

class CellPool {
public:
    CellPool() = default;
    CellPool(const CellPool&) = delete;
    CellPool& operator=(const CellPool&) = delete;

    // Memory for one cell, not cleared; nullptr when there is none.
    sds_resbuf* take() {
#ifdef TAVRIN_CELLS_EACH_ALLOCATED
        return static_cast<sds_resbuf*>(std::malloc(sizeof(sds_resbuf)));
#else
        if (!free_.empty()) {
            sds_resbuf* cell = free_.back();
            free_.pop_back();
            return cell;
        }
        if (slabs_.empty() || used_ == slab_cells) {
            std::unique_ptr<sds_resbuf[]> slab(new (std::nothrow) sds_resbuf[slab_cells]);
            if (!slab) return nullptr;
            // The free list can take every cell back without allocating, so
            // that a release never fails.
            try {
                free_.reserve((slabs_.size() + 1) * slab_cells);
                slabs_.push_back(std::move(slab));
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            used_ = 0;
        }
        return &slabs_.back()[used_++];
#endif
    }

    // Takes back a cell that take() gave.
    void give(sds_resbuf* cell) {
#ifdef TAVRIN_CELLS_EACH_ALLOCATED
        std::free(cell);
#else
        free_.push_back(cell);
#endif
    }

#ifndef TAVRIN_CELLS_EACH_ALLOCATED
private:
    static constexpr std::size_t slab_cells = 4096;
    std::vector<std::unique_ptr<sds_resbuf[]>> slabs_;
    std::size_t used_ = 0;  // cells handed out of the last slab
    std::vector<sds_resbuf*> free_;
#endif
};

}  // namespace hostsim
