// The one large heap that the game asks the platform for, and the blocks it takes from it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "memory/memory.h"
#include "platform/virtual_memory.h"

namespace ks::memory {

// Heaps and blocks come in multiples of this.
constexpr std::uint64_t heap_unit = 2 << 20;

struct HeapSettings {
    std::int64_t forced_megabytes = 0;  // above 0: in place of the size that the game asks for
    double aspect_ratio = 0;            // of the screen
    std::int64_t wide_width = 0;        // the same, as the width that goes with 720 lines

    static HeapSettings from_environment();

    std::uint64_t heap_size_for(std::uint64_t asked) const;

    // The console's memory, and more for the larger render targets of a screen wider than 16:9.
    std::uint64_t available_memory() const;
    // The screen's width over its height when it is wider than 16:9 (up to 8), else none.
    std::optional<double> wide_ratio() const;
};

class Heap {
public:
    enum class Resize { refused, unchanged, done };

    // The contents are lost. Refused once a block is out.
    Resize set_size(std::uint64_t size);

    // Blocks are never given back.
    std::optional<core::GuestAddress> allocate_block(std::uint64_t size);

    struct State {
        HeapBounds bounds;
        std::uint64_t allocated;
    };
    State state() const;

private:
    mutable std::mutex mutex_;
    platform::Mapping memory_;
    std::uint64_t allocated_ = 0;
};

}  // namespace ks::memory
