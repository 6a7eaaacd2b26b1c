// Compute programs, and the ways in which their results are used.
#include "tests/runtime/gfx/scenes/scene_test.h"

#include <filesystem>
#include <map>
#include <numeric>
#include <regex>

#include "core/dispatch.h"
#include "gfx/common/statistics.h"
#include "platform/write_watch.h"

namespace ks::test {

INSTANTIATE_TEST_SUITE_P(Renderers, DispatchScenes, testing::ValuesIn(drawing_renderers()),
                         testing::PrintToStringParamName());

namespace {

// Each invocation adds its word of storage buffer 0 to its word of storage buffer 1.
constexpr std::string_view adding = R"(.stage compute; .group 16
    S2R R0, CTAID.X; S2R R1, TID.X; ISCADD R0, R0, R1, 4
    ISCADD R2, R0, sb0, 2; ISCADD R3, R0, sb1, 2; LDG R4, [R2]; LDG R5, [R3]
    FFMA R4, R4, c[3][0], R5; STG [R3], R4; EXIT)";

void add(Scene& scene, const void* from, float factor, void* to, std::size_t size) {
    scene->command("BindUniformBuffer", compute, 0, scene.store<float>({factor}), sizeof factor);
    scene->command("BindStorageBuffer", compute, 0, from, size);
    scene->command("BindStorageBuffer", compute, 1, to, size);
    scene->command("DispatchCompute", size / (16 * sizeof(float)), 1, 1);
}

TEST_P(DispatchScenes, ComputedVerticesAreDrawnAndReadByTheGame) {
    const std::vector<Vertex> corners = Scene::corners(middle, green);
    Vertex* computed = scene.store(std::vector<Vertex>(4));
    const Vertex* given = scene.store(corners);
    scene.use({adding});
    // The second dispatch builds on what the first has left on the GPU.
    add(scene, given, 0.25, computed, 4 * sizeof(Vertex));
    add(scene, given, 0.75, computed, 4 * sizeof(Vertex));

    scene.use({passing_vertices, colored_fragments});
    scene.bind_vertices(computed, 4);
    scene->command("DrawArrays", triangle_strip, 0, 4);
    scene.expect_picture(areas({{middle, green}}));
    EXPECT_EQ(std::memcmp(computed, corners.data(), 4 * sizeof(Vertex)), 0);
}

// Vertices drawn unchanged for a few frames are kept on the GPU. A dispatch then turns them red,
// and a copy out of them lands the results in guest memory within the same batch: the draw after
// it must see the red vertices, not the copy kept from before.
TEST_P(VulkanScenes, VerticesKeptOnTheGpuFollowComputeResultsLandedWithinABatch) {
    constexpr std::size_t count = 2048;  // 64 KB
    constexpr std::size_t size = count * sizeof(Vertex);
    const std::span memory = scene->memory(size);
    ASSERT_TRUE(platform::watch_writes(core::guest_address(memory.data()), memory.size()));
    auto* vertices = reinterpret_cast<Vertex*>(memory.data());
    std::ranges::copy(Scene::corners(middle, green), vertices);
    std::vector<Vertex> turning(count);
    for (std::size_t i = 0; i < 4; ++i)
        turning[i].value = {1, -1, 0, 0};
    const Vertex* to_red = scene.store(turning);
    Vertex* copied = scene.store(std::vector<Vertex>(count));
    const auto draw = [&] {
        scene.use({passing_vertices, colored_fragments});
        scene.bind_vertices(vertices, count);
        scene->command("DrawArrays", triangle_strip, 0, 4);
    };
    for (int frame = 0; frame < 3; ++frame) {
        draw();
        scene.expect_picture(areas({{middle, green}}));
        scene.present();
    }
    ASSERT_THAT(scene.output(),
                testing::HasSubstr("nvn_vk_vrc: the first vertex range kept on the GPU: 65536"));

    draw();
    scene.use({adding});
    add(scene, to_red, 1, vertices, size);
    scene->command("CopyBufferToBuffer", vertices, copied, size, 0);
    draw();
    scene.expect_picture(areas({{middle, red}}));
    EXPECT_EQ(copied[0].value, (Vector{1, 0, 0, 1}));
}

// KS_VK_PASSTIME: the frames after a fight frame (one that dispatched) are stamped before each
// pass, before compute work and before the present's blit, and the exit report gives each kind
// its GPU time and draws per frame.
class PassTimeScenes : public testing::TestWithParam<TestedRenderer> {};
INSTANTIATE_TEST_SUITE_P(Renderers, PassTimeScenes, testing::ValuesIn(vulkan_renderers()),
                         testing::PrintToStringParamName());

TEST_P(PassTimeScenes, PassTimesOfTheFramesWithFightersAreReportedPerKind) {
    const ScopedEnv gpu_time("KS_VK_GPUTIME", "1"), pass_time("KS_VK_PASSTIME", "1");
    Scene scene(GetParam());
    const std::vector<Vertex> corners = Scene::corners(middle, green);
    const Vertex* given = scene.store(corners);
    gfx::Device& device = scene->device();
    constexpr int frames = 4;
    for (int frame = 0; frame < frames; ++frame) {
        Vertex* computed = scene.store(std::vector<Vertex>(4));
        scene.use({adding});
        add(scene, given, 1, computed, 4 * sizeof(Vertex));
        scene.use({passing_vertices, colored_fragments});
        scene.bind_vertices(computed, 4);
        for (int draw = 0; draw < 3; ++draw)
            scene->command("DrawArrays", triangle_strip, 0, 4);
        scene.expect_picture(areas({{middle, green}}));
        device.render_thread.nvn_job_run_and_wait(gfx::JobKind::other,
                                                  [&] { device.renderer().present_texture({}); });
    }
    (void)scene.output();
    device.shut_down();
    const std::string output = scene.output();
    // Each frame after the first follows a fight frame.
    EXPECT_THAT(output,
                testing::ContainsRegex(
                    "nvn_vk_pass: 3 frames with fighters, [0-9.]+ ms of GPU time per "
                    "frame in marked segments; per kind \\(in the order of first use\\):\n"));
    // The pass of the three draws, with time of its own.
    EXPECT_THAT(output, testing::ContainsRegex(
                            "nvn_vk_pass: +([1-9][0-9]*\\.[0-9]+|0\\.[0-9]*[1-9][0-9]*) ms "
                            "per frame "
                            "\\([ 0-9.]+ %\\), +[0-9.]+ segments and +3\\.0 "
                            "draws per frame: pass 32x32, 1 colour"));
    EXPECT_THAT(output, testing::ContainsRegex("  0\\.0 draws per frame: compute dispatches\n"));
    EXPECT_THAT(output,
                testing::HasSubstr("1.0 segments and    0.0 draws per frame: present blit to the "
                                   "window 64x64 (and what follows it)\n"));
}

TEST_P(DispatchScenes, DispatchesSeeEachOthersResultsInAnyRange) {
    constexpr std::size_t row = 16, rows = 80;
    const float* ones = scene.store(std::vector<float>(2 * row, 1));
    float* sums = scene.store(std::vector<float>(row * rows));
    scene.use({adding});
    add(scene, ones, 1, sums, 2 * row * sizeof(float));
    for (std::size_t i = 1; i < rows; ++i)
        add(scene, &sums[(i - 1) * row], 1, &sums[i * row], row * sizeof(float));
    scene->command("DispatchCompute", 0, 1, 1);
    scene->command("DispatchComputeIndirect", scene.store<std::uint32_t>({1, 1, 1}));
    scene->submit_and_finish();

    std::vector<float> wanted(row * rows, 2);
    std::fill_n(wanted.begin(), row, 1);
    std::fill_n(wanted.rbegin(), row, 4);
    EXPECT_EQ(std::vector(sums, sums + wanted.size()), wanted);
}

// One dispatch writes the group counts of the next: (1, 1, 1), or (0, 1, 1).
TEST_P(DispatchScenes, AnIndirectDispatchTakesTheCountsADispatchWrote) {
    const float* ones = scene.store(std::vector<float>(16, 1));
    float* sums = scene.store(std::vector<float>(16, 0));
    for (const std::uint32_t x : {1u, 0u}) {
        std::uint32_t* groups = scene.store(std::vector<std::uint32_t>{7, 7, 7});
        scene.use({fmt::format(R"(.stage compute; .group 1; MOV R1, 0; ISCADD R2, R1, sb0, 2
            MOV R0, {}; MOV R3, 1; STG [R2], R0; STG [R2+4], R3; STG [R2+8], R3; EXIT)",
                               x)});
        scene->command("BindStorageBuffer", compute, 0, groups, 12);
        scene->command("DispatchCompute", 1, 1, 1);
        scene.use({adding});
        scene->command("BindUniformBuffer", compute, 0, scene.store<float>({1}), 4);
        scene->command("BindStorageBuffer", compute, 0, ones, 64);
        scene->command("BindStorageBuffer", compute, 1, sums, 64);
        scene->command("DispatchComputeIndirect", groups);
        scene->submit_and_finish();
        EXPECT_EQ(groups[0], x);
    }
    EXPECT_EQ(std::vector(sums, sums + 16), std::vector<float>(16, 1));
}

