// Whether a fight is near: a frame is a fight frame when it dispatched compute work, and a fight
// is near in such a frame and for the 599 frames after the last one. The present path moves it on
// once a frame; skip mode leaves out draws whose pipeline is not ready only while a fight is near.
#pragma once

#include <cstdint>

namespace ks::gfx::vk {

class FightClock {
public:
    static constexpr std::int64_t near_frames = 600;

    void frame_presented(bool dispatched) {
        ++frame_;
        if (dispatched) {
            last_fight_ = frame_;
            ++fight_frames_;
        }
    }
    bool near() const { return frame_ - last_fight_ < near_frames; }
    bool fight_frame() const { return frame_ == last_fight_; }
    std::int64_t frame() const { return frame_; }
    std::int64_t fight_frames() const { return fight_frames_; }

private:
    std::int64_t frame_ = 0;
    std::int64_t last_fight_ = -100000;
    std::int64_t fight_frames_ = 0;
};

}  // namespace ks::gfx::vk
