/*
 * Fills ShaderStatistics by hand, lets shader_statistics turn it into the report text and compares
 * lines or parts of lines with the expected wording. Line starts are checked with has_line; text
 * in the middle of a line, or running over several lines, is searched for directly. One default
 * object shows which lines are absent in a quiet run, and a filled one shows the figures and the
 * sums made from them. A further test fixes the order of lines, and the last one checks
 * creations_not_in_cache, which picks its figure from the library counts. The wording is compared
 * literally, so changing a message means changing it here too.
 */
#include "gfx/vulkan/pipelines/shader_statistics.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

// Tells whether some line of the text begins with the given words; the same words further along a
// line do not count. Each line is cut before its newline, so a start that contains a newline can
// never match. For "a\nbc" it looks at "a", then at "bc". The last line may lack a newline: substr
// clamps the length, and the position then moves to the end of the text, which ends the loop. An
// empty text gives false.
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
    // Nothing is set, so this also fixes the defaults: dynamic vertex input present, hold mode, no
    // libraries and the container scan off.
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
    // The warm-up and preparation lines depend on their counts being present at all, not on the
    // counts being above 0. The next object shows this with a plan of 10 and nothing finished.
    EXPECT_FALSE(has_line(text, "nvn_vk_warm:"));
    EXPECT_FALSE(has_line(text, "nvn_vk_prep:"));
    EXPECT_TRUE(has_line(text, "nvn_vk_barrier: loading-screen frames held for the workers: 0,"));
    EXPECT_TRUE(has_line(text, "nvn_vk_cscan: container scan off (KS_VK_CSCAN=0): 0 containers"));
    ShaderStatistics warm_planned;
    // With none finished, the average per compile has no divisor; the line must still print 0 ms.
    warm_planned.warm = WarmUpCounts{.planned = 10};
    EXPECT_TRUE(
        has_line(shader_statistics(warm_planned),
                 "nvn_vk_warm: compiles of stages by Metal ahead in this run: 0 of 10 (0 ms "
                 "each), 0 left out (a pipeline of the game had them compiled), 0 refused "
                 "or without their files"));

    // Sets enough fields for the optional lines to appear. Many neighbouring figures differ on
    // purpose of the checks below, so that two fields swapped in a message change the text. When
    // changing a number, look for the sums and roundings that use it.
    ShaderStatistics busy;
    busy.dynamic_vertex_input = false;
    busy.layouts = 3;
    busy.layouts_read = 2;
    busy.layouts_new = 1;
    busy.pipelines.refused = 1;
    busy.pipelines.refused_draws = 4;
    // The 3 stage holds consist of the 2 stages made at a draw and the 1 waited for. With the 5
    // pipeline holds they give the 8 holds expected in the report.
    busy.pipelines.stages_made_at_draw = 2;
    busy.pipelines.stage_holds = 3;
    busy.pipelines.stage_waits = 1;
    busy.pipelines.pipeline_holds = 5;
    busy.pipelines.hold_ms = 12.0;
    busy.mode = LibraryMode::pairs;
    // Having a value here is what brings in the library lines; the mode set above only decides how
    // they name it.
    busy.libraries = LibraryCounts{.links_at_draw = {.count = 5, .ms = 4.0, .longest_ms = 1.5},
                                   .links_at_draw_in_fight = 2,
                                   .output_libraries = 3,
                                   .refused = 2,
                                   .waits = 3,
                                   .wait_ms = 6.5,
                                   .library_feedback = {.fight_hits = 1,
                                                        .fight_hit_ms = 0.5,
                                                        .fight_not_hits = 2,
                                                        .fight_not_hit_ms = 9.3},
                                   .link_feedback = {.fight_hits = 4,
                                                     .fight_hit_ms = 1.0,
                                                     .fight_not_hits = 1,
                                                     .fight_not_hit_ms = 2.0},
                                   .relinks_queued = 3,
                                   .relinks = 2,
                                   .relink_ms = 14.2};
    busy.skip_mode = true;
    busy.draws_left_out = 7;
    busy.frames_left_out = 2;
    // All 7 draws left out are put down to the pipeline, so the skip line must show 0 for stages
    // that were not ready.
    busy.left_out_for_pipeline = 7;
    busy.stages.made = 10;
    busy.pipelines.pair_predicted = 10;
    busy.pipelines.pair_predictions_used = 3;
    busy.pipelines.blind_predicted = 6;
    busy.pipelines.blind_predictions_used = 2;
    busy.pipelines.container_predicted = 4;
    busy.pipelines.cross_pairs = 3;
    busy.pipelines.fragment_only = 4;
    busy.pipelines.shared_vertex = 1;
    busy.pipelines.by_workers = 14;
    busy.predicted = 9;
    busy.predicted_not_made = 5;
    busy.handover.pool_search_on = true;
    busy.handover.indexed = true;
    busy.handover.pools_found = 5;
    busy.handover.searches_spared_in_fight = 3;
    busy.handover.pool_search = {.searches = 4,
                                 .timeouts = 1,
                                 .slot_answers = 2,
                                 .interval_answers = 3,
                                 .scanned = 1,
                                 .variations = 12,
                                 .programs = 11,
                                 .pairs = 10,
                                 .copied_bytes = 8192,
                                 .ms = 3.4,
                                 .records = 1};
    busy.background = {.queued = 13, .done = 12};
    busy.warm = WarmUpCounts{.planned = 10, .finished = 4, .left_out = 1, .refused = 2, .ms = 30};
    // The report text brings its own newline and is printed as it stands, so the line with the
    // preparation figures can follow it directly.
    busy.preparation = PreparationExit{.report = "nvn_vk_prep: report (finished): ...\n",
                                       .fight_frames = 40,
                                       .workers_raised = 2,
                                       .container_waits = 3,
                                       .container_ms = 250};
    busy.barrier = {.held = 5,
                    .ms = 900,
                    .longest_ms = 400,
                    .time_outs = 1,
                    .shown_again = 70,
                    .thin_bar_frames = 600};
    const std::string more = shader_statistics(busy);
    // One search over three whole lines, newlines included, which has_line could not do. It proves
    // that the report, the preparation figures and the barrier line follow one another with
    // nothing in between.
    EXPECT_NE(more.find("nvn_vk_prep: report (finished): ...\nnvn_vk_prep: fight frames that "
                        "passed while it ran: 40; times the render thread raised the workers' "
                        "priority because it had to wait for one: 2; loading-screen frames that "
                        "also waited for the containers kept in memory: 3, 250 ms in all\n"
                        "nvn_vk_barrier: loading-screen frames held for the workers: 5, 900 ms in "
                        "all, longest 400 ms, time-outs 1 | progress bar: 70 extra presents of a "
                        "held loading screen, 600 normal frames with the thin bar (store / "
                        "preparation running, no fight near)\n"),
              std::string::npos)
        << more;
    EXPECT_TRUE(has_line(more,
                         "nvn_vk_vlay: no dynamic vertex input: 3 vertex layouts (2 from "
                         "../cache/vk/vlayouts.bin, 1 new in this run)"));
    // The two refusal figures come from different places: 2 from the library counts, 1 and its 4
    // draws from the pipeline counts.
    EXPECT_TRUE(has_line(more,
                         "nvn_vk_fail: the driver refused 2 libraries (their pipelines "
                         "made whole) and 1 whole pipelines (4 draws left out)"));
    // LibraryMode::pairs is printed as mode 1, the same number that asks for it. The 14.2 ms of
    // worker time are rounded to whole milliseconds.
    EXPECT_TRUE(has_line(more,
                         "nvn_vk_gpl: mode 1 (a library per stage pair); pipelines linked again "
                         "with optimisation by the workers: 2 of 3 queued, 14 ms of worker time"));
    // Searched for in mid-line, so the words before it stay free to change. Totals here have one
    // decimal and the longest link has two, hence 4.0 and 1.50.
    EXPECT_NE(more.find("waited for at a draw or by a worker: 3, 6.5 ms | pipelines LINKED at a "
                        "draw from ready libraries: 5 (2 in fight frames), 4.0 ms in all, longest "
                        "1.50 ms;"),
              std::string::npos)
        << more;
    // Libraries and links keep separate feedback, and only their fight figures belong in this
    // part. The newline at the end also fixes it as the end of its line.
    EXPECT_NE(more.find("| on the render thread in FIGHT frames: libraries 1 hits (0.5 ms) / 2 "
                        "compiled (9.3 ms); links 4 hits (1.0 ms) / 1 not hits (2.0 ms)\n"),
              std::string::npos)
        << more;
    EXPECT_NE(more.find("pools looked up: 5 found in the index, 0 not; programs handed over "
                        "whose variation several files hold (no container named): 0; header "
                        "searches not made near a fight: 3\n"),
              std::string::npos)
        << more;
    EXPECT_TRUE(has_line(more,
                         "nvn_vk_cscan: searches for a container header: 4 made (1 given up at "
                         "their time budget); answered by an interval a failed search had proved "
                         "empty: 2 at once, 3 after looking at the steps above it"));
    // 8192 bytes are shown as 8 KB and 3.4 ms as 3. The 4 pipelines predicted from containers and
    // the background jobs are reported on this line too, although they are set in other parts of
    // the statistics.
    EXPECT_TRUE(has_line(more,
                         "nvn_vk_cscan: container scan on: 1 containers scanned (1 known), 12 "
                         "variations, 11 handed to the workers (8 KB of code copied), 10 pairs "
                         "found, 3 ms of the guest threads' time; pipelines made for a container's "
                         "pass signatures: 4 (counted in the keys above), background jobs 13 "
                         "queued / 12 done"));
    // The time per compile is the total over the finished ones, not the planned ones: 30 ms / 4 =
    // 7.5, printed as 8. Dividing by the 10 planned would give 3.
    EXPECT_TRUE(
        has_line(more,
                 "nvn_vk_warm: compiles of stages by Metal ahead in this run: 4 of 10 (8 ms "
                 "each), 1 left out (a pipeline of the game had them compiled), 2 refused "
                 "or without their files"));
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
    // The stages made by workers are what remains of all stages made: 10 less the 2 made at a draw
    // gives 8. The 14 pipelines are a count of their own.
    EXPECT_TRUE(has_line(more,
                         "nvn_vk_m4: workers: 0 programs handed over, 8 stages made by them, 14 "
                         "pipelines made by them;"));
}

