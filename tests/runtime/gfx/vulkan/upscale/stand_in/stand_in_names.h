// The names the stand-in runtime is reached by: files and entry points of our own, none that a
// vendor's library has. The tests copy the stand-in under these file names into a folder.
#pragma once

#include "gfx/vulkan/upscale/amd_runtime.h"
#include "gfx/vulkan/upscale/dlss.h"

namespace ks::gfx::vk::test {

inline constexpr AmdNames stand_in_amd{.loader = "stand_in_loader.so",
                                       .upscaler = "stand_in_upscaler.so",
                                       .frame_generation = "stand_in_generator.so",
                                       .create = "stand_in_create",
                                       .destroy = "stand_in_destroy",
                                       .query = "stand_in_query",
                                       .configure = "stand_in_configure",
                                       .dispatch = "stand_in_dispatch"};

inline NgxNames stand_in_ngx() {
    return {.dlss = "stand_in_upscaler.so",
            .runtimes = {"stand_in_runtime.so"},
            .init_ext = "stand_in_start_ext",
            .init = "stand_in_start",
            .shutdown = "stand_in_stop",
            .capabilities = "stand_in_capabilities",
            .allocate = "stand_in_allocate",
            .destroy = "stand_in_free_parameters",
            .create = "stand_in_create_feature",
            .release = "stand_in_release_feature",
            .evaluate = "stand_in_evaluate",
            .set_pointer = "stand_in_set_pointer",
            .set_int = "stand_in_set_int",
            .set_uint = "stand_in_set_uint",
            .set_float = "stand_in_set_float",
            .get_int = "stand_in_get_int",
            .generator = "stand_in_generator.so"};
}

}  // namespace ks::gfx::vk::test
