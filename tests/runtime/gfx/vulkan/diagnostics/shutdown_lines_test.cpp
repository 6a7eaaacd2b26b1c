#include "gfx/vulkan/diagnostics/shutdown_lines.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

TEST(ShutdownLines, ConditionalLinesAppearOnlyWhenThereIsSomethingToSay) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"no render pass made or used", render_pass_line({}), ""},
        {"render passes in use, none made", render_pass_line({.in_use = true}),
         "nvn_vk: render pass fallback: 0 VkRenderPass, 0 VkFramebuffer created (0 live at "
         "shutdown)\n"},
        {"made without being the device's way",
         render_pass_line({.render_passes = 2, .framebuffers = 5, .live_framebuffers = 3}),
         "nvn_vk: render pass fallback: 2 VkRenderPass, 5 VkFramebuffer created (3 live at "
         "shutdown)\n"},
        {"no pass of both scales", mixed_scale_line(0, 1.5f, 1.5f), ""},
        {"passes of both scales", mixed_scale_line(3, 1.5f, 2.0f),
         "nvn_vk_scale: 3 passes had attachments of both scales (the scene's 1.500, the picture's "
         "2.000): each drawn in the area all of them hold\n"},
        {"count pass never ran", indirect_count_line({}), ""},
        {"count pass ran", indirect_count_line({.passes = 4, .records = 90, .refused = 1}),
         "nvn_vk: the stand-in for drawIndirectCount: 4 compute passes for 90 records, 1 draws it "
         "could not take\n"},
        {"count pass only refused", indirect_count_line({.refused = 2}),
         "nvn_vk: the stand-in for drawIndirectCount: 0 compute passes for 0 records, 2 draws it "
         "could not take\n"},
        {"tessellation", tessellation_line(0, 0),
         "nvn_vk: tessellated draws: 0, with 0 pipelines\n"},
        {"astc", astc_line(7, 3),
         "tex_decode: ASTC blocks decoded on the CPU with HDR endpoints: 7; invalid (transparent "
         "black): 3\n"},
        {"flash detector", flash_line({.looked_at = 500, .flashes = 2, .jumps = 1}),
         "nvn_vk_flash: 500 presented frames looked at, 2 WHITE FLASHES (1-3 frames near white "
         "and back), 1 jumps that stayed (counted only with KS_VK_FLASHLOG=2)\n"},
        {"drawing part",
         drawing_part_line(
             {.images = 12, .pipelines = 30, .shader_modules = 9, .samplers = 4, .lost_bytes = 0}),
         "nvn_vk: drawing part shut down: 12 images, 30 pipelines, 9 shader modules, 4 samplers "
         "destroyed; 0 bytes of block space lost to fragmentation records\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
}

}  // namespace
}  // namespace ks::gfx::vk
