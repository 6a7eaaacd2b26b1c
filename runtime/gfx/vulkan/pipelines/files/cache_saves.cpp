/*
 * Compares the running count of pipelines made with the count at the last save to tell whether a
 * new save is worthwhile, and passes the work to the saver. Once `finish` has dropped the saver,
 * saves do nothing.
 */
#include "gfx/vulkan/pipelines/files/cache_saves.h"

#include <utility>

namespace ks::gfx::vk {

PipelineCacheSaves::PipelineCacheSaves(PipelineCacheSaver::Settings settings,
                                       PipelineCacheSaver::ReadOut read_out,
                                       PipelineCacheSaver::Print print, CacheSaveSources sources)
    : sources_(std::move(sources)) {
    saver_.emplace(std::move(settings), std::move(read_out), std::move(print));
}

void PipelineCacheSaves::save(SaveCaller caller) {
    if (!saver_)
        return;
    const std::lock_guard hold(lock_);
    // Read once, before the save, so that pipelines made while it runs still count as unsaved. The
    // saver is told only the difference: 12 made with 5 noted reports 7.
    const std::uint64_t made = sources_.pipelines_made();
    saver_->note_creations(static_cast<std::int64_t>(made - made_noted_));
    made_noted_ = made;
    made_at_save_ = made;
    const bool marker_due = sources_.marker_due();
    // Set whether or not the save succeeds, which keeps `pending` from asking again at once after
    // a failure.
    marker_tried_ = marker_due;
    (void)saver_->save(caller, marker_due, sources_.prepared());
}

bool PipelineCacheSaves::save_if_due(SaveCaller caller) {
    if (!saver_ || (!dirty() && !sources_.marker_due()))
        return false;
    save(caller);
    return true;
}

bool PipelineCacheSaves::dirty() const { return sources_.pipelines_made() != made_at_save_; }

bool PipelineCacheSaves::pending() const {
    return saver_ && sources_.marker_due() && (!marker_tried_ || dirty());
}

void PipelineCacheSaves::frame_presented() {
    if (saver_)
        saver_->frame_presented();
}

}  // namespace ks::gfx::vk
