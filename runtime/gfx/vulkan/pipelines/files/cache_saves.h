// When the renderer saves the driver's pipeline cache: the pipelines made since the last save
// make it worth a save, and each save tells the saver how many creations it has not seen. The
// render thread, the exit path and the preparation's thread save through here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "gfx/vulkan/pipelines/files/pipeline_cache_save.h"

namespace ks::gfx::vk {

struct CacheSaveSources {
    // Creations so far that the driver's pipeline cache did not hold (creations_not_in_cache).
    std::function<std::uint64_t()> pipelines_made;
    // The preparation finished wholly and no marker says so yet.
    std::function<bool()> marker_due;
    // What the marker records of the preparation.
    std::function<PreparedCounts()> prepared;
};

class PipelineCacheSaves {
public:
    PipelineCacheSaves(PipelineCacheSaver::Settings settings, PipelineCacheSaver::ReadOut read_out,
                       PipelineCacheSaver::Print print, CacheSaveSources sources);

    // The driver's cache, and the preparation's marker once it finished wholly. Nothing after
    // `finish`.
    void save(SaveCaller caller);
    // Saves only when pipelines were made since the last save or the marker is due, so that a
    // save asked for at a moment rather than for a change writes nothing new for nothing. True
    // when it saved.
    bool save_if_due(SaveCaller caller);
    // Pipelines were made since the last save.
    bool dirty() const;
    // The preparation's save is due: its marker, with the cache. A save that did not write it is
    // tried again only once more pipelines were made.
    bool pending() const;
    void frame_presented();
    // Waits for a save of the render thread's still writing; later saves do nothing.
    void finish() { saver_.reset(); }

    const PipelineCacheSaver* saver() const { return saver_ ? &*saver_ : nullptr; }

private:
    const CacheSaveSources sources_;
    std::optional<PipelineCacheSaver> saver_;
    std::atomic<std::uint64_t> made_at_save_ = 0;  // made when the cache was saved last
    std::atomic<bool> marker_tried_ = false;       // by the last save
    std::uint64_t made_noted_ = 0;                 // told to the saver; under the lock below
    std::mutex lock_;
};

}  // namespace ks::gfx::vk
