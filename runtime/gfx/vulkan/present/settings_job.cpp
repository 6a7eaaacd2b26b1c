/*
 * Applies pending panel changes through the callbacks in SettingsTargets, then shows the last
 * picture again if the panel is open. Changes come first, so the repeated picture is made after
 * they took effect. The change callbacks and options must be set whenever flags can be raised, as
 * they are called unchecked.
 */
#include "gfx/vulkan/present/settings_job.h"

#include "core/trace.h"
#include "display/overlay/overlay.h"

namespace ks::gfx::vk {

void SettingsJob::run() {
    ++counters_.runs;
    const unsigned flags = targets_.take_flags ? targets_.take_flags() : 0;
    if (flags != 0) {
        // One copy of the settings serves all changes of this run, and one GPU wait comes before
        // them. Without flags neither happens, so an idle run stays cheap.
        const options::gfx_options options = targets_.options();
        if (targets_.wait_all)
            targets_.wait_all();
        if (flags & display::overlay_sampler_settings) {
            ++counters_.sampler_changes;
            const std::optional<std::size_t> made = targets_.change_samplers(options);
            if (!made)
                core::console_write(
                    "pcmenu: too many samplers kept already: anisotropic_filtering applies to "
                    "new samplers only (all at the next start)\n");
            else
                core::buffered_printf(
                    "pcmenu: %d samplers made again from now on (anisotropic_filtering %d, "
                    "texture_lod_bias %.2f)\n",
                    static_cast<int>(*made), options.anisotropic_filtering,
                    static_cast<double>(options.texture_lod_bias));
        }
        if (flags & display::overlay_present_mode) {
            ++counters_.present_mode_changes;
            targets_.change_present_mode(options);
        }
        if (flags & display::overlay_resolution_scale) {
            ++counters_.scale_changes;
            targets_.change_resolution_scale(options.resolution_scale);
        }
    }
    if (targets_.panel_open && targets_.panel_open() && targets_.show_again) {
        targets_.show_again();
        ++counters_.shown_again;
    }
}

}  // namespace ks::gfx::vk
