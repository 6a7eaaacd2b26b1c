/*
 * Drives one StandardAllocator through a repeatable sequence of random allocations and frees in a
 * private 64 MiB region, and reports the outcome as a line of text. RandomUse keeps the live
 * pointers in a vector, whose length the allocator's own check must confirm. Step, check and free
 * share one int code, where 0 means carry on and anything else ends the run. At the end all blocks
 * are freed and the region must have merged back into one.
 */
#include "memory/allocator_selftest.h"

#include <cstring>
#include <vector>

#include "core/printf.h"
#include "memory/standard_allocator.h"
#include "platform/virtual_memory.h"

namespace ks::memory {
namespace {

using Address = StandardAllocator::Address;

constexpr std::uint64_t region_size = 64 << 20;

// Beside those of StandardAllocator::Damage.
enum Code : int { passed = 0, bad_allocation = 10, bad_free = 11, not_one_free_block = 12 };

class RandomUse {
public:
    explicit RandomUse(Address region)
        : allocator_(*StandardAllocator::over(region, region_size)) {}

    int run() {
        constexpr int total_steps = 200'000;
        constexpr int closely_checked_steps = 2000;
        constexpr int check_interval = 997;
        for (; steps_ < total_steps; ++steps_) {
            if (const int code = step())
                return code;
            // Checking walks the whole region, so after the first 2000 steps it is done just at
            // multiples of 997, the next being step 2991.
            if (steps_ >= closely_checked_steps && steps_ % check_interval != 0)
                continue;
            if (const int code = check())
                return code;
        }
        return free_all();
    }

    // After a failure this is the index of the step that failed, as `run` returns before counting
    // it.
    int steps() const { return steps_; }

private:
    // The low bits of this generator repeat quickly.
    std::uint32_t below(std::uint32_t limit) {
        seed_ = seed_ * 1103515245 + 12345;
        return (seed_ >> 8) % limit;
    }

    bool chance(std::uint32_t percent) { return below(100) < percent; }
    int check() const { return std::to_underlying(allocator_.check(live_.size())); }

    int step() {
        constexpr std::size_t most_live = 4000;
        if (live_.size() == most_live || (!live_.empty() && chance(45)))
            return free(below(live_.size()));
        return allocate();
    }

    int allocate() {
        // Nine in ten sizes lie in 1 to 512, the rest in 1 to 200,000. Alignments run from 16 to
        // 512.
        const std::uint64_t size = 1 + below(chance(10) ? 200'000 : 512);
        const std::uint64_t alignment = StandardAllocator::granule << below(6);
        const Address pointer = allocator_.allocate(size, alignment);
        // A full region is no failure; the step just adds no block.
        if (pointer == 0)
            return passed;
        if (pointer % alignment != 0 || !allocator_.is_live(pointer))
            return bad_allocation;
        constexpr std::uint64_t spare = StandardAllocator::unused_header_bytes;
        // Fills exactly what the caller may write, and the spare header bytes below it. If either
        // overlapped a tag or a list link, a later check would find the damage.
        std::memset(core::guest_pointer(pointer), 0xA5, size);
        std::memset(core::guest_pointer(pointer - spare), 0x5A, spare);
        live_.push_back(pointer);
        return passed;
    }

    int free(std::size_t index) {
        if (!allocator_.is_live(live_[index]))
            return bad_free;
        allocator_.free(live_[index]);
        // The last pointer fills the gap, so removal needs no shifting; order in `live_` doesn't
        // matter.
        live_[index] = live_.back();
        live_.pop_back();
        return passed;
    }

    int free_all() {
        while (!live_.empty()) {
            if (const int code = free(live_.size() - 1))
                return code;
            if (const int code = check())
                return code;
        }
        const std::uint64_t room = allocator_.allocatable_size();
        // With one free block of 67,108,864 bytes, room is 112 less, and allocating it uses the
        // whole region. A leftover second block would keep `used` below that.
        const bool is_whole = allocator_.allocate(room) != 0 && allocator_.used() == region_size;
        return is_whole ? passed : not_one_free_block;
    }

    StandardAllocator allocator_;
    std::vector<Address> live_;
    std::uint32_t seed_ = 12345;
    int steps_ = 0;
};

}  // namespace

std::string allocator_selftest() {
    // Stays in place if the region can't be mapped, so that is reported as FAILED after 0 steps.
    int code = bad_allocation;
    int steps = 0;
    if (const auto region = platform::Mapping::allocate(region_size)) {
        RandomUse use(region->address());
        code = use.run();
        steps = use.steps();
    }
    return core::string_printf(
        "  sa: StandardAllocator (boundary tags, %d size classes): %d steps, random sizes and "
        "alignments, every block checked: %s (code %d)\n",
        StandardAllocator::size_classes, steps, code == passed ? "ok" : "FAILED", code);
}

}  // namespace ks::memory
