// nn::mem::StandardAllocator: a boundary-tag allocator with segregated free lists, whose
// bookkeeping for each block lies inside the game's own buffer.
//
// Blocks tile the region. Each begins and ends with its tag: its size, plus 1 while it is used.
//     free:  tag, previous and next block of its size class, ..., tag
//     used:  tag, padding for alignment, 96-byte header, the caller's bytes, ..., tag
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/guest.h"

namespace ks::memory {

// Takes no lock.
class StandardAllocator {
public:
    using Address = core::GuestAddress;

    static constexpr std::size_t size_classes = 544;
    static constexpr std::uint64_t granule = 16;

    // The end of a used block's header, which the allocator neither reads nor writes.
    static constexpr std::uint64_t unused_header_bytes = 64;

    // Nothing when the buffer is too small for a block.
    static std::optional<StandardAllocator> over(Address buffer, std::uint64_t size);

    // 0 when there is no room or the alignment is no power of two.
    Address allocate(std::uint64_t size, std::uint64_t alignment = granule);

    // Whether allocate returned this pointer and it has not been freed. Any address may be asked.
    bool is_live(Address pointer) const;

    // These three take only live pointers. When reallocate returns 0 the old block stays.
    void free(Address pointer);
    Address reallocate(Address pointer, std::uint64_t size);
    std::uint64_t size_of(Address pointer) const;

    // What the largest free block has room for.
    std::uint64_t allocatable_size() const;

    Address region() const { return start_; }
    std::uint64_t region_size() const { return end_ - start_; }
    std::uint64_t used() const { return used_; }
    std::uint64_t peak() const { return peak_; }

    // The first broken invariant, under the number that the self-test prints.
    enum class Damage {
        none = 0,
        bad_tag = 1,
        unmerged_neighbours = 2,
        unlisted_free_block = 3,
        wrong_totals = 4,
        wrong_list_lengths = 5,
    };
    Damage check(std::size_t live_blocks) const;

private:
    struct FreeBlock;

    StandardAllocator(Address start, Address end);

    void add_free_block(Address start, Address end);
    void unlink(FreeBlock& block);
    FreeBlock* find_fit(std::uint64_t need) const;
    bool is_listed(const FreeBlock& block) const;
    std::size_t listed_blocks() const;

    Address start_;
    Address end_;
    std::uint64_t used_ = 0;
    std::uint64_t peak_ = 0;
    std::array<FreeBlock*, size_classes> free_lists_{};
    std::array<std::uint64_t, (size_classes + 63) / 64> class_bits_{};  // set: list not empty
};

}  // namespace ks::memory
