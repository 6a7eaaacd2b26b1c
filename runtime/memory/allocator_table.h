// The allocators that the game has initialised, by the address of their guest objects.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <optional>

#include "memory/standard_allocator.h"
#include "platform/mutex.h"

namespace ks::memory {

// A look-up takes no lock but that of the allocator it finds.
class AllocatorTable {
public:
    static constexpr std::size_t capacity = 256;

    // An allocator and its lock, held for as long as this lives.
    class Locked {
    public:
        Locked(StandardAllocator& allocator, std::unique_lock<platform::Mutex> lock)
            : allocator_(&allocator), lock_(std::move(lock)) {}

        StandardAllocator* operator->() const { return allocator_; }

    private:
        StandardAllocator* allocator_;
        std::unique_lock<platform::Mutex> lock_;
    };

    // Replaces the allocator that the object had, if any. False when the table is full.
    bool add(core::GuestAddress object, const StandardAllocator& allocator);
    void remove(core::GuestAddress object);

    std::optional<Locked> find(core::GuestAddress object);

private:
    static constexpr core::GuestAddress vacant = 0;

    struct Record {
        platform::Mutex mutex;
        std::optional<StandardAllocator> allocator;
    };

    // `capacity` when there is none.
    std::size_t index_of(core::GuestAddress object) const;

    platform::Mutex changing_;  // taken before a record's mutex

    // Apart from the records, so that a search touches few cache lines.
    std::array<std::atomic<core::GuestAddress>, capacity> objects_{};
    std::array<Record, capacity> records_{};
};

}  // namespace ks::memory
