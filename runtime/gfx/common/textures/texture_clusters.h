// The ranges of recently checked textures, merged into a few clusters so that one scan a batch
// covers many textures. For the render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/common/textures/write_epochs.h"

namespace ks::gfx {

// When a texture is checked. A cluster is scanned once for each batch and generation, so a renderer
// raises its generation when it writes guest memory in the middle of a batch.
struct CheckTime {
    std::int64_t frame = 0;
    std::uint64_t batch = 0;
    std::uint32_t generation = 0;
};

class TextureClusters {
public:
    explicit TextureClusters(WriteEpochs& epochs) : epochs_(epochs) {}

    // The newest epoch of a texture's range. `previous` is the answer at its last check, or
    // `unwatched`; `checked_at` is a note of ours that the caller keeps with the texture.
    Epoch nvn_texture_write_epoch(std::uint64_t address, std::uint64_t size, CheckTime now,
                                  Epoch previous, Epoch& checked_at);

    // Whether the range may touch a cluster; always, while there is none.
    bool overlaps(std::uint64_t address, std::uint64_t size) const;

    // For comparing frames with and without clusters in one run.
    void set_suspended(bool suspended) { suspended_ = suspended; }

private:
    struct Range {
        std::uint64_t start, end;
        auto operator<=>(const Range&) const = default;
    };
    struct Recorded {
        Range range;
        CheckTime checked;
    };
    struct Cluster {
        Range range;
        std::optional<std::uint32_t> scanned_generation;
        bool watchable = true;
    };

    void rebuild(CheckTime now);
    void record(Range range, CheckTime now);
    bool scan_cluster_of(Range range, std::uint32_t generation);

    WriteEpochs& epochs_;
    bool suspended_ = false;
    std::uint64_t built_for_batch_ = 0;
    std::vector<Recorded> recorded_;
    std::size_t sorted_count_ = 0;   // the rest were recorded since the last rebuild
    std::vector<Cluster> clusters_;  // sorted and apart
};

}  // namespace ks::gfx
