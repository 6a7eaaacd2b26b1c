/*
 * Passes frame and step numbers between threads through atomics in which 0 means none, and keeps a
 * locked list of the window's textures.
 */
#include "gfx/common/frame_markers.h"

#include <algorithm>

#include "base/env.h"
#include "core/trace.h"

namespace ks::gfx {

FrameMarkers::FrameMarkers()
    : tags_draws_(env::is_set("KS_DRAWTAG")), shoots_steps_(env::is_set("KS_SHOT_STEPS")) {}

void FrameMarkers::nvn_shot_step_request(std::int32_t step) {
    // Stored plus one, so that step 0 becomes 1 and differs from no request.
    if (shoots_steps_)
        shot_step_ = step + 1;
}

void FrameMarkers::tag_frame_after(std::int32_t fight_frame) {
    // The tag names the frame that follows: fight frame 7 leaves 8 for the next submission.
    if (tags_draws_ && fight_frame != 0)
        pending_tag_ = fight_frame + 1;
}

void FrameMarkers::nvn_drawtag_begin(std::int32_t frame, std::string_view renderer_title) {
    // A further call for the same frame keeps the count of its draws.
    if (std::exchange(tagged_frame_, frame) == frame)
        return;
    tagged_draws_ = 0;
    core::buffered_printf("DT begin: the commands of fight frame %d (%s)\n", frame, renderer_title);
}

void FrameMarkers::nvn_drawtag_end() {
    if (const std::int32_t frame = std::exchange(tagged_frame_, 0))
        core::buffered_printf("DT end: fight frame %d, %d draw commands\n", frame, tagged_draws_);
}

void FrameMarkers::add_window_texture(const nvn_texture* texture) {
    const std::lock_guard hold(window_lock_);
    // Dead textures are dropped at each addition, which keeps the list from growing as windows are
    // remade.
    std::erase_if(window_textures_, [](const nvn_texture* old) { return !is_live(old); });
    window_textures_.push_back(texture);
}

bool FrameMarkers::nvn_is_window_texture(const nvn_texture* texture) const {
    const std::lock_guard hold(window_lock_);
    return std::ranges::find(window_textures_, texture) != window_textures_.end();
}

}  // namespace ks::gfx
