// The present job's view of the display's frame pacer: a picture that comes before its planned
// refresh is held for it, and the refresh clock posts the job that shows it.
#pragma once

#include <functional>

#include "display/display.h"
#include "gfx/vulkan/present/present_job.h"

namespace ks::gfx::vk {

class DisplayPacing final : public FramePacing {
public:
    // `arm_deadline` starts the wait for the frame that follows a generated picture.
    explicit DisplayPacing(std::function<void()> arm_deadline)
        : arm_deadline_(std::move(arm_deadline)) {}

    bool planned() override { return display::display_next_present_plan(); }
    bool target_reached() override { return display::display_target_reached(); }
    void clear_planned_target() override { display::display_clear_target(); }
    void presented(bool fight) override { display::display_timing_note_present(fight); }
    void arm_deadline() override {
        if (arm_deadline_)
            arm_deadline_();
    }

private:
    std::function<void()> arm_deadline_;
};

}  // namespace ks::gfx::vk
