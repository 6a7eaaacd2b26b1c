// The guest's memory services: its one heap, the SDK's allocator and the default memory resource.
#pragma once

#include <cstdint>
#include <functional>

#include "core/guest.h"

namespace ks::memory {

struct HeapBounds {
    core::GuestAddress base = 0;
    std::uint64_t size = 0;
};

// Told of each heap that the game makes, on the thread that asked for it.
using HeapObserver = std::function<void(HeapBounds)>;

// Registers the handlers, after the allocator's self-test if VANTORS_SA_SELFTEST asks for it.
void nn_mem_install(HeapObserver on_new_heap = {});

// Empty until the game has asked for a heap, and fixed once it has taken a block of it. The heap is
// private anonymous memory. Takes a lock.
HeapBounds heap_bounds();

}  // namespace ks::memory
