#include "gfx/vulkan/diagnostics/shutdown_lines.h"

#include <fmt/format.h>

namespace ks::gfx::vk {

std::string render_pass_line(const RenderPassFigures& f) {
    if (!f.in_use && f.render_passes == 0 && f.framebuffers == 0)
        return {};
    return fmt::format(
        "nvn_vk: render pass fallback: {} VkRenderPass, {} VkFramebuffer created ({} live at "
        "shutdown)\n",
        f.render_passes, f.framebuffers, f.live_framebuffers);
}

std::string tessellation_line(std::uint64_t draws, std::uint64_t pipelines) {
    return fmt::format("nvn_vk: tessellated draws: {}, with {} pipelines\n", draws, pipelines);
}

std::string mixed_scale_line(std::uint64_t passes, float scene, float picture) {
    if (passes == 0)
        return {};
    return fmt::format(
        "nvn_vk_scale: {} passes had attachments of both scales (the scene's {:.3f}, the "
        "picture's {:.3f}): each drawn in the area all of them hold\n",
        passes, scene, picture);
}

std::string indirect_count_line(const IndirectCountFigures& f) {
    if (f.passes == 0 && f.refused == 0)
        return {};
    return fmt::format(
        "nvn_vk: the stand-in for drawIndirectCount: {} compute passes for {} records, {} draws "
        "it could not take\n",
        f.passes, f.records, f.refused);
}

std::string flash_line(const FlashFigures& f) {
    return fmt::format(
        "nvn_vk_flash: {} presented frames looked at, {} WHITE FLASHES (1-3 frames near white and "
        "back), {} jumps that stayed (counted only with KS_VK_FLASHLOG=2)\n",
        f.looked_at, f.flashes, f.jumps);
}

std::string astc_line(std::uint64_t hdr, std::uint64_t invalid) {
    return fmt::format(
        "tex_decode: ASTC blocks decoded on the CPU with HDR endpoints: {}; invalid (transparent "
        "black): {}\n",
        hdr, invalid);
}

std::string drawing_part_line(const DrawingPartFigures& f) {
    return fmt::format(
        "nvn_vk: drawing part shut down: {} images, {} pipelines, {} shader modules, {} samplers "
        "destroyed; {} bytes of block space lost to fragmentation records\n",
        f.images, f.pipelines, f.shader_modules, f.samplers, f.lost_bytes);
}

}  // namespace ks::gfx::vk
