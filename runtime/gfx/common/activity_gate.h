// Whether the game is in a fight now, and was recently: the one view of it that the shader
// workers, skipping, the preparation of containers and the reports read. The present path moves
// it on once a frame; which frames count as a fight is the game's (its profile says how long a
// fight stays near). Any thread may read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "gfx/common/frame_report.h"

namespace ks::gfx {

// The game's battles are the frames that run compute work.
inline bool fight_frame(const FrameCounts& counts) { return counts.dispatches > 0; }

class ActivityGate {
public:
    static constexpr std::int64_t default_near_frames = 600;
    static constexpr std::int64_t never = -100000;

    explicit ActivityGate(std::int64_t near_frames = default_near_frames)
        : near_frames_(near_frames) {}

    // Render thread, once a frame with the game's frame number.
    void frame_presented(std::int64_t frame, bool fight) {
        frame_.store(frame, std::memory_order_relaxed);
        if (fight) {
            last_fight_.store(frame, std::memory_order_relaxed);
            fight_frames_.fetch_add(1, std::memory_order_relaxed);
        }
        fight_.store(fight, std::memory_order_release);
    }

    bool in_fight() const { return fight_.load(std::memory_order_acquire); }
    // In a fight, or fewer than the near frames since the last fight frame.
    bool near() const { return in_fight() || near_at(frame()); }
    // Whether a fight is still near at a later frame, with no fight frame in between.
    bool near_at(std::int64_t frame) const {
        const std::int64_t last = last_fight_frame();
        return last != never && frame - last < near_frames_;
    }
    std::optional<std::int64_t> frames_since_fight() const {
        const std::int64_t last = last_fight_frame();
        return last == never ? std::nullopt : std::optional(frame() - last);
    }

    std::int64_t frame() const { return frame_.load(std::memory_order_relaxed); }
    std::int64_t last_fight_frame() const { return last_fight_.load(std::memory_order_relaxed); }
    std::int64_t fight_frames() const { return fight_frames_.load(std::memory_order_relaxed); }
    std::int64_t near_frames() const { return near_frames_; }

private:
    const std::int64_t near_frames_;
    std::atomic<std::int64_t> frame_ = 0;
    std::atomic<std::int64_t> last_fight_ = never;
    std::atomic<std::int64_t> fight_frames_ = 0;
    std::atomic<bool> fight_ = false;
};

}  // namespace ks::gfx
