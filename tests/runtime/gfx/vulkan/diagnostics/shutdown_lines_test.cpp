/*
 * Feeds the functions that word the run's closing statistics with hand-made counters and compares
 * the returned strings with the expected text. The functions take values and return text, so the
 * rows need no device, no log and no particular order. Several functions have one row in which
 * they must return nothing and others in which they must speak. scale_lines differs in that it can
 * return several lines at once, chosen by its fields.
 */
#include "gfx/vulkan/diagnostics/shutdown_lines.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

// What counts as something to say differs from line to line. render_pass_line speaks if the
// fallback is in use or if objects were made, either one being enough. indirect_count_line speaks
// for refused draws even with 0 passes. completed_count_line goes by its `on` flag: 3 empty counts
// with the flag off give nothing. mixed_scale_line is silent at 0 passes, even though it is given
// scales. tessellation_line, in contrast, writes its line for 0 draws and 0 pipelines too.
TEST(ShutdownLines, ConditionalLinesAppearOnlyWhenThereIsSomethingToSay) {
    struct Case {
        // Shown when the row fails. Several rows call the same function, so keep each name
        // different.
        const char* name;
        // Computed while the table is built, so the functions of all rows have run before the
        // first comparison, and a crash in one of them shows no row name. Fields left out of an
        // initializer keep their defaults, which is why "0 not reached" appears in the row that
        // sets only the made, cached and stage counts.
        std::string text;
        // Empty means no text at all, not a blank line. Any other text ends in a newline, and a
        // result of several lines has one after each.
        std::string expected;
    };
    // Some inputs show the rounding: in the texture row 5 << 20 bytes print as 5 MB, 30.4 ms as
    // 30, 3.96 as 4.0, 2.6 as 3 and 1.2 as 1, so cutting digits off would fail. The scale rows
    // show which fields depend on the scale: store_full_draws = 4 gives nothing while `scaled` is
    // false, and halvings = 9 is left out at 0.5 but reported at 2. The strings also fix the order
    // of the lines within one result, so a line added to scale_lines may change more than one row.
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
        {"counts read without waiting, off", completed_count_line({.empty = 3}), ""},
        {"counts read without waiting",
         completed_count_line({.on = true, .empty = 3, .nonempty = 40}),
         "nvn_vk: completed indirect counts: 3 empty, 40 nonempty read without waiting\n"},
        {"textures at their first use",
         texture_use_line({.made_ahead = 12,
                           .made_ahead_bytes = 5 << 20,
                           .made_ahead_ms = 30.4,
                           .longest_walk_ms = 3.96,
                           .at_use = 7,
                           .at_use_ms = 2.6,
                           .at_use_in_fights = 2,
                           .at_use_in_fights_ms = 1.2}),
         "nvn_vk_tex: textures made ahead of their first use: 12 (5 MB, 30 ms in all, at most 4.0 "
         "ms after one present); made or read at their use: 7 times, 3 ms (of them in fight "
         "frames: 2, 1 ms)\n"},
        {"scale 1, nothing made ahead", scale_lines({.store_full_draws = 4}), ""},
        {"scale 1, translations made ahead",
         scale_lines({.ahead_made = 5, .ahead_cached = 2, .ahead_stages = 9}),
         "nvn_vk_scale: scaled translations made ahead (for another scale or aspect ratio; "
         "KS_VK_RS_PREP=0 off): 5 made, 2 in the cache already, 0 not reached (of 9 fragment "
         "stages)\n"},
        {"below 1, with the window native and counts of their own",
         scale_lines({.scaled = true,
                      .scale = 0.5f,
                      .ui_native = true,
                      .depth_left_out = 6,
                      .store_full_draws = 2,
                      .scaled_images = 10,
                      .scaled_bytes = 3 << 20,
                      .scaled_fragment_stages = 8,
                      .reading_position = 3,
                      .fetching_texels = 1,
                      .uploads = 4,
                      .read_backs = 1,
                      .copies = 5,
                      .halvings = 9}),
         "nvn_vk_scale: KS_VK_UI_NATIVE=1: the window's textures are kept at the game's size; "
         "passes with such a colour target and a SCALED depth target (drawn without depth): 6\n"
         "nvn_vk_scale: 2 draws below 1.0 that store into kept images drawn again at the game's "
         "size (KS_VK_STOREFULL=0 off)\n"
         "nvn_vk_scale: resolution scale 0.500: 10 images made scaled, 8 fragment stages "
         "translated in this run for it (3 of them read the pixel position, 1 fetch texels by "
         "integer position), 4 uploads into and 1 read-backs from a scaled image, 5 copies / "
         "blits touching one\n"
         "nvn_vk_scale: the scaled images made took 3 MB of device memory in all\n"},
        {"supersampled, kept textures and the mist",
         scale_lines({.scaled = true,
                      .scale = 2,
                      .kept_at_game_size = 3,
                      .mist_depth_reads = 11,
                      .halvings = 9,
                      .unhalved = 1}),
         "nvn_vk_scale: 3 textures kept at the game's size: storage images and the depth levels "
         "made from them (g_rs_keep)\n"
         "nvn_vk_scale: 11 texture reads of the mist's draws given the scaled depth instead of "
         "the half-size one kept at the game's size (KS_VK_MISTDEPTH=0 off)\n"
         "nvn_vk_scale: resolution scale 2.000: 0 images made scaled, 0 fragment stages "
         "translated in this run for it (0 of them read the pixel position, 0 fetch texels by "
         "integer position), 0 uploads into and 0 read-backs from a scaled image, 0 copies / "
         "blits touching one\n"
         "nvn_vk_scale: the scaled images made took 0 MB of device memory in all\n"
         "nvn_vk_scale: supersampling: 9 2:1 reduction steps at the present (rs_reduce), 1 "
         "presents without them (format cannot be blitted linearly)\n"},
        {"count pass never ran", indirect_count_line({}), ""},
        {"count pass ran", indirect_count_line({.passes = 4, .records = 90, .refused = 1}),
         "nvn_vk: the stand-in for drawIndirectCount: 4 compute passes for 90 records, 1 draws it "
         "could not take\n"},
        {"count pass only refused", indirect_count_line({.refused = 2}),
         "nvn_vk: the stand-in for drawIndirectCount: 0 compute passes for 0 records, 2 draws it "
         "could not take\n"},
        {"no indirect draw", indirect_draw_line({}), ""},
        {"indirect draws",
         indirect_draw_line({.draws = 9,
                             .from_buffer = 3,
                             .from_ring = 1,
                             .direct = 2,
                             .empty = 2,
                             .refused = 4,
                             .read_back = 1,
                             .fallbacks = 1}),
         "nvn_vk: indirect draws: 9 (3 read by the GPU where compute wrote their records, 1 from a "
         "copy of their records with the count on the GPU, 2 drawn record by record, 2 empty, 4 "
         "draws left out); records a compute program wrote, read on the CPU: 1; fallbacks to "
         "direct draws: 1\n"},
        {"no motion-vector pipeline asked for", motion_pipeline_line({}), ""},
        {"motion-vector pipelines",
         motion_pipeline_line(
             {.made = 3, .failed = 1, .refused = 2, .ms = 41.3, .passes = 9, .drawn = 27}),
         "nvn_vk_fsr: motion-vector pipelines: 3 made, 1 stages failed, 2 refused (they read "
         "storage buffers or textures), 41.3 ms of the compile thread's time; velocity pass: 9 "
         "passes, 27 draws\n"},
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
    // Whole strings are compared, so a changed word, space or number format fails here and the row
    // has to change with the function. EXPECT_EQ lets the loop go on, so one run names each row
    // that differs.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
}

}  // namespace
}  // namespace ks::gfx::vk
