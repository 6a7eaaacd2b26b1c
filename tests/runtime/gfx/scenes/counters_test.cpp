// The game's counters: sample counts of occlusion queries, time stamps and values, each written
// into a 16-byte report in guest memory.
#include "tests/runtime/gfx/scenes/scene_test.h"

namespace ks::test {
namespace {

constexpr std::uint32_t timestamp = 0, samples_passed = 1;

struct Report {
    std::uint64_t value = ~0ull, time = ~0ull;
};

Report* reports(Scene& scene, std::size_t count) { return scene.store(std::vector<Report>(count)); }

TEST_P(CopyScenes, ValueAndTimeReportsAreWrittenInCommandOrder) {
    Report* report = reports(scene, 3);
    scene->command("ReportValue", 0x12345678u, &report[0]);
    scene->command("ReportCounter", timestamp, &report[1]);
    // A command after a report sees it written.
    scene->command("CopyBufferToBuffer", &report[0], &report[2], sizeof(Report), 0);
    scene->command("ReportValue", 5u, nullptr);  // nothing at address 0
    scene->submit_and_finish();
    EXPECT_EQ(report[0].value, 0x12345678u);
    EXPECT_EQ(report[1].value, 0u);
    EXPECT_EQ(report[2].value, 0x12345678u);
    EXPECT_NE(report[0].time, ~0ull);
    EXPECT_GE(report[1].time, report[0].time);
    EXPECT_EQ(report[2].time, report[0].time);
}

// More reports in one list than a frame slot holds: every one is written by the time a sync
// after them is signalled.
TEST_P(CopyScenes, EverySampleReportOfALongListIsWritten) {
    constexpr std::size_t count = 1500;
    Report* report = reports(scene, count);
    scene->command("ResetCounter", samples_passed);
    for (std::size_t i = 0; i < count; ++i)
        scene->command("ReportCounter", samples_passed, &report[i]);
    // The game reads them once a sync after them has passed.
    const NvnObject sync = scene->initialized("Sync");
    scene->command("FenceSync", sync, 0, 0);
    scene->submit();
    ASSERT_LE(scene->call<gfx::WaitResult>("nvnSyncWait", sync, ~0ull),
              gfx::WaitResult::condition_satisfied);
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i)
        written += report[i].value == 0 && report[i].time != ~0ull;
    EXPECT_EQ(written, count);
}

// Each pass, opened here by a clear, counts its samples with a query of its own: more passes than
// a frame slot has queries for, each with a report.
TEST_P(CopyScenes, EveryPassOfALongListIsCountedAndReported) {
    constexpr std::size_t passes = 600;
    Report* report = reports(scene, passes);
    scene->command("ResetCounter", samples_passed);
    for (std::size_t i = 0; i < passes; ++i) {
        scene->command("ClearColor", 0, as_floats(i % 2 ? red : blue).data(), all_channels);
        scene.render_to(scene.target());
        scene->command("ReportCounter", samples_passed, &report[i]);
    }
    scene->submit_and_finish();
    std::size_t written = 0;
    for (std::size_t i = 0; i < passes; ++i)
        written += report[i].value == 0 && report[i].time != ~0ull;
    EXPECT_EQ(written, passes);
    scene.expect_picture(areas({{Scene::everywhere, red}}));
}

// Samples of draws in two passes add up; a report does not reset the sum, a reset does.
TEST_P(Scenes, SampleCountsAddUpAcrossPassesUntilAReset) {
    Report* report = reports(scene, 3);
    scene.use({passing_vertices, colored_fragments});
    scene->command("ResetCounter", samples_passed);
    scene.draw(top_left, red);          // 256 samples
    scene.render_to(scene.target());    // the pass ends
    scene.draw({{0, 0, 8, 4}}, green);  // 32
    scene->command("ReportCounter", samples_passed, &report[0]);
    scene.draw({{0, 0, 2, 2}}, blue);  // 4
    scene->command("ReportCounter", samples_passed, &report[1]);
    scene->command("ResetCounter", samples_passed);
    scene.draw({{0, 0, 1, 1}}, blue);  // 1
    scene->command("ReportCounter", samples_passed, &report[2]);
    scene->submit_and_finish();
    EXPECT_EQ(report[0].value, 288u);
    EXPECT_EQ(report[1].value, 292u);
    EXPECT_EQ(report[2].value, 1u);
    EXPECT_NE(report[2].time, ~0ull);
}

TEST_P(VulkanScenes, ACounterWithoutAQueryIsNamedOnce) {
    scene->command("ResetCounter", 5u);
    scene->command("ResetCounter", 5u);
    scene->submit_and_finish();
    const std::string output = scene.output();
    const auto times = [&](std::string_view text) {
        std::size_t count = 0;
        for (std::size_t at = output.find(text); at != std::string::npos;
             at = output.find(text, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(times("nvn_vk: nvnCommandBufferResetCounter type 5 (first use)"), 1u);
    EXPECT_EQ(times("NOT IMPLEMENTED (KS_VK_MISSING=warn: skipped, the picture is not the game's): "
                    "nvnCommandBufferResetCounter of counter type 5 (needs a GPU query)"),
              1u);
}

}  // namespace
}  // namespace ks::test
