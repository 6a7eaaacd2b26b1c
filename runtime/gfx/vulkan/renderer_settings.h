// What the Vulkan renderer is told at its start: the graphics options and the KS_ switches, read
// once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/files.h"
#include "gfx/vulkan/coherence/settings.h"
#include "gfx/vulkan/coherence/vulkan/vulkan_gpu.h"
#include "gfx/vulkan/device/settings.h"
#include "gfx/vulkan/diagnostics/delayed_stall_report.h"
#include "gfx/vulkan/diagnostics/watchdog.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/images/image_dumps.h"
#include "gfx/vulkan/images/textures.h"
#include "gfx/vulkan/memory/allocator.h"
#include "gfx/vulkan/present/hdr.h"
#include "gfx/vulkan/present/overlay_pass.h"
#include "gfx/vulkan/present/preparation_screen.h"
#include "gfx/vulkan/present/present_job.h"
#include "gfx/vulkan/present/present_mode.h"
#include "gfx/vulkan/present/screenshots.h"
#include "gfx/vulkan/replay/render_profile.h"
#include "gfx/vulkan/replay/replay_settings.h"
#include "gfx/vulkan/stages/desc/stage_desc.h"
#include "gfx/vulkan/upscale/fsr_passes.h"
#include "gfx/vulkan/upscale/game_exports.h"
#include "gfx/vulkan/upscale/motion_pass.h"

namespace ks::gfx::vk {

struct RendererSettings {
    DeviceSettings device;
    FrameSettings frames;
    MemorySettings memory;
    CoherenceSettings coherence;
    CoherenceGpuSettings coherence_gpu;
    TextureSettings textures;
    ResolutionScale scale;  // graphics.ini's resolution_scale or KS_VK_SCALE; VANTORS_ASPECT
    PresentModeSettings present;
    PresentSettings present_job;
    OverlayPassSettings overlay;
    int self_test = 0;             // KS_VK_SELFTEST: frames to show, then the host ends
    bool second_recorder = false;  // KS_VK_REC: per-draw commands recorded by a thread of their own
    std::optional<std::string> cache;    // KS_VK_CACHE
    int indirect_count = 1;              // KS_VK_GPUCOUNT: 0 CPU, 1 the device's commands, 2 a pass
    std::optional<Path> gpu_times_file;  // KS_GPUTIMES
    bool finish_waits = false;           // KS_VK_FINISH_WAIT
    ReplaySettings replay;
    SamplerSettings samplers;  // graphics.ini's texture_lod_bias and anisotropic_filtering
    int upscaler = 0;          // the options' upscaler mode
    GenerationMode frame_generation = GenerationMode::off;  // the options', or KS_FRAMEGEN
    // The generators are given the picture without the head-up display: KS_FG_HUD, else the
    // options' frame_generation_hud.
    bool generator_hud = true;
    std::optional<std::int64_t> hud_shot;  // KS_FG_HUDSHOT
    UpscalerExports upscaler_exports;      // what the upscaler shares with the game library
    // FSR 3.1's seven passes: those built in, or a test's own.
    FsrPassSource fsr_passes = embedded_fsr_passes;
    float sharpness = 0;        // the options' sharpness, 0 to 1
    MotionPassSettings motion;  // the object motion vectors'
    // Which fragment stages are the game's tone map and bloom downsample.
    std::function<KnownShader(ByteView code)> classify_effect = classify_shader;
    bool skip_by_options = false;  // graphics.ini's shader_wait is "skip"
    WatchdogSettings watchdog;
    ShotSettings shots;
    FlashSettings flash;
    std::optional<DumpSettings> dump;  // KS_VK_DUMPTEX: the pass-dump test
    HdrSettings hdr;
    DelayedStallReportSettings stacks_at;
    PrepareMode prepare_mode = PrepareMode::normal;  // KS_VK_PREPARE, else shader_prepare
    bool scaled = false;  // resolution scale, upscaler divisor or wide-screen factor not 1
    // The running game's draw rules and known programs; the host chooses them by the game.
    const RenderProfile* profile = &orrin_profile();
    int hud_area = 0;  // graphics.ini's hud_area, as the rules compare it

    static RendererSettings from_environment(const options::gfx_options& options);
};

}  // namespace ks::gfx::vk