// The read-back, render-target and texture-set lines, in their places among the others: the
// read-backs before the skip line, one line a target shape after the barrier line, and the
// texture sets before the holds.
TEST(ShaderStatistics, ReadBacksTargetsAndTextureSetsHaveTheirLines) {
    // The byte count is 3 x 1024 x 1024 / 2 = 1572864, which must print as 1.5 MB, so a megabyte
    // here is 1024 x 1024 bytes.
    ShaderStatistics s;
    s.read_backs = {.recorded = 9,
                    .landed = 6,
                    .landed_bytes = 3 * 1024 * 1024 / 2,
                    .ms = 2.5,
                    .dropped = 1,
                    .other_kind = 2,
                    .over_limit = 3};
    // The second shape has no colour targets and no fight passes. It must still get its own line,
    // with 0 targets and first format 0x0, because its level and depth format describe it.
    s.targets = {{.shape = {.width = 1280,
                            .height = 720,
                            .colours = 2,
                            .first_format = 0x25,
                            .depth_format = 0x33},
                  .passes = 40,
                  .fight_passes = 7,
                  .first_frame = 3},
                 {.shape = {.width = 320, .height = 180, .level = 2, .depth_format = 0x33},
                  .passes = 5,
                  .first_frame = 90}};
    s.texture_sets = {.reused = 11, .collisions = 1, .dummies = 4};
    const std::string text = shader_statistics(s);
    // In the order in which the report must print them. The short entries only mark a position;
    // their wording is checked in the test above.
    const char* const lines[] = {
        "nvn_vk_linread: texels the game reads on the CPU: 9 read-backs recorded, 6 landed in "
        "guest memory (1.5 MB, 2.5 ms of render-thread time), 1 dropped (texture finalized), 2 "
        "images of another kind, 3 over the per-buffer limit\n",
        "nvn_vk_skip: ",
        "nvn_vk_barrier: ",
        "nvn_vk_rt: 1280 x 720 (mip level 0), 2 colour targets (first format 0x25), depth format "
        "0x33: 40 passes, 7 of them in fight frames, first in frame 3\n",
        "nvn_vk_rt: 320 x 180 (mip level 2), 0 colour targets (first format 0x0), depth format "
        "0x33: 5 passes, 0 of them in fight frames, first in frame 90\n",
        "nvn_vk: texture descriptor sets: 11 reused after a full comparison of their lists, 1 hash "
        "hits with a different list (given a set of their own); samplers given a dummy because "
        "the texture is of another kind than the shader declares: 4\n",
        "nvn_vk_m4: holds",
    };
    std::size_t at = 0;
    for (const char* line : lines) {
        const std::size_t found = text.find(line, at);
        // The assertion must end the test on a miss: found + 1 would wrap round from npos to 0,
        // and the next search would start again from the top and lose the order.
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        // Going on behind the last match is what checks the order; a line that came too early is
        // no longer found.
        at = found + 1;
    }
    EXPECT_FALSE(has_line(shader_statistics({}), "nvn_vk_rt:"));
}

}  // namespace
}  // namespace ks::gfx::vk

