/*
 * Sets up the shader cache at start and puts the lists of earlier runs to use. The settings are
 * adjusted to the driver first, and the workers are built on that copy. Then the context is made
 * current and primed, and the listed pairs are prepared.
 */
#include "gfx/gl/shaders/shader_cache.h"

#include "core/trace.h"
#include "gfx/gl/counts.h"

namespace ks::gfx::gl {
namespace {

ShaderSettings with_folder_opened(ShaderSettings settings) {
    // A driver without binary formats could neither save nor load a program, so the folder is
    // dropped, as if the cache were turned off.
    if (get_integer(GL_NUM_PROGRAM_BINARY_FORMATS) == 0)
        settings.cache_folder.reset();
    if (const auto& folder = settings.cache_folder) {
        (void)make_folders(*folder);  // without it the writes fail, which costs only time
        core::buffered_printf(
            "nvn_gl: shader binaries are kept in %s (KS_SHADER_CACHE=0 turns this off)\n", *folder);
    }
    return settings;
}

}  // namespace

ShaderCache::ShaderCache(display::Window& window, const Context& context,
                         const ShaderSettings& given)
    : settings(with_folder_opened(given)), workers(window, settings, store, lists) {
    context.make_current();
    // Acts on the current context, so it must follow make_current. This context takes number 0,
    // and others need different numbers.
    prime_bindless_textures(0);
    if (const auto& earlier = lists.earlier_pairs())
        prepare_earlier_pairs(*earlier);
}

void ShaderCache::prepare_earlier_pairs(std::span<const ListedPair> earlier) {
    const auto start = platform::Clock::now();
    std::int64_t preloaded = 0;
    for (const ListedPair& pair : earlier) {
        // Queueing and preloading are separate: without workers the stage binaries are still
        // loaded here. Three pairs, one of them compute, give three jobs and four stages to
        // preload.
        if (settings.pair_warm != 0 && workers.count() != 0) {
            counts.add(Count::listed_pairs_queued);
            workers.nvn_gl_queue_shader_job(pair);
        }
        if (pair.is_compute())
            continue;
        for (const TextId& stage : {pair.first, pair.fragment})
            preloaded += stages.nvn_gl_preload_stage_binary(stage);
    }
    // The time covers the loop above; queued pairs may still be in work.
    core::buffered_printf(
        "nvn_gl: %lld programs known by their machine code (progs.txt)\n"
        "nvn_gl: %lld listed shader pairs queued for the workers; %lld stage binaries loaded ahead "
        "in %.0f ms\n",
        lists.program_count(), counts[Count::listed_pairs_queued], preloaded,
        in_milliseconds(platform::Clock::now() - start));
}

}  // namespace ks::gfx::gl
