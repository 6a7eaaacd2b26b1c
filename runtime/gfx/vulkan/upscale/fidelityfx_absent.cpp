// The table of the FidelityFX shader sources when the build found them not all: empty. A build
// that embedded them (deps/fidelityfx) leaves this file empty and carries its own table.
#include "gfx/vulkan/upscale/embedded_sources.h"

#ifndef KS_FIDELITYFX_EMBEDDED
#ifndef KS_FIDELITYFX_MISSING
#define KS_FIDELITYFX_MISSING 27  // a build of the host that never looked for them
#endif

namespace ks::gfx::vk {

const EmbeddedSource fidelityfx_sources[] = {{"", ""}};
const std::size_t fidelityfx_source_count = 0;
const int fidelityfx_missing = KS_FIDELITYFX_MISSING;

}  // namespace ks::gfx::vk
#endif
