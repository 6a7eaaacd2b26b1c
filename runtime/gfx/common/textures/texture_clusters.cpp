/*
 * Finds the newest write epoch of a texture with few system scans. The first check of a new batch
 * merges the ranges recorded before it into clusters. The first texture checked within a cluster
 * has the whole of it scanned, and the others read the epochs that this scan left in the shared
 * WriteEpochs. A texture that no cluster holds has its own range scanned.
 */
#include "gfx/common/textures/texture_clusters.h"

#include <algorithm>
#include <utility>

namespace ks::gfx {
namespace {

constexpr std::size_t max_recorded = 4096;
constexpr std::uint64_t max_gap = 256 << 10;

using Clusters = WriteWatchSettings::Clusters;

}  // namespace

Epoch TextureClusters::nvn_texture_write_epoch(std::uint64_t address, std::uint64_t size,
                                               CheckTime now, Epoch previous, Epoch& checked_at) {
    // Cleared first, so that an early return leaves `unwatched` with the texture. The block
    // shortcut then fails at its next check, because recorded epochs start at 1.
    const Epoch last_checked_at = std::exchange(checked_at, unwatched);
    const WriteWatchSettings& settings = epochs_.settings();
    if (suspended_ || settings.clusters == Clusters::off || !settings.enabled || size == 0)
        return epochs_.nvn_write_epoch(address, size);

    if (now.batch != built_for_batch_)
        rebuild(now);
    const Range range{address, address + size};
    record(range, now);

    WriteWatchTiming& timing = epochs_.timing();
    if (!scan_cluster_of(range, now.generation)) {
        if (!epochs_.scan(address, size))
            return unwatched;
        ++timing.own_range_scans;
    }

    checked_at = epochs_.current();
    // A block gets a new epoch whenever one of its pages does. If the last check was at epoch 7
    // and the newest block says 5, no page was written since and the previous answer stands. If it
    // says 8, the write may have hit a neighbour in the same block, so the pages decide.
    if (previous != unwatched &&
        last_checked_at >= epochs_.recorded(address, size, WriteEpochs::blocks)) {
        ++timing.block_shortcuts;
        return previous;
    }
    ++timing.page_checks;
    return epochs_.recorded(address, size);
}

bool TextureClusters::overlaps(std::uint64_t address, std::uint64_t size) const {
    if (clusters_.empty() || size == 0)
        return true;
    const auto next = std::ranges::upper_bound(clusters_, address, {},
                                               [](const Cluster& c) { return c.range.end; });
    return next != clusters_.end() && next->range.start < address + size;
}

void TextureClusters::rebuild(CheckTime now) {
    const bool by_batch = epochs_.settings().clusters == Clusters::last_batch;
    const bool appended = recorded_.size() > sorted_count_;
    // At frame 10 this keeps entries last checked in frames 9 and 10. By batch, built_for_batch_
    // must still name the batch before, so it is updated only afterwards.
    std::erase_if(recorded_, [&](const Recorded& entry) {
        return by_batch ? entry.checked.batch != built_for_batch_
                        : entry.checked.frame + 1 < now.frame;
    });
    if (appended) {
        // Equal ranges were all recorded in the last batch, so it does not matter which one stays.
        std::ranges::sort(recorded_, {}, &Recorded::range);
        recorded_.erase(std::ranges::unique(recorded_, {}, &Recorded::range).begin(),
                        recorded_.end());
    }
    sorted_count_ = recorded_.size();
    built_for_batch_ = now.batch;

    clusters_.clear();
    for (const Recorded& entry : recorded_) {
        if (clusters_.empty() || entry.range.start > clusters_.back().range.end + max_gap)
            clusters_.push_back({.range = entry.range});
        clusters_.back().range.end = std::max(clusters_.back().range.end, entry.range.end);
    }
}

void TextureClusters::record(Range range, CheckTime now) {
    const std::span sorted(recorded_.data(), sorted_count_);
    const auto entry = std::ranges::lower_bound(sorted, range, {}, &Recorded::range);
    // Only the sorted part is searched, so a new range can be appended twice in one batch; the
    // next rebuild drops the copy. When the list is full, new ranges are left out.
    if (entry != sorted.end() && entry->range == range)
        entry->checked = now;
    else if (recorded_.size() < max_recorded)
        recorded_.push_back({range, now});
}

bool TextureClusters::scan_cluster_of(Range range, std::uint32_t generation) {
    // As the clusters are sorted and apart, only the first one that ends at or after the range's
    // end can hold all of it.
    const auto cluster = std::ranges::lower_bound(clusters_, range.end, {},
                                                  [](const Cluster& c) { return c.range.end; });
    if (cluster == clusters_.end() || cluster->range.start > range.start || !cluster->watchable)
        return false;
    if (std::exchange(cluster->scanned_generation, generation) == generation)
        return true;

    // A failed scan rules the cluster out until the next rebuild, and its textures scan their own
    // ranges meanwhile.
    cluster->watchable =
        epochs_.scan(cluster->range.start, cluster->range.end - cluster->range.start);
    if (cluster->watchable) {
        ++epochs_.timing().cluster_scans;
        epochs_.timing().cluster_pages_written += epochs_.pages_found_by_last_scan();
    }
    return cluster->watchable;
}

}  // namespace ks::gfx