// A dispatch writes three draw records and a count of two. An indirect draw of records the CPU
// gave takes the count, and one of the computed records draws the first two quarters they name.
void computed_indirect_draws(Scene& scene) {
    std::uint32_t* records = scene.store(std::vector<std::uint32_t>(12, 0xEE));
    std::uint32_t* count = scene.store(std::vector<std::uint32_t>{0xEE});
    scene.use({R"(.stage compute; .group 1; MOV R1, 0; ISCADD R2, R1, sb0, 2
        ISCADD R6, R1, sb1, 2; MOV R0, 4; MOV R3, 1; MOV R4, 0; MOV R5, 8; MOV R7, 12; MOV R8, 2
        STG [R2], R0; STG [R2+4], R3; STG [R2+8], R4; STG [R2+12], R4
        STG [R2+16], R0; STG [R2+20], R3; STG [R2+24], R5; STG [R2+28], R4
        STG [R2+32], R0; STG [R2+36], R3; STG [R2+40], R7; STG [R2+44], R4
        STG [R6], R8; EXIT)"});
    scene->command("BindStorageBuffer", compute, 0, records, 48);
    scene->command("BindStorageBuffer", compute, 1, count, 4);
    scene->command("DispatchCompute", 1, 1, 1);
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    // Records of the CPU with the computed count, before anything reads it back: the first draws
    // no instance, the third is beyond the count.
    const auto* given = scene.store<std::uint32_t>({4, 0, 4, 0, 4, 1, 12, 0, 4, 1, 4, 0});
    scene->command("MultiDrawArraysIndirectCount", triangle_strip, given, count, 3, 0);
    scene->command("MultiDrawArraysIndirectCount", triangle_strip, records, count, 3, 16);
    scene.expect_picture(areas({quarters[0], quarters[2], quarters[3]}));
    EXPECT_EQ(count[0], 2u);
}

TEST_P(DispatchScenes, IndirectDrawsOfComputedRecordsAndCounts) { computed_indirect_draws(scene); }

// The compute line of the 600-frame totals counts the draws whose vertices a dispatch of the
// batch wrote: not the other reads of compute results, such as the records of indirect draws.
TEST_P(VulkanScenes, TheComputeTotalsCountTheDrawsOfComputedVertices) {
    computed_indirect_draws(scene);
    Vertex* computed = scene.store(std::vector<Vertex>(4));
    scene.use({adding});
    add(scene, scene.store(Scene::corners(middle, green)), 1, computed, 4 * sizeof(Vertex));
    scene.use({passing_vertices, colored_fragments});
    scene.bind_vertices(computed, 4);
    scene->command("DrawArrays", triangle_strip, 0, 4);
    std::string output;
    for (int frame = 0; frame < 600; ++frame) {
        scene.present();
        output += scene.output();
    }
    EXPECT_THAT(output, testing::HasSubstr("nvn_vk: compute at frame 600: 2 dispatches"));
    EXPECT_THAT(output,
                testing::HasSubstr("draws using a vertex buffer written by compute in the same "
                                   "batch: 1,"));
}

// A dispatch writes two indexed draw records; the indices lie in a buffer of the game's, so the
// GPU may read the records where the dispatch wrote them, with the indices to the buffer's end.
void computed_indexed_draws(Scene& scene) {
    std::uint32_t* records = scene.store(std::vector<std::uint32_t>(10, 0xEE));
    scene.use({R"(.stage compute; .group 1; MOV R1, 0; ISCADD R2, R1, sb0, 2
        MOV R0, 4; MOV R3, 1; MOV R4, 0; MOV R5, 8
        STG [R2], R0; STG [R2+4], R3; STG [R2+8], R4; STG [R2+12], R4; STG [R2+16], R4
        STG [R2+20], R0; STG [R2+24], R3; STG [R2+28], R5; STG [R2+32], R4; STG [R2+36], R4
        EXIT)"});
    scene->command("BindStorageBuffer", compute, 0, records, 40);
    scene->command("DispatchCompute", 1, 1, 1);
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    const std::span memory = scene->memory(4096);
    auto* indices = reinterpret_cast<std::uint16_t*>(memory.data());
    for (std::uint16_t i = 0; i < 16; ++i)
        indices[i] = i;
    const NvnObject builder = scene->defaults("BufferBuilder");
    scene->call("nvnBufferBuilderSetStorage", builder, scene->memory_pool(memory), 0, 4096);
    scene->initialized("Buffer", builder);
    constexpr std::uint32_t sixteen_bits = 1;
    scene->command("MultiDrawElementsIndirectCount", triangle_strip, sixteen_bits, indices, records,
                   scene.store<std::uint32_t>({2}), 2, 20);
    scene.expect_picture(areas({quarters[0], quarters[2]}));
}

TEST_P(DispatchScenes, IndexedDrawsOfComputedRecords) { computed_indexed_draws(scene); }

// A dispatch writes a count of two, which two indirect draws of records the CPU gave take: the
// first draws the first two quarters, the second the last and the first.
void draws_sharing_a_count(Scene& scene) {
    std::uint32_t* count = scene.store(std::vector<std::uint32_t>{0xEE});
    scene.use({R"(.stage compute; .group 1; MOV R1, 0; ISCADD R6, R1, sb0, 2; MOV R8, 2
        STG [R6], R8; EXIT)"});
    scene->command("BindStorageBuffer", compute, 0, count, 4);
    scene->command("DispatchCompute", 1, 1, 1);
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    scene->command("MultiDrawArraysIndirectCount", triangle_strip,
                   scene.store<std::uint32_t>({4, 1, 0, 0, 4, 1, 4, 0, 4, 1, 8, 0}), count, 3, 0);
    scene->command("MultiDrawArraysIndirectCount", triangle_strip,
                   scene.store<std::uint32_t>({4, 1, 12, 0, 4, 1, 0, 0, 4, 1, 8, 0}), count, 3, 0);
    scene.expect_picture(areas({quarters[0], quarters[1], quarters[3]}));
}

TEST_P(DispatchScenes, IndirectDrawsSharingAComputedCount) { draws_sharing_a_count(scene); }

// A draw whose fragments store the record of an indirect draw, which the GPU then reads where they
// stored it: the pass ends between the two, with the barrier that makes the stores visible.
void records_a_draw_stored(Scene& scene) {
    std::uint32_t* records = scene.store(std::vector<std::uint32_t>(4, 0xEE));
    scene.use({passing_vertices, R"(.stage fragment; MOV R5, 0; ISCADD R6, R5, sb0, 2; MOV R7, 4
        MOV R8, 1; MOV R9, 8; STG [R6], R7; STG [R6+4], R8; STG [R6+8], R9; STG [R6+12], R5
        IPA R0, attr0.x; IPA R1, attr0.y; IPA R2, attr0.z; IPA R3, attr0.w; EXIT)"});
    scene->command("BindStorageBuffer", fragment, 0, records, 16);
    bind_quarters(scene);
    scene->command("DrawArrays", triangle_strip, 12, 4);
    scene.use({passing_vertices, colored_fragments});
    scene->command("DrawArraysIndirect", triangle_strip, records);
    scene.expect_picture(areas({quarters[2], quarters[3]}));
}

// A dispatch writes the record of an indirect draw into memory that the draw's vertex stream also
// spans: binding the stream lands the record, which the GPU was to read where the dispatch wrote
// it, so the CPU reads it and draws it directly.
void records_landed_by_the_draw(Scene& scene) {
    std::vector<Vertex> vertices;
    for (const auto& [area, color] : quarters)
        std::ranges::copy(Scene::corners(area, color), std::back_inserter(vertices));
    vertices.resize(vertices.size() + 2);
    Vertex* stored = scene.store(vertices);
    scene.use({R"(.stage compute; .group 1; MOV R1, 0; ISCADD R2, R1, sb0, 2; MOV R0, 4; MOV R3, 1
        STG [R2], R0; STG [R2+4], R3; STG [R2+8], R0; STG [R2+12], R1; EXIT)"});
    scene->command("BindStorageBuffer", compute, 0, stored + 16, 2 * sizeof(Vertex));
    scene->command("DispatchCompute", 1, 1, 1);
    scene.use({passing_vertices, colored_fragments});
    scene.bind_vertices(stored, vertices.size());
    scene->command("DrawArraysIndirect", triangle_strip, stored + 16);
    scene.expect_picture(areas({quarters[1]}));
}

TEST_P(DispatchScenes, IndirectDrawWhoseRecordLandsWhileItIsPrepared) {
    records_landed_by_the_draw(scene);
}

TEST(IndirectDrawScenes, ARecordLandedWhileTheDrawIsPreparedIsReadOnTheCpu) {
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    Scene scene(vulkan.front());
    records_landed_by_the_draw(scene);
    (void)scene.output();
    scene->device().shut_down();
    EXPECT_THAT(scene.output(),
                testing::ContainsRegex("nvn_vk: indirect draws: 1 \\(0 read by the GPU .*, 1 drawn "
                                       "record by record, .*fallbacks to direct draws: 1\n"));
}

// The OpenGL renderer does not land what fragments store.
TEST(IndirectDrawScenes, IndirectDrawOfRecordsThatADrawStored) {
    for (const TestedRenderer& renderer : vulkan_renderers()) {
        SCOPED_TRACE(renderer.name);
        Scene scene(renderer);
        records_a_draw_stored(scene);
    }
}

// The draw log says where each indirect draw read its count and records.
TEST(DrawLogScene, IndirectDrawsReadWhatComputeWroteOnTheGpu) {
    const ScopedEnv frames("KS_VK_DRAWLOG", "0");
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    struct Case {
        void (*draws)(Scene&);
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {computed_indirect_draws,
         {"DLI f0 draw indirect mode 5 elements 0 type 0 ib 0 recs [0-9a-f]+ max 3 n 3 stride 16 "
          "count ON THE GPU, records ON THE GPU, idx 0..0 \\(0 bytes\\)",
          "DLI f0 draw indirect mode 5 elements 0 type 0 ib 0 recs [0-9a-f]+ max 3 n 3 stride 16 "
          "count ON THE GPU, records on the CPU"}},
        // The indices are bound to the end of their buffer.
        {computed_indexed_draws,
         {"DLI f0 draw indirect mode 5 elements 1 type 1 ib [0-9a-f]+ recs [0-9a-f]+ max 2 n 2 "
          "stride 20 count from memory, records ON THE GPU, idx 0..2048 \\(4096 bytes\\)"}},
    };
    for (const auto& [draws, lines] : cases) {
        Scene scene(vulkan.front());
        draws(scene);
        const std::string output = scene.output();
        for (const std::string& line : lines)
            EXPECT_THAT(output, testing::ContainsRegex(line));
    }
}

// KS_VK_HOSTCOUNT=1 reads counts that the GPU finished from their buffers' mappings, and the
// shutdown says how many it read so.
TEST(IndirectCountSettings, IndirectDrawsOfComputedRecordsAndCounts) {
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    const std::pair<const char*, const char*> variants[] = {
        {"KS_VK_GPUCOUNT", "0"}, {"KS_VK_GPUCOUNT", "2"}, {"KS_VK_HOSTCOUNT", "1"}};
    for (const auto& [name, value] : variants) {
        SCOPED_TRACE(fmt::format("{}={}", name, value));
        const ScopedEnv setting(name, value);
        Scene scene(vulkan.front());
        computed_indirect_draws(scene);
        (void)scene.output();
        scene->device().shut_down();
        EXPECT_EQ(testing::Value(scene.output(),
                                 testing::ContainsRegex("nvn_vk: completed indirect counts: [0-9]+ "
                                                        "empty, [0-9]+ nonempty read without "
                                                        "waiting\n")),
                  std::string_view(name) == "KS_VK_HOSTCOUNT");
    }
}

// With the pass, the draws that share a count share one run of it, in the command buffer after
// the dispatch's; the shutdown tells where the indirect draws read their records.
TEST(IndirectCountSettings, DrawsSharingACountShareOneRunOfThePass) {
    const ScopedEnv setting("KS_VK_GPUCOUNT", "2");
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    Scene scene(vulkan.front());
    draws_sharing_a_count(scene);
    (void)scene.output();
    scene->device().shut_down();
    const std::string output = scene.output();
    EXPECT_THAT(output, testing::HasSubstr("nvn_vk: the stand-in for drawIndirectCount: 1 compute "
                                           "passes for 6 records, 0 draws it could not take\n"));
    EXPECT_THAT(output,
                testing::HasSubstr("nvn_vk: indirect draws: 2 (0 read by the GPU where compute "
                                   "wrote their records, 2 from a copy of their records with the "
                                   "count on the GPU, 0 drawn record by record, 0 empty, 0 draws "
                                   "left out)"));
}

// Ones added to zeros, then the sums read by the CPU: by a copy command in the same list, and by
// a small copy in the next batch, while the sums may still be on the GPU.
void sum_and_copy(Scene& scene) {
    constexpr std::size_t count = 64;
    const float* ones = scene.store(std::vector<float>(count, 1));
    float* sums = scene.store(std::vector<float>(count, 2));
    float* copied = scene.store(std::vector<float>(2 * count));
    scene.use({adding});
    add(scene, ones, 1, sums, count * sizeof(float));
    scene->command("CopyBufferToBuffer", sums, copied, count * sizeof(float), 0);
    scene->submit();
    add(scene, ones, 1, sums, count * sizeof(float));
    scene->submit();
    scene->command("CopyBufferToBuffer", sums, copied + count, 16 * sizeof(float), 0);
    scene->submit_and_finish();
    std::vector<float> wanted(2 * count, 0);
    std::fill_n(wanted.begin(), count, 3);
    std::fill_n(wanted.begin() + count, 16, 4);
    EXPECT_EQ(std::vector(copied, copied + 2 * count), wanted);
    EXPECT_EQ(std::vector(sums, sums + count), std::vector<float>(count, 4));
}

// KS_COMPUTE_CMP: each renderer saves what the same dispatches wrote, under the same names.
TEST(ComputeCompareScenes, BothRenderersSaveTheSameResults) {
    const auto run = [](const TestedRenderer& renderer, const Scratch& folder) {
        const ScopedEnv setting("KS_COMPUTE_CMP", folder.path());
        Scene scene(renderer);
        sum_and_copy(scene);
        std::map<std::string, Bytes> saved;
        for (const auto& file : std::filesystem::directory_iterator(folder.path()))
            saved[file.path().filename().string()] = must(read_file(file.path()));
        return saved;
    };
    const Scratch with_opengl, with_vulkan;
    const std::map<std::string, Bytes> opengl = run(opengl_renderer(), with_opengl);
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    EXPECT_FALSE(opengl.empty());
    EXPECT_EQ(run(vulkan.front(), with_vulkan), opengl);
}

TEST_P(DispatchScenes, ComputeResultsLandWhenTheCpuReadsThem) { sum_and_copy(scene); }

// The copy of the next batch comes out of the kept compute buffer on the GPU, and lands later.
// Kept buffers land only when they are needed here. A GPU that is done with the sums before the
// copy comes has them landed instead, which is as right and cheaper; so each renderer gets a few
// tries to show the GPU's copy, and every try must give the right values.
TEST(KeptComputeBuffers, ASmallCopyOutOfOneIsMadeOnTheGpu) {
    const ScopedEnv on_demand("KS_VK_CBASYNC", "0");
    for (const TestedRenderer& renderer : vulkan_renderers()) {
        SCOPED_TRACE(renderer.name);
        bool copied_on_the_gpu = false;
        for (int attempt = 0; attempt < 4 && !copied_on_the_gpu; ++attempt) {
            Scene scene(renderer);
            sum_and_copy(scene);
            scene->device().shut_down();
            copied_on_the_gpu = testing::Value(
                scene.output(), testing::ContainsRegex("compute buffers: .*, 1 small copies out of "
                                                       "them made on the GPU\n"));
        }
        EXPECT_TRUE(copied_on_the_gpu) << "no try made the copy out of the kept buffer on the GPU";
    }
}

// The same under each way of keeping compute buffers on the GPU, of reading indirect counts, and
// with the second recorder.
TEST(ComputeBufferSettings, ComputeResultsLandWhenTheCpuReadsThem) {
    const std::pair<const char*, const char*> variants[] = {
        {"KS_VK_CBKEEP", "0"},       {"KS_VK_CBKEEP", "2"},    {"KS_VK_CBMERGE", "0"},
        {"KS_VK_CBASYNC", "0"},      {"KS_VK_GPUCOPY", "0"},   {"KS_VK_CBPF", "2"},
        {"KS_VK_GPUCOUNT", "0"},     {"KS_VK_GPUCOUNT", "2"},  {"KS_VK_REC", "1"},
        {"KS_VK_GPUCOPY_SIDE", "0"}, {"KS_VK_CBDISCARD", "0"}, {"KS_VK_CBPF", "0"},
    };
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    for (const auto& [name, value] : variants) {
        SCOPED_TRACE(fmt::format("{}={}", name, value));
        const ScopedEnv setting(name, value);
        Scene scene(vulkan.front());
        sum_and_copy(scene);
    }
}

// Adds `count` ones to as many twos, once.
std::pair<const float*, float*> add_ones(Scene& scene, std::size_t count) {
    const float* ones = scene.store(std::vector<float>(count, 1));
    float* sums = scene.store(std::vector<float>(count, 2));
    scene.use({adding});
    add(scene, ones, 1, sums, count * sizeof(float));
    return {ones, sums};
}

// Each dispatch, direct or indirect, adds its time to the front end's dispatch total; an indirect
// one without an address dispatches nothing.
TEST_P(DispatchScenes, EveryDispatchIsTimedIntoTheDispatchTotal) {
    const gfx::Statistics& statistics = gfx::statistics();
    const std::int64_t calls = statistics.calls[gfx::TimeCategory::dispatch];
    const std::int64_t nanoseconds = statistics.nanoseconds[gfx::TimeCategory::dispatch];
    const auto [ones, sums] = add_ones(scene, 16);
    scene->command("DispatchComputeIndirect", scene.store<std::uint32_t>({1, 1, 1}));
    scene->command("DispatchComputeIndirect", nullptr);
    scene->submit_and_finish();
    EXPECT_EQ(statistics.calls[gfx::TimeCategory::dispatch] - calls, 3);
    EXPECT_GT(statistics.nanoseconds[gfx::TimeCategory::dispatch], nanoseconds);
    EXPECT_EQ(std::vector(sums, sums + 16), std::vector<float>(16, 4));
}

// A draw's fragments store a word into the results of the dispatch before it, one word in: an
// offset at which no GPU binds a storage buffer, so the results land before the draw writes.
// Neither the dispatch's words nor the fragments' word is lost.
TEST_P(VulkanScenes, AFragmentStoreOneWordIntoComputedResultsKeepsBoth) {
    const auto [ones, sums] = add_ones(scene, 64);
    scene.use({passing_vertices, R"(.stage fragment; MOV R5, 0; ISCADD R6, R5, sb0, 2; MOV R7, 7
        STG [R6], R7; IPA R0, attr0.x; IPA R1, attr0.y; IPA R2, attr0.z; IPA R3, attr0.w; EXIT)"});
    scene->command("BindStorageBuffer", fragment, 0, &sums[1], sizeof(float));
    scene.draw(Scene::everywhere, red);
    scene.expect_picture(areas({{Scene::everywhere, red}}));
    scene->submit_and_finish();
    std::uint32_t stored = 0;
    std::memcpy(&stored, &sums[1], sizeof stored);
    EXPECT_EQ(stored, 7u);
    std::vector<float> rest(sums, sums + 64);
    rest.erase(rest.begin() + 1);
    EXPECT_EQ(rest, std::vector<float>(63, 3));
}

// Storage buffer 1 starts one word into storage buffer 0, an offset at which no GPU binds a
// storage buffer: both ranges are written, so each must see the other's writes. Each invocation
// copies a word of each, stores a byte into buffer 1 and adds 5 to one of its words. (OpenGL
// copies no fragment stores back, and each of its compute bindings back whole.)
constexpr std::string_view overlapping_stores = R"(
    MOV R8, sb1; LDG R9, [R8]; STG [R8+4], R9; MOV R10, 0xab; STG.U8 [R8+9], R10
    MOV R10, 5; RED.ADD [R8+12], R10; MOV R8, sb0; LDG R9, [R8]; STG [R8+20], R9)";

// What `overlapping_stores` makes of the words 100, 101, ... in this many invocations.
std::vector<std::uint32_t> overlapping_stores_made(std::uint32_t invocations) {
    std::vector<std::uint32_t> words(16);
    std::iota(words.begin(), words.end(), 100u);
    std::uint32_t* const second = &words[1];
    second[1] = second[0];
    second[2] = (second[2] & ~0xff00u) | 0xab00u;
    second[3] += 5 * invocations;
    words[5] = words[0];
    return words;
}

TEST_P(VulkanScenes, OverlappingStorageRangesOneWordApartEachReachTheirOwnBytes) {
    std::vector<std::uint32_t> start(16);
    std::iota(start.begin(), start.end(), 100u);
    const auto bind = [&](Stage stage, std::uint32_t* words) {
        scene->command("BindStorageBuffer", stage, 0, words, 64);
        scene->command("BindStorageBuffer", stage, 1, words + 1, 32);
    };
    std::uint32_t* drawn = scene.store(start);
    scene.use({passing_vertices, ".stage fragment" + std::string(overlapping_stores) +
                                     "; IPA R0, attr0.x; IPA R1, attr0.y; IPA R2, attr0.z; "
                                     "IPA R3, attr0.w; EXIT"});
    bind(fragment, drawn);
    scene.draw(Scene::everywhere, red);
    scene.expect_picture(areas({{Scene::everywhere, red}}));

    std::uint32_t* dispatched = scene.store(start);
    scene.use({".stage compute; .group 4" + std::string(overlapping_stores) + "; EXIT"});
    bind(compute, dispatched);
    scene->command("DispatchCompute", 2, 1, 1);
    scene->submit_and_finish();

    EXPECT_EQ(std::vector(drawn, drawn + 16), overlapping_stores_made(Scene::side * Scene::side));
    EXPECT_EQ(std::vector(dispatched, dispatched + 16), overlapping_stores_made(8));
}

// A program not handed to the workers has its compute pipeline made by its first dispatch, which
// says so once.
TEST(DispatchScene, APipelineMadeAtItsFirstDispatchIsReportedOnce) {
    const ScopedEnv no_handover("KS_VK_HANDOVER", "0");
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    Scene scene(vulkan.front());
    const auto [ones, sums] = add_ones(scene, 32);
    add(scene, ones, 1, sums, 32 * sizeof(float));
    scene->submit_and_finish();
    const std::string output = scene.output();
    const std::regex made(
        "nvn_vk: compute program #[0-9]+: pipeline made at its first dispatch \\([0-9]+ bytes of "
        "machine code, work group 16 x 1 x 1, constant buffers 0x[0-9a-f]+, storage 0x3 written "
        "0x3, 0 samplers\\)\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(output.begin(), output.end(), made),
                            std::sregex_iterator()),
              1)
        << output;
    EXPECT_EQ(sums[0], 4);
}

TEST(DrawLogScene, DispatchesAndReportsOfTheLoggedFrameAreLogged) {
    const ScopedEnv frames("KS_VK_DRAWLOG", "0");
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    Scene scene(vulkan.front());
    const auto [ones, sums] = add_ones(scene, 16);
    std::uint64_t* report = scene.store(std::vector<std::uint64_t>(2));
    scene->command("ReportValue", 9u, report);
    std::uint32_t* words = scene.store(std::vector<std::uint32_t>(8));
    const std::uint64_t update = 7;
    scene->command("CopyBufferToBuffer", ones, words, 8, 0);
    scene->command("UpdateUniformBuffer", words, 32, 16, 8, &update);
    scene->command("ClearBuffer", words + 6, 8, 0xA1B2C3D4u);
    scene->submit_and_finish();
    const std::string output = scene.output();
    const auto at = [](const void* address) { return reinterpret_cast<std::uintptr_t>(address); };
    EXPECT_THAT(output, testing::HasSubstr(
                            fmt::format("DLW f0 copy {:x} -> {:x} +8\n", at(ones), at(words))));
    EXPECT_THAT(output, testing::HasSubstr(fmt::format("DLW f0 update {:x} +8\n", at(words + 4))));
    EXPECT_THAT(output, testing::HasSubstr(
                            fmt::format("DLW f0 clear {:x} +8 = a1b2c3d4\n", at(words + 6))));
    EXPECT_EQ(words[4], 7u);
    EXPECT_EQ(words[6], 0xA1B2C3D4u);
    EXPECT_THAT(output, testing::ContainsRegex("DLC f0 cs=#[0-9]+ groups 1 1 1 images 0x0\n"));
    // Both are bound for writing: the stage stores through an address it computed, which the
    // translation cannot place in one buffer. Each lies in the compute buffer it was just given.
    EXPECT_THAT(output, testing::HasSubstr(fmt::format(
                            "  cs s0 {:x}+40 W (live CB) = 3f800000 3f800000 3f800000 3f800000\n",
                            reinterpret_cast<std::uintptr_t>(ones))));
    EXPECT_THAT(output, testing::HasSubstr(fmt::format(
                            "  cs s1 {:x}+40 W (live CB) = 40000000 40000000 40000000 40000000\n",
                            reinterpret_cast<std::uintptr_t>(sums))));
    EXPECT_THAT(output, testing::HasSubstr(fmt::format("DLW f0 report {:x}\n",
                                                       reinterpret_cast<std::uintptr_t>(report))));
}

// The compute stage's key names its integer texture units, so its sampler returns the texel's
// integers; a float sampler would not even be valid for the view. (Mesa's OpenGL on the software
// Vulkan ends the process in its driver on integer textures.)
TEST_P(VulkanScenes, AComputeStageSamplesIntegerTexturesAsIntegers) {
    const Pixel texel = {200, 100, 50, 255};
    const NvnObject texture = scene.texture_of({.format = rgba8ui, .width = 2, .height = 2},
                                               texels_of(2, 2, [&](int, int) { return texel; }));
    std::uint32_t* read = scene.store(std::vector<std::uint32_t>(4, 7));
    scene.use({R"(.stage compute; .group 1; MOV R4, 0.5; MOV R5, 0.5; TEX R0, R4, t0
                  MOV R8, 0; ISCADD R9, R8, sb0, 2; STG [R9], R0; STG [R9+4], R1
                  STG [R9+8], R2; STG [R9+12], R3; EXIT)"});
    scene->command("BindTexture", compute, 0, scene.handle_of(texture));
    scene->command("BindStorageBuffer", compute, 0, read, 16);
    scene->command("DispatchCompute", 1, 1, 1);
    scene->submit_and_finish();
    EXPECT_EQ(std::vector(read, read + 4), (std::vector<std::uint32_t>{200, 100, 50, 255}));
}

TEST_P(DispatchScenes, AComputedImageIsSampled) {
    const NvnObject texture =
        scene->texture({.format = rgba8, .width = 64, .height = 64, .levels = 2});
    const NvnObject view = scene.object_with("TextureView", {{"Levels", {1, 1}}});
    scene.use({R"(.stage compute; .group 8 4; S2R R0, TID.X; S2R R1, TID.Y
                  MOV R4, 0; MOV R5, 0; MOV R6, 1.0; MOV R7, 1.0; SUST R4, R0, i0; EXIT)"});
    scene.bind_image(texture, view);
    scene->command("DispatchCompute", 1, 1, 1);
    // Also needed by Mesa's OpenGL on Vulkan, which would give the texture a handle too early.
    EXPECT_THAT(scene.read(texture, {7, 3, 0, 1, 1, 1}, 4, view), testing::ElementsAreArray(blue));

    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(texture, view);
    scene.draw(Scene::everywhere);
    scene.expect_picture(areas({{{{0, 0, 8, 4}}, blue}}));
}

// A face of a cube, bound as a 2D image through a view of that one layer: the store lands in that
// face and nowhere else.
TEST_P(DispatchScenes, AFaceOfACubeIsAStorageImageOfOneLayer) {
    const NvnObject cube = scene.texture_of(
        {.target = texture::Target::cube, .format = rgba8, .width = 8, .height = 8},
        texels_of(8, 48, [](int, int) { return clear; }));
    const NvnObject face = scene.object_with("TextureView", {{"Layers", {2, 1}}, {"Target", {1}}});
    scene.use({R"(.stage compute; .group 1; MOV R4, 3; MOV R5, 1; MOV R0, 0; MOV R1, 0
                  MOV R2, 1.0; MOV R3, 1.0; SUST R0, R4, i0; EXIT)"});
    scene.bind_image(cube, face);
    scene->command("DispatchCompute", 1, 1, 1);
    const Bytes wanted =
        texels_of(8, 48, [](int x, int y) { return x == 3 && y == 2 * 8 + 1 ? blue : clear; });
    EXPECT_EQ(scene.read(cube, {0, 0, 0, 8, 8, 6}, wanted.size()), wanted);
}

}  // namespace
}  // namespace ks::test
