#include "gfx/vulkan/pipelines/shader_statistics.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

bool has_line(const std::string& text, std::string_view start) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (std::string_view(text).substr(at, end - at).starts_with(start))
            return true;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return false;
}

// Which lines a run prints: the vertex-layout line only without dynamic vertex input, the refusal
// line only after a refusal, the three library lines only with libraries in use; the skip and
// hold lines always, the skip line naming hold mode also when nothing was left out.
TEST(ShaderStatistics, EachLineAppearsOnlyWhereItsSubjectExists) {
    const ShaderStatistics plain;
    const std::string text = shader_statistics(plain);
    EXPECT_FALSE(has_line(text, "nvn_vk_vlay:"));
    EXPECT_FALSE(has_line(text, "nvn_vk_fail:"));
    EXPECT_FALSE(has_line(text, "nvn_vk_gpl:"));
    EXPECT_FALSE(has_line(text, "nvn_vk_feedback:"));
    EXPECT_TRUE(has_line(text,
                         "nvn_vk_skip: shader_wait = hold (the default); draws left out "
                         "because a stage or pipeline was not ready: 0 in 0 frames"));
    EXPECT_TRUE(has_line(text, "nvn_vk_m4: holds of the render thread at a draw: 0,"));
    EXPECT_TRUE(has_line(text, "nvn_vk_m4: workers:"));
    EXPECT_TRUE(has_line(text, "nvn_vk_stages: 0 stages made in this run"));

    ShaderStatistics busy;
    busy.dynamic_vertex_input = false;
    busy.layouts = 3;
    busy.layouts_read = 2;
    busy.layouts_new = 1;
    busy.pipelines.refused = 1;
    busy.pipelines.refused_draws = 4;
    busy.pipelines.stages_made_at_draw = 2;
    busy.pipelines.stage_holds = 3;
    busy.pipelines.stage_waits = 1;
    busy.pipelines.pipeline_holds = 5;
    busy.pipelines.hold_ms = 12.0;
    busy.mode = LibraryMode::pairs;
    busy.libraries = LibraryCounts{.output_libraries = 3, .refused = 2};
    busy.skip_mode = true;
    busy.draws_left_out = 7;
    busy.frames_left_out = 2;
    busy.left_out_for_pipeline = 7;
    busy.stages.made = 10;
    busy.pipelines.pair_predicted = 6;
    busy.pipelines.pair_predictions_used = 2;
    busy.pipelines.cross_pairs = 3;
    busy.pipelines.fragment_only = 4;
    busy.pipelines.shared_vertex = 1;
    busy.predicted = 9;
    busy.predicted_not_made = 5;
    const std::string more = shader_statistics(busy);
    EXPECT_TRUE(has_line(more,
                         "nvn_vk_vlay: no dynamic vertex input: 3 vertex layouts (2 from "
                         "../cache/vk/vlayouts.bin, 1 new in this run)"));
    EXPECT_TRUE(has_line(more,
                         "nvn_vk_fail: the driver refused 2 libraries (their pipelines "
                         "made whole) and 1 whole pipelines (4 draws left out)"));
    EXPECT_TRUE(has_line(more, "nvn_vk_gpl: mode 1 (a library per stage pair)"));
    EXPECT_TRUE(has_line(more, "nvn_vk_feedback:"));
    EXPECT_NE(more.find("; 3 fragment output libraries\n"), std::string::npos);
    EXPECT_NE(more.find("3 of them asked for as shared vertex stage x fragment stage without a "
                        "program of its own: 4 such fragment stages, 1 shared vertex stages)"),
              std::string::npos);
    EXPECT_NE(more.find("look-ahead: 9 pipelines and 5 draws with stages still to make sent "
                        "ahead, 0 ms of reading in all; blind prediction: 6 keys, 2 used;"),
              std::string::npos);
    EXPECT_TRUE(has_line(more,
                         "nvn_vk_skip: shader_wait = skip (near a fight); draws left out "
                         "because a stage or pipeline was not ready: 7 in 2 frames (stage "
                         "not ready 0, pipeline not ready 7)"));
    // The four kinds add up: 2 stages made, 1 waited for, 5 pipelines made, none waited for.
    EXPECT_TRUE(has_line(more, "nvn_vk_m4: holds of the render thread at a draw: 8, 12 ms"));
    EXPECT_TRUE(
        has_line(more, "nvn_vk_m4: workers: 0 programs handed over, 8 stages made by them"));
}

}  // namespace
}  // namespace ks::gfx::vk
