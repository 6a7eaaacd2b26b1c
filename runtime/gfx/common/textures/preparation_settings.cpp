/*
 * Fills the settings from environment variables, leaving both thread counts at 0 until the
 * diagnostics that rule threads out have been checked.
 */
#include "gfx/common/textures/preparation_settings.h"

#include <algorithm>

#include "base/env.h"
#include "base/parallel.h"

namespace ks::gfx {

PreparationSettings PreparationSettings::from_environment(bool bc7_textures) {
    PreparationSettings settings{
        .use_pack = env::integer("KS_BC7_TEXTURES").value_or(bc7_textures) != 0,
        .astc_log = env::is_set("KS_ASTC_LOG"),
        .astc_dump_folder = env::text("KS_ASTC_DUMP"),
        .raw_dump_folder = env::text("KS_TEX_RAWDUMP"),
        .dump_only_format = env::integer("KS_ASTC_DUMP_ONLY", 16),
        .check_parallel = env::is_set("KS_TEXDEC_CHECK"),
        .check_ahead = env::is_set("KS_TEXPREP_CHECK"),
        .check_pack = env::is_set("KS_TEXPACK_CHECK"),
        .redo_pack = env::is_set("KS_TEXPACK_REDO"),
    };

    // The logs and dumps want whole images, on the render thread.
    if (settings.astc_log || settings.astc_dump_folder)
        return settings;
    // 0 turns slicing off. Unset gives 6, 40 becomes 16 and -1 becomes 0.
    settings.decode_threads =
        std::clamp<std::int64_t>(env::integer("KS_TEXDEC_THREADS").value_or(6), 0, 16);
    // A raw dump rules out only the work ahead; large images are still decoded in slices.
    if (!settings.raw_dump_folder) {
        // 4 processors give 3 threads, 12 give 6 and 32 give 8. A number from the variable is not
        // capped, only kept from going below 0.
        const unsigned by_processors = std::clamp(processor_count() / 2, 3u, 8u);
        settings.ahead_threads =
            std::max<std::int64_t>(env::integer("KS_TEXPREP_THREADS").value_or(by_processors), 0);
    }
    return settings;
}

}  // namespace ks::gfx
