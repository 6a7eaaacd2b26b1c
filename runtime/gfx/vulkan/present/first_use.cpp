/*
 * Adds up what frames spent on pipelines and textures made at their first use, and words the log
 * lines about it. frame_end takes one frame's figures and feeds two separate sums: textures of
 * every frame, split by fight, and pipeline figures of battle frames past the warm-up. exit_lines
 * only reads the second sum, so it can be called at any time and prints zeros when no battle frame
 * was counted.
 */
#include "gfx/vulkan/present/first_use.h"

#include "base/env.h"
#include "core/printf.h"

namespace ks::gfx::vk {

// An unset variable counts as 0, which is off; any other number turns its lines on.
FirstUseSettings FirstUseSettings::from_environment() {
    return {.frame_lines = env::integer("KS_VK_FIRSTLOG").value_or(0) != 0,
            .texture_lines = env::integer("KS_VK_HOLDLOG").value_or(0) != 0};
}

std::string FirstUse::frame_end(std::int64_t frame, bool battle, bool fight,
                                std::uint64_t battle_frames, std::optional<double> since_previous,
                                const FirstUseFigures& figures) {
    std::string lines;
    // Done before the battle test, so that menus, loading screens and the first battle frames
    // count here too.
    textures_.count += figures.textures;
    textures_.ms += figures.texture_ms;
    if (fight) {
        textures_.in_fights += figures.textures;
        textures_.in_fights_ms += figures.texture_ms;
    }
    // The first present has no interval and counts as 0 ms, so it is never slow.
    const double ms = since_previous.value_or(0);
    // battle_frames already includes this frame: the 31st battle frame is the first one summed.
    if (battle && battle_frames > battle_frames_skipped) {
        const bool slow = ms > slow_ms;
        ++sums_.frames;
        sums_.slow += slow;
        // A frame without new pipelines raises only the frame and slow counts, which keeps
        // with_pipelines a count of frames rather than of pipelines.
        if (figures.pipelines() != 0) {
            ++sums_.with_pipelines;
            sums_.pipelines += figures.pipelines();
            sums_.linked += figures.linked;
            sums_.compiled += figures.compiled;
            sums_.new_signatures += figures.new_signatures;
            sums_.pipeline_ms += figures.pipeline_ms;
            sums_.slow_with_pipelines += slow;
        }
        // Counted on its own: a slow frame may have made textures at their draw and no pipeline.
        sums_.slow_with_textures += slow && figures.textures != 0;
        // Still inside the battle test: the 30 skipped frames get no line either.
        if (settings_.frame_lines)
            lines += core::string_printf(
                "nvn_vk_first: frame %lld: %lld pipelines drawn for the first time (%lld linked at "
                "the draw from ready stage libraries, %lld compiled or waited for, %lld in a pass "
                "signature never seen), %.3f ms making them | textures made or read at their use "
                "in this frame: %d (%.2f ms, %.0f KB) | %.1f ms since the previous present%s\n",
                static_cast<long long>(frame), static_cast<long long>(figures.pipelines()),
                static_cast<long long>(figures.linked), static_cast<long long>(figures.compiled),
                static_cast<long long>(figures.new_signatures), figures.pipeline_ms,
                static_cast<int>(figures.textures), figures.texture_ms,
                static_cast<double>(figures.texture_bytes) / 1024, ms, slow ? "  OVER 20 ms" : "");
    }
    // Outside the battle test, so any frame can get this line. It takes more than 3 ms, and the
    // cap of 300 lines holds for the life of the object, not for each frame or fight.
    if (settings_.texture_lines && figures.texture_ms > slow_texture_ms &&
        texture_lines_ < most_texture_lines) {
        ++texture_lines_;
        lines += core::string_printf(
            "nvn_vk_upl: frame %lld (%s): %d textures made or read at their use, %.1f MB, %.1f "
            "ms\n",
            static_cast<long long>(frame), fight ? "fight" : "no fight",
            static_cast<int>(figures.textures),
            static_cast<double>(figures.texture_bytes) / (1024 * 1024), figures.texture_ms);
    }
    return lines;
}

std::string FirstUse::exit_lines() const {
    return core::string_printf(
        "nvn_vk_first: %lld battle frames, %lld of them over 20 ms between presents | frames in "
        "which a pipeline was drawn for the first time: %lld (%lld pipelines: %lld linked at the "
        "draw from ready stage libraries, %lld compiled or waited for, %lld in a pass signature "
        "never seen; %.2f ms in all making them) | of those frames over 20 ms: %lld (%lld of them "
        "also made or read a texture at its use)\n",
        static_cast<long long>(sums_.frames), static_cast<long long>(sums_.slow),
        static_cast<long long>(sums_.with_pipelines), static_cast<long long>(sums_.pipelines),
        static_cast<long long>(sums_.linked), static_cast<long long>(sums_.compiled),
        static_cast<long long>(sums_.new_signatures), sums_.pipeline_ms,
        static_cast<long long>(sums_.slow_with_pipelines),
        static_cast<long long>(sums_.slow_with_textures));
}

}  // namespace ks::gfx::vk
