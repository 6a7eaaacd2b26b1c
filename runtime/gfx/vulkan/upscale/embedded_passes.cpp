/*
 * Gives the texts of FSR passes 1 to 7, expanded from the built-in sources, or an error when the
 * build holds none.
 */
#include <span>

#include "gfx/vulkan/upscale/embedded_sources.h"
#include "gfx/vulkan/upscale/fsr_upscaler.h"

namespace ks::gfx::vk {

Result<FsrPassTexts> embedded_fsr_passes() {
    if (fidelityfx_source_count == 0)
        return fail(
            "the FidelityFX shader sources were not built in ({} of their 27 files missing; put "
            "the SDK's files in deps/fidelityfx and build again)",
            fidelityfx_missing);
    const std::span<const EmbeddedSource> sources(fidelityfx_sources, fidelityfx_source_count);
    FsrPassTexts texts;
    // Passes count from 1 and texts from 0, so pass 7 fills texts[6].
    for (int pass = 1; pass <= 7; ++pass)
        texts[pass - 1] = expand_source(sources, fsr_passes[pass].file);
    return texts;
}

}  // namespace ks::gfx::vk
