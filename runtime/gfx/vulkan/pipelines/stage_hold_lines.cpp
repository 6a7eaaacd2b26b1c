/*
 * Describes one held draw in two log lines: the first gives the stage, the time lost and the keys
 * involved, the second when its code was handed over and how long the workers' lists were.
 */
#include "gfx/vulkan/pipelines/stage_hold_lines.h"

#include "core/printf.h"

namespace ks::gfx::vk {

// The stage is dereferenced at once, so the caller must have set it although the field starts as
// null.
std::string stage_hold_lines(const StageHold& h) {
    const Stage& stage = *h.stage;
    // Any kind that is neither vertex nor compute is named fragment.
    const char* kind = stage.kind == StageKind::vertex    ? "vertex"
                       : stage.kind == StageKind::compute ? "compute"
                                                          : "fragment";
    // Kept in a named string because the second line passes its c_str(), which must stay valid
    // during that call.
    const std::string handed =
        h.handed_over ? core::string_printf("code first handed over at frame %d by %s",
                                            static_cast<int>(h.handed_over->frame),
                                            handover_source_name(h.handed_over->source))
                      : std::string("code never handed over before this draw");
    // The asked words come from the draw and the kept ones from the stage, so a log shows where
    // they differ. The forced outputs are those of the draw's key.
    return core::string_printf(
               "nvn_vk_hold: frame %lld (%s): %s STAGE %s, %.2f ms: program #%d, code %016llx, key "
               "asked %x %x %x %x (kept %x %x %x %x), forced outputs %x; %s\n",
               static_cast<long long>(h.frame), h.in_fight ? "fight" : "no fight", kind,
               h.waited ? "waited for (a worker was making it)" : "made at the draw", h.ms,
               static_cast<int>(h.program), static_cast<unsigned long long>(stage.stage_key),
               h.asked.words[0], h.asked.words[1], h.asked.words[2], h.asked.words[3],
               stage.key.words[0], stage.key.words[1], stage.key.words[2], stage.key.words[3],
               h.asked.key_word,
               stage.from_record ? "from its record on disk" : "translated now (no record)") +
           core::string_printf(
               "nvn_vk_hold:     %s; jobs waiting now: %lld foreground, %lld background "
               "(container scan)\n",
               handed.c_str(), static_cast<long long>(h.foreground_waiting),
               static_cast<long long>(h.background_waiting));
}

}  // namespace ks::gfx::vk
