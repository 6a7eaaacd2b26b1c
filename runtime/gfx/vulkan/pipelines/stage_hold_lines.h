// KS_VK_HOLDLOG: the two lines of a draw held for a stage that was made at it or waited for, with
// when its code was first handed over and how many jobs the workers had waiting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gfx/vulkan/stages/desc/handover_log.h"
#include "gfx/vulkan/stages/stage.h"

namespace ks::gfx::vk {

struct StageHold {
    std::int64_t frame = 0;
    bool in_fight = false;
    bool waited = false;  // a worker was making it; else it was made at the draw
    double ms = 0;
    std::uint32_t program = 0;
    DrawKey asked;
    const Stage* stage = nullptr;
    std::optional<HandoverLog::Entry> handed_over;
    std::uint64_t foreground_waiting = 0;
    std::uint64_t background_waiting = 0;
};

std::string stage_hold_lines(const StageHold& hold);

}  // namespace ks::gfx::vk
