/*
 * Builds the settings from environment variables: a missing integer takes the default beside its
 * name, on/off switches read any number but 0 as on, and the mode, age and filter map other values
 * to a fallback.
 */
#include "gfx/vulkan/coherence/settings.h"

#include "base/env.h"

namespace ks::gfx::vk {

CoherenceSettings CoherenceSettings::from_environment() {
    CoherenceSettings settings;
    const auto keep = env::integer("KS_VK_CBKEEP").value_or(1);
    // Only 0 and 2 select something else, so 5 also gives kept.
    settings.keep = keep == 0 ? KeepMode::never : keep == 2 ? KeepMode::guarded : KeepMode::kept;
    // The compute comparison names a folder: any value but an empty one or 0 turns keeping off.
    if (const auto compare = env::non_empty("KS_COMPUTE_CMP"); compare && *compare != "0")
        settings.keep = KeepMode::never;
    settings.lazy = env::integer("KS_VK_CBLAZY").value_or(1) != 0;
    const auto age = env::integer("KS_VK_CBAGE").value_or(2);
    // An age below 1 is replaced, not clamped: 0 and -3 both give 2.
    settings.age = age >= 1 ? static_cast<int>(age) : 2;
    settings.async_landing = env::integer("KS_VK_CBASYNC").value_or(1) != 0;
    settings.merge = env::integer("KS_VK_CBMERGE").value_or(1) != 0;
    settings.guest_check = env::integer("KS_VK_CBWW").value_or(1) != 0;
    settings.discard = env::integer("KS_VK_CBDISCARD").value_or(1) != 0;
    const auto filter = env::integer("KS_VK_CBPF").value_or(1);
    // Values other than 1 and 2 turn the filter off, so 7 is stored as 0.
    settings.page_filter = filter == 1 || filter == page_filter_checked ? int(filter) : 0;
    settings.gpu_copies = env::integer("KS_VK_GPUCOPY").value_or(1) != 0;
    settings.side_copies = env::integer("KS_VK_GPUCOPY_SIDE").value_or(1) != 0;
    settings.draw_from_kept = env::integer("KS_VK_CBDRAW").value_or(1) != 0;
    settings.live_bounds = env::integer("KS_VK_CBBOUND").value_or(1) != 0;
    settings.finish_waits = env::integer("KS_VK_FINISH_WAIT").value_or(0) != 0;
    settings.sync_job = env::is_set("KS_VK_SYNCJOB");
    if (const auto frames = env::text("KS_VK_DRAWLOG"))
        settings.draw_log = parse_frame_range(*frames);
    return settings;
}

}  // namespace ks::gfx::vk
