/*
 * Turns the renderer's counters into the text printed at shutdown. The functions share no state
 * and only format what they are given. Some return an empty string when their feature was off or
 * had nothing to count, while others always give their line, zeros included. Every line ends in a
 * newline, so the results can simply be joined.
 */
#include "gfx/vulkan/diagnostics/shutdown_lines.h"

#include <fmt/format.h>
#include <utility>

namespace ks::gfx::vk {

std::string render_pass_line(const RenderPassFigures& f) {
    // A fallback that was in use is reported even if it created nothing, and objects that were
    // created are reported even if it is not marked as in use.
    if (!f.in_use && f.render_passes == 0 && f.framebuffers == 0)
        return {};
    return fmt::format(
        "nvn_vk: render pass fallback: {} VkRenderPass, {} VkFramebuffer created ({} live at "
        "shutdown)\n",
        f.render_passes, f.framebuffers, f.live_framebuffers);
}

// Both numbers have the same type, so swapping them at a call would compile and print a wrong
// line; draws come first.
std::string tessellation_line(std::uint64_t draws, std::uint64_t pipelines) {
    return fmt::format("nvn_vk: tessellated draws: {}, with {} pipelines\n", draws, pipelines);
}

std::string shadow_line(const ShadowFigures& f) {
    // Each pair reads as recorded, then left out: 120 recorded and 880 left out print as "120 /
    // 880".
    const auto tally = [](const ShadowFigures::Tally& t) {
        return fmt::format("{} / {}", t.recorded, t.left_out);
    };
    return fmt::format(
        "nvn_vk: bound state (KS_VK_DYNSHADOW={}), commands recorded / left out: dynamic state {}, "
        "pipelines {}, topology and restart {}, vertex inputs {}, vertex buffers {}, index "
        "buffers {}\n",
        f.on ? 1 : 0, tally(f.dynamic), tally(f.pipelines), tally(f.topologies),
        tally(f.vertex_inputs), tally(f.vertex_buffers), tally(f.index_buffers));
}

std::string mixed_scale_line(std::uint64_t passes, float scene, float picture) {
    // Without such a pass the two scales have nothing to explain, so they are not printed either.
    if (passes == 0)
        return {};
    return fmt::format(
        "nvn_vk_scale: {} passes had attachments of both scales (the scene's {:.3f}, the "
        "picture's {:.3f}): each drawn in the area all of them hold\n",
        passes, scene, picture);
}

std::string completed_count_line(const CompletedCountFigures& f) {
    // The switch decides, not the counts: when it is on, a line with two zeros still shows that no
    // count was read this way.
    if (!f.on)
        return {};
    return fmt::format(
        "nvn_vk: completed indirect counts: {} empty, {} nonempty read without waiting\n", f.empty,
        f.nonempty);
}

std::string texture_use_line(const TextureUseFigures& f) {
    // Megabytes are 1024 * 1024 bytes, so 157286400 bytes print as 150 MB. The figures for fight
    // frames are a part of those made or read at their use and must not be added to them.
    return fmt::format(
        "nvn_vk_tex: textures made ahead of their first use: {} ({:.0f} MB, {:.0f} ms in all, at "
        "most {:.1f} ms after one present); made or read at their use: {} times, {:.0f} ms (of "
        "them in fight frames: {}, {:.0f} ms)\n",
        f.made_ahead, double(f.made_ahead_bytes) / (1024 * 1024), f.made_ahead_ms,
        f.longest_walk_ms, f.at_use, f.at_use_ms, f.at_use_in_fights, f.at_use_in_fights_ms);
}

// Joins up to three independent groups: the figures of a scaled run, the translations made ahead,
// and supersampling. A run with none of them gives an empty string.
std::string scale_lines(const ScaleFigures& f) {
    std::string text;
    if (f.scaled) {
        // Printed even with a count of 0, since it also says that the setting is on.
        if (f.ui_native)
            text += fmt::format(
                "nvn_vk_scale: KS_VK_UI_NATIVE=1: the window's textures are kept at the game's "
                "size; passes with such a colour target and a SCALED depth target (drawn without "
                "depth): {}\n",
                f.depth_left_out);
        // Said only when it happened.
        const std::pair<std::uint64_t, const char*> counted[] = {
            {f.kept_at_game_size,
             "nvn_vk_scale: {} textures kept at the game's size: storage images and the depth "
             "levels made from them (g_rs_keep)\n"},
            {f.mist_depth_reads,
             "nvn_vk_scale: {} texture reads of the mist's draws given the scaled depth instead of "
             "the half-size one kept at the game's size (KS_VK_MISTDEPTH=0 off)\n"},
            {f.store_full_draws,
             "nvn_vk_scale: {} draws below 1.0 that store into kept images drawn again at the "
             "game's size (KS_VK_STOREFULL=0 off)\n"},
        };
        for (const auto& [count, line] : counted)
            if (count != 0)
                text += fmt::format(fmt::runtime(line), count);
        // The arguments are matched by position. The stages that read the position and those that
        // fetch texels are given as parts of the translated stages, so the three are not to be
        // summed.
        text += fmt::format(
            "nvn_vk_scale: resolution scale {:.3f}: {} images made scaled, {} fragment stages "
            "translated in this run for it ({} of them read the pixel position, {} fetch texels by "
            "integer position), {} uploads into and {} read-backs from a scaled image, {} copies / "
            "blits touching one\n",
            f.scale, f.scaled_images, f.scaled_fragment_stages, f.reading_position,
            f.fetching_texels, f.uploads, f.read_backs, f.copies);
        text += fmt::format(
            "nvn_vk_scale: the scaled images made took {:.0f} MB of device memory in all\n",
            double(f.scaled_bytes) / (1024 * 1024));
    }
    // Stands outside the block above because translations can be made ahead for another scale
    // while this run is not scaled.
    if (f.ahead_stages != 0)
        text += fmt::format(
            "nvn_vk_scale: scaled translations made ahead (for another scale or aspect ratio; "
            "KS_VK_RS_PREP=0 off): {} made, {} in the cache already, {} not reached (of {} "
            "fragment stages)\n",
            f.ahead_made, f.ahead_cached, f.ahead_not_reached, f.ahead_stages);
    // A scale of exactly 1 or below has no reduction at the present, so the line is left out.
    if (f.scaled && f.scale > 1)
        text += fmt::format(
            "nvn_vk_scale: supersampling: {} 2:1 reduction steps at the present (rs_reduce), {} "
            "presents without them (format cannot be blitted linearly)\n",
            f.halvings, f.unhalved);
    return text;
}

std::string indirect_count_line(const IndirectCountFigures& f) {
    if (f.passes == 0 && f.refused == 0)
        return {};
    return fmt::format(
        "nvn_vk: the stand-in for drawIndirectCount: {} compute passes for {} records, {} draws "
        "it could not take\n",
        f.passes, f.records, f.refused);
}

std::string indirect_draw_line(const IndirectDrawFigures& f) {
    // The number of draws alone decides; the other figures are not looked at when it is 0.
    if (f.draws == 0)
        return {};
    // The order of the arguments follows the sentence and not the order in which the work is done:
    // the refused draws close the bracket, and the read-backs and fallbacks come after it.
    return fmt::format(
        "nvn_vk: indirect draws: {} ({} read by the GPU where compute wrote their records, {} from "
        "a copy of their records with the count on the GPU, {} drawn record by record, {} empty, "
        "{} draws left out); records a compute program wrote, read on the CPU: {}; fallbacks to "
        "direct draws: {}\n",
        f.draws, f.from_buffer, f.from_ring, f.direct, f.empty, f.refused, f.read_back,
        f.fallbacks);
}

std::string motion_pipeline_line(const MotionPipelineFigures& f) {
    // Any one of the four is enough, so a run in which every pipeline failed or was refused still
    // gets its line.
    if (f.made == 0 && f.failed == 0 && f.refused == 0 && f.passes == 0)
        return {};
    return fmt::format(
        "nvn_vk_fsr: motion-vector pipelines: {} made, {} stages failed, {} refused (they read "
        "storage buffers or textures), {:.1f} ms of the compile thread's time; velocity pass: {} "
        "passes, {} draws\n",
        f.made, f.failed, f.refused, f.ms, f.passes, f.drawn);
}

// Always gives a line, so that 0 flashes among many frames looked at can be told from no frames
// looked at.
std::string flash_line(const FlashFigures& f) {
    return fmt::format(
        "nvn_vk_flash: {} presented frames looked at, {} WHITE FLASHES (1-3 frames near white and "
        "back), {} jumps that stayed (counted only with KS_VK_FLASHLOG=2)\n",
        f.looked_at, f.flashes, f.jumps);
}

// The HDR count comes first and the invalid one second; as both have one type, the compiler would
// not notice an exchange.
std::string astc_line(std::uint64_t hdr, std::uint64_t invalid) {
    return fmt::format(
        "tex_decode: ASTC blocks decoded on the CPU with HDR endpoints: {}; invalid (transparent "
        "black): {}\n",
        hdr, invalid);
}

// Given even when all counts are 0, so the line also shows that the shutdown got this far.
std::string drawing_part_line(const DrawingPartFigures& f) {
    return fmt::format(
        "nvn_vk: drawing part shut down: {} images, {} pipelines, {} shader modules, {} samplers "
        "destroyed; {} bytes of block space lost to fragmentation records\n",
        f.images, f.pipelines, f.shader_modules, f.samplers, f.lost_bytes);
}

}  // namespace ks::gfx::vk
