// The storage buffers that this frame's dispatches may have written, for statistics and logs.
#pragma once

#include <vector>

#include "gfx/model/commands.h"

namespace ks::gfx::gl {

class ComputedRanges {
public:
    struct Entry {
        BufferRange range;
        std::uint32_t program_serial;
        unsigned slot;
    };

    void add(const Entry& entry) {
        if (entries_.size() < max_entries)
            entries_.push_back(entry);
    }

    const Entry* overlapping(BufferRange range) const {
        const auto found = std::ranges::find_if(
            entries_, [&](const Entry& entry) { return entry.range.overlaps(range); });
        return found != entries_.end() ? &*found : nullptr;
    }

    void clear() { entries_.clear(); }

private:
    static constexpr std::size_t max_entries = 1024;

    std::vector<Entry> entries_;
};

}  // namespace ks::gfx::gl
