/*
 * Fills one RendererSettings from two sources, the player's graphics options and environment
 * switches, and returns it by value. Larger groups come from their own from_environment or
 * from_options functions, while single switches are read here with their defaults. Some groups are
 * assigned whole and then have members overwritten, so those pairs of statements must keep their
 * order. Fields not assigned here, such as the render profile and the source of the FSR passes,
 * keep the defaults of the struct.
 */
#include <optional>
#include <string>

#include "base/env.h"
#include "gfx/vulkan/renderer_settings.h"
#include "gfx/vulkan/upscale/vendor_finders.h"
#include "gfx/vulkan/vulkan_renderer.h"
#include "options/gfx_options.h"

namespace ks::gfx::vk {

ResolutionScale resolution_scale_of(float option) {
    const float picture = picture_scale(option, env::text("KS_VK_SCALE"));
    // Output and render get the same factor here. by_switch is true only for a KS_VK_SCALE that
    // reads as a number above 0: unset it counts as 0, so the scale is then not marked as set by
    // the switch.
    return ResolutionScale::from_environment(
        {.output = picture,
         .render = picture,
         .wide = wide_factor(env::real("VANTORS_ASPECT").value_or(0)),
         .by_switch = env::real("KS_VK_SCALE").value_or(0) > 0});
}

RendererSettings RendererSettings::from_environment(const options::gfx_options& options) {
    RendererSettings settings;
    settings.device = DeviceSettings::from_environment(options);
    // The device is made with the extensions of the vendors' libraries the player put there.
    const VendorLibraryFolders vendors = find_vendor_libraries();
    // Set after the device settings were assigned whole, which would otherwise overwrite both
    // folders.
    settings.device.dlss_folder = vendors.dlss;
    settings.device.fsr4_folder = vendors.fsr4;
    settings.frames = FrameSettings::from_environment(options.frame_rate);
    settings.present = PresentModeSettings::from_environment(options);
    settings.present_job = PresentSettings::from_options(options);
    settings.overlay = OverlayPassSettings::from_environment();
    settings.self_test = static_cast<int>(env::integer("KS_VK_SELFTEST").value_or(0));
    settings.second_recorder = env::integer("KS_VK_REC").value_or(0) != 0;
    settings.finish_waits = env::integer("KS_VK_FINISH_WAIT").value_or(0) != 0;
    settings.cache = env::text("KS_VK_CACHE");
    settings.memory = MemorySettings::from_environment();
    settings.coherence = CoherenceSettings::from_environment();
    settings.coherence_gpu = CoherenceGpuSettings::from_environment();
    // Unset means 1, unlike the switches around it, so 0 has to be given to choose the CPU.
    settings.indirect_count = static_cast<int>(env::integer("KS_VK_GPUCOUNT").value_or(1));
    settings.textures = TextureSettings::from_environment(options.bc7_textures);
    // Has to be in place before settings.scaled is derived from it further down.
    settings.scale = resolution_scale_of(options.resolution_scale);
    settings.gpu_times_file = env::path("KS_GPUTIMES");
    settings.replay = ReplaySettings::from_environment();
    // Follows the assignment of the whole replay group, which would otherwise reset the rate.
    settings.replay.passes.target_rate = options.frame_rate;
    settings.upscaler = options.upscaler;
    settings.motion = MotionPassSettings::from_environment();
    settings.sharpness = options.sharpness;
    settings.frame_generation = generation_mode(options.frame_generation, env::text("KS_FRAMEGEN"));
    // Kept optional, so that an unset switch stays distinct from a given 0.
    settings.hud_shot = env::integer("KS_FG_HUDSHOT");
    // The switch wins over the option in both directions: 0 gives false and 1 gives true whatever
    // the option says, and only an unset switch falls back to it.
    settings.generator_hud = env::integer("KS_FG_HUD")
                                 .transform([](std::int64_t v) { return v != 0; })
                                 .value_or(options.frame_generation_hud);
    settings.skip_by_options = options.shader_wait == options::ShaderWait::skip;
    settings.watchdog = WatchdogSettings::from_environment();
    settings.shots = ShotSettings::from_environment();
    settings.flash = FlashSettings::from_environment();
    settings.dump = DumpSettings::from_environment();
    settings.hdr = HdrSettings::from_options(options);
    settings.stacks_at = DelayedStallReportSettings::from_environment();
    settings.prepare_mode = vk::prepare_mode(env::text("KS_VK_PREPARE"), options.shader_prepare);
    // As the draws see it (KS_VK_SCALE and the wide-screen factor too), so that the stages
    // prepared ahead are the ones the draws look up.
    settings.scaled = settings.scale.any();
    settings.hud_area = hud_area_value(options.hud_area);
    settings.samplers = {.lod_bias = options.texture_lod_bias,
                         .anisotropic_filtering = options.anisotropic_filtering};
    return settings;
}

}  // namespace ks::gfx::vk