namespace ks::gfx::vk {
namespace {

// What the pipeline cache's save counts as new: the stage libraries that were no cache hit, with
// or without feedback, and slow re-links; never a hit, a link, a whole or a compute pipeline.
TEST(CreationsNotInCache, CountTheStageLibrariesThatWereNoHit) {
    // The expected 7 is the 6 in not_in_cache plus the 1 library without feedback. The 4 compiled
    // libraries are already among the 6, so adding them again would give 11, and adding the 2
    // links without feedback would give 9.
    LibraryCounts libraries{.library_feedback = {.hits = 50, .compiled = 4, .without = 1},
                            .link_feedback = {.hits = 25, .compiled = 5, .without = 2},
                            .not_in_cache = 6};  // the 4 compiled libraries and 2 slow re-links
    EXPECT_EQ(creations_not_in_cache(libraries), 7u);
    // Assigning a fresh value also sets compiled and without back to their defaults. The link
    // feedback keeps its 5 compiled and 2 without, so the 0 expected next shows that links add
    // nothing.
    libraries.library_feedback = {.hits = 9};
    libraries.not_in_cache = 0;
    EXPECT_EQ(creations_not_in_cache(libraries), 0u) << "all from the cache";
    EXPECT_EQ(creations_not_in_cache(std::nullopt), 0u) << "no libraries";
}

}  // namespace
}  // namespace ks::gfx::vk
