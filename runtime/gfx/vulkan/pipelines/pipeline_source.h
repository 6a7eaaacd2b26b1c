// What the replay asks of the pipeline side at a draw or a dispatch: the made stages of the bound
// program for the draw's key, the pipeline for a key, a compute pipeline, and the pass signature
// of the bound targets. Render thread only. Null answers leave the draw or dispatch out: the stage
// or pipeline could not be made, or it is not ready and the draw is skipped near a fight.
#pragma once

#include <span>
#include <string>

#include "gfx/model/program.h"
#include "gfx/vulkan/pipelines/pipe_key.h"
#include "gfx/vulkan/pipelines/render_pass_key.h"
#include "gfx/vulkan/stages/stage.h"

namespace ks::gfx::vk {

// What a draw binds with a pipeline: its layout and the sets' layouts.
struct Pipeline {
    PipeKey key;
    VkPipeline handle = VK_NULL_HANDLE;  // null when the driver refused it: never tried again
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout buffers_layout = VK_NULL_HANDLE;   // set 0
    VkDescriptorSetLayout textures_layout = VK_NULL_HANDLE;  // set 1, textures and images
    std::uint32_t buffer_bindings = 0;
    std::uint32_t texture_bindings = 0;
    bool pushed_buffers = false;    // set 0 is a push-descriptor set
    bool from_libraries = false;    // linked: its layouts belong to the libraries
    bool universal_layout = false;  // linked from stage libraries, whose layout all share
    const Stage* vertex = nullptr;
    const Stage* fragment = nullptr;
    // Tessellated draws: both stages and the patch's vertex count.
    const Stage* control = nullptr;
    const Stage* evaluation = nullptr;
    std::uint32_t patch_size = 0;
};

// The bound targets as the pass signature and the render pass see them.
struct TargetFormats {
    std::span<const VkFormat> colours;  // up to 8, VK_FORMAT_UNDEFINED for a gap
    VkFormat depth = VK_FORMAT_UNDEFINED;
    std::uint32_t samples = 1;
};

// Why draw_stage answered no stage: it could not be translated or compiled, or it is left out
// for now (not ready near a fight).
enum class NoStage : std::uint8_t { skipped, failed };

class PipelineSource {
public:
    virtual ~PipelineSource() = default;

    virtual const Stage* draw_stage(nvn_program& program, StageKind stage, const DrawKey& key) = 0;
    // After draw_stage answered null: why.
    virtual NoStage why_no_stage() const { return NoStage::skipped; }

    virtual const Pipeline* pipeline(const PipeKey& key, const Stage* vertex,
                                     const Stage* fragment) = 0;

    // Made whole at the first draw, for a key whose topology is patches. None by default.
    virtual const Pipeline* tessellation_pipeline(const PipeKey& /*key*/, const Stage* /*vertex*/,
                                                  const Stage& /*control*/,
                                                  const Stage& /*evaluation*/,
                                                  const Stage* /*fragment*/,
                                                  std::uint32_t /*patch_size*/) {
        return nullptr;
    }

    // A dispatch's: `made_here`, when given, learns whether this call made the pipeline (rather
    // than finding it made, or waiting for the thread that was making it). Making or waiting is
    // a hold of the render thread; the first call lists the pipeline in pipes.bin.
    virtual const Pipeline* compute_pipeline(const Stage& compute, bool* made_here = nullptr) = 0;

    // A stage of the renderer's own from a GLSL text, made once per text; null when it could not
    // be made. `inputs` and `outputs` are the locations it reads and writes.
    virtual const Stage* own_stage(StageKind /*kind*/, const std::string& /*glsl*/,
                                   std::uint32_t /*inputs*/, std::uint32_t /*outputs*/,
                                   const char* /*label*/) {
        return nullptr;
    }

    // Fills the key's colour and depth fields from the targets; false when there is nothing bound.
    virtual bool pass_formats(PipeKey& key, const TargetFormats& targets) = 0;

    // A render pass for a signature, on devices that draw with render-pass objects.
    virtual VkRenderPass render_pass(const PipeKey& signature) = 0;
    // With its layout flags, for the passes themselves: attachments kept in the general layout.
    virtual VkRenderPass render_pass(const RenderPassKey& key) = 0;
};

}  // namespace ks::gfx::vk
