// Marks that tie one of the game's frames to what the renderer does with it: the input-sequence
// player names a frame (a "fight frame") or a step for a screenshot, and with KS_DRAWTAG the draws
// of the frame after a fight frame are traced.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "gfx/model/texture.h"
#include "platform/thread.h"

namespace ks::gfx {

class FrameMarkers {
public:
    FrameMarkers();

    // The next present takes the number; 0 is none.
    void nvn_set_fight_frame(std::int32_t frame) { fight_frame_ = frame; }
    std::int32_t nvn_fight_frame_pending() const { return fight_frame_; }
    std::int32_t take_fight_frame() { return fight_frame_.exchange(0); }

    // Taking gives the step plus one, or 0.
    void nvn_shot_step_request(std::int32_t step);
    std::int32_t nvn_shot_step_take() { return shot_step_.exchange(0); }

    // The game's threads pass a tag from a present to the next submission.
    void tag_frame_after(std::int32_t fight_frame);
    std::int32_t take_pending_tag() { return pending_tag_.exchange(0); }
    // The next frame's draws are tagged with this number, whatever KS_DRAWTAG says (the frames
    // that a capture series saves).
    void tag_next_frame(std::int32_t tag) { pending_tag_ = tag; }

    // On the render thread. Counting gives the number of draws before this one.
    void nvn_drawtag_begin(std::int32_t frame, std::string_view renderer_title);
    std::int32_t nvn_drawtag_frame() const { return tagged_frame_; }
    std::uint32_t nvn_drawtag_count_draw() { return tagged_draws_++; }
    void nvn_drawtag_end();

    void add_window_texture(const nvn_texture* texture);
    bool nvn_is_window_texture(const nvn_texture* texture) const;

    void note_present_thread() { present_thread_ = platform::current_thread_id(); }
    platform::ThreadId nvn_present_thread_id() const { return present_thread_; }

private:
    const bool tags_draws_;    // KS_DRAWTAG
    const bool shoots_steps_;  // KS_SHOT_STEPS

    std::atomic<std::int32_t> fight_frame_ = 0;
    std::atomic<std::int32_t> shot_step_ = 0;
    std::atomic<std::int32_t> pending_tag_ = 0;
    std::atomic<platform::ThreadId> present_thread_ = 0;

    std::int32_t tagged_frame_ = 0;
    std::uint32_t tagged_draws_ = 0;

    mutable std::mutex window_lock_;
    std::vector<const nvn_texture*> window_textures_;
};

}  // namespace ks::gfx
