// KS_COMPUTE_CMP: saves what compute dispatches wrote, in files named after their inputs, so that
// the folders of two runs (one for each renderer, say) can be compared. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "base/files.h"
#include "gfx/model/commands.h"

namespace ks::gfx {

struct ComputeDispatch {
    std::span<const BufferRange> uniform_buffers;
    std::span<const BufferRange> storage_buffers;
    std::uint32_t written_mask;  // of the storage buffers
    ByteView code;
    std::array<std::uint32_t, 3> groups;
};

class ComputeCompare {
public:
    ComputeCompare();

    // Before the dispatch runs.
    void nvn_compute_compare(const ComputeDispatch& dispatch);

    // After the written buffers are back in the game's memory.
    void nvn_compute_compare_flush();

private:
    struct Capture {
        std::uint64_t key;
        BufferRange range;
        unsigned index;
    };

    std::uint64_t key_of(const ComputeDispatch& dispatch) const;

    std::optional<Path> folder_;
    std::int64_t captures_left_;
    bool storage_by_size_;  // the contents of no storage buffer count
    std::unordered_set<std::uint64_t> seen_;
    std::vector<Capture> queued_;
};

}  // namespace ks::gfx
