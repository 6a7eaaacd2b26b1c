// The built-in passes of this host: our own, a bilinear upscale with the pass table's bindings.
#include "gfx/vulkan/upscale/fsr_passes.h"
#include "tests/runtime/gfx/vulkan/upscale/passes/bilinear_passes.h"

namespace ks::gfx::vk {

Result<FsrPassTexts> embedded_fsr_passes() { return test::bilinear_passes(); }

}  // namespace ks::gfx::vk
