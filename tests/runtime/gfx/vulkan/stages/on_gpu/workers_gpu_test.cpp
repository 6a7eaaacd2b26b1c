#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <latch>
#include <thread>

#include "core/trace.h"
#include "gfx/vulkan/pipelines/pipelines_ahead.h"
#include "gfx/vulkan/prepare/container.h"
#include "gfx/vulkan/stages/shader_workers.h"
#include "platform/virtual_memory.h"
#include "sample/shader_asm/assembler.h"
#include "sample/shader_container/container_writer.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"
#include "tests/support/places.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view vertex_source =
    ".stage vertex; ALD.128 R0, attr0; AST.128 position, R0; ALD.128 R4, attr1; "
    "AST.128 attr0, R4; EXIT";
// Fragment stages that differ in their code: the channels in another order.
constexpr std::array<std::string_view, 4> fragment_sources = {
    ".stage fragment; IPA R0, attr0.x; IPA R1, attr0.y; IPA R2, attr0.z; IPA R3, attr0.w; EXIT",
    ".stage fragment; IPA R0, attr0.y; IPA R1, attr0.x; IPA R2, attr0.z; IPA R3, attr0.w; EXIT",
    ".stage fragment; IPA R0, attr0.z; IPA R1, attr0.y; IPA R2, attr0.x; IPA R3, attr0.w; EXIT",
    ".stage fragment; IPA R0, attr0.w; IPA R1, attr0.y; IPA R2, attr0.z; IPA R3, attr0.x; EXIT",
};
// Reads an input the vertex stage does not write: the workers make the vertex variant for it.
constexpr std::string_view second_input_source =
    ".stage fragment; IPA R0, attr0.x; IPA R1, attr1.y; IPA R2, attr0.z; IPA R3, attr0.w; EXIT";

// The search around a pool gives up at its time budget, which a loaded machine or a sanitizer
// build can spend before it finds what the test laid: the tests that expect a find set none.
HandoverSettings patient(HandoverSettings settings = {}) {
    settings.pool_search.budget = std::chrono::milliseconds(0);
    return settings;
}

class Workers : public test::VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        compiler_ = *ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
        vertex_ = *shader_asm::assemble(vertex_source);
    }

    std::unique_ptr<StageTable> stage_table() const {
        return std::make_unique<StageTable>(device(), *compiler_,
                                            StageKeySettings{.subgroup_stages = ~0u},
                                            StageTableSettings{.cache = scratch_.path() / "vk"});
    }

    // A program of the vertex stage and `fragment`, as the game sets its shaders.
    std::unique_ptr<nvn_program> program(const shader_asm::Shader& fragment,
                                         std::uint32_t serial) const {
        auto made = std::make_unique<nvn_program>();
        for (const shader_asm::Shader* shader : {&vertex_, &fragment}) {
            ProgramStage& slot = made->stage(shader->stage);
            slot.code = shader->code;
            slot.constants = shader->constants;
        }
        made->serial = serial;
        return made;
    }

    // The workers make the libraries of the programs they make, as the renderer wires them.
    // The store's index, keyed as the stage table keys its stages.
    static std::shared_ptr<ContainerIndex> index_of(const Path& store, const StageTable& stages) {
        return ContainerIndex::build(
            store, [&stages](const StageDesc& desc) { return stages.stage_key(desc); });
    }

    static ShaderWorkers::PairMade libraries_of(PipelineTable& table) {
        return [&table](const Stage& vertex, const Stage* fragment, std::uint8_t sample_shading,
                        bool handed_over) {
            table.prepare_libraries(vertex, fragment, sample_shading, handed_over);
        };
    }

    static bool all_done(const SchedulerCounts& counts) {
        for (const ListCounts& list : counts.lists)
            if (list.queued != list.done)
                return false;
        return true;
    }
    static void wait_all(Scheduler& scheduler) {
        ASSERT_TRUE(scheduler.wait_until(all_done, std::chrono::steady_clock::now() + 60s));
    }

    ks::test::Scratch scratch_;
    std::unique_ptr<ShaderCompiler> compiler_;
    shader_asm::Shader vertex_;
};

// The key a draw of the two stages makes, with the stages' serial numbers.
PipeKey draw_key(const PipelineTable& table, const Stage& vertex, const Stage* fragment) {
    PipeKey key{.vertex_stage = vertex.serial,
                .fragment_stage = fragment ? fragment->serial : 0,
                .topology = TopologyClass::triangles,
                .polygon_mode = 2};
    key.colour_formats[0] = VK_FORMAT_R8G8B8A8_UNORM;
    key.colour_targets = 1;
    if (!table.features().dynamic_state3) {
        key.write_masks = 0xF;
        key.sample_mask = ~0u;
    }
    return key;
}

// A program handed over on a game thread is made by the workers before its first draw, which
// then translates, compiles and waits for nothing; the forced-output variant is made too.
TEST_F(Workers, AProgramHandedOverIsMadeBeforeItsFirstDraw) {
    auto stages = stage_table();
    Scheduler scheduler({.workers = 2});
    scheduler.start();
    ShaderWorkers workers(*stages, scheduler, {});
    const shader_asm::Shader fragment = *shader_asm::assemble(second_input_source);
    auto handed = program(fragment, 1);
    std::thread game([&] { workers.program_set(*handed); });
    game.join();
    wait_all(scheduler);
    const StageCounts before = stages->counts();
    EXPECT_EQ(before.translated, 3u);  // vertex, fragment, the vertex stage writing attr1
    EXPECT_EQ(before.failed, 0u);
    EXPECT_EQ(workers.counts().programs, 1u);

    PipelineTable table(device(), *stages, VK_NULL_HANDLE, PipelineFeatures::of(device()), {});
    const Stage* fragment_stage = table.draw_stage(*handed, StageKind::fragment, {});
    ASSERT_TRUE(fragment_stage);
    const std::uint32_t forced = fragment_stage->inputs & ~0x1u;
    ASSERT_NE(forced, 0u);
    const Stage* vertex_stage = table.draw_stage(*handed, StageKind::vertex, {.key_word = forced});
    ASSERT_TRUE(vertex_stage);
    EXPECT_EQ(vertex_stage->key.key_word, forced);
    const Pipeline* pipeline = table.pipeline(draw_key(table, *vertex_stage, fragment_stage),
                                              vertex_stage, fragment_stage);
    ASSERT_TRUE(pipeline && pipeline->handle);
    const StageCounts after = stages->counts();
    EXPECT_EQ(after.translated, before.translated);
    EXPECT_EQ(after.compiled, before.compiled);
    EXPECT_EQ(table.counts().stage_holds, 0u);
    scheduler.close();
}

// With KS_VK_STAGECOPY the copies go into the stages the game is setting, before the render
// thread sees them: handing the program over leaves the slots it reads as they were, and the
// program's draw makes its stages from the copies.
TEST_F(Workers, StageCopiesNeverChangeTheSlotsTheRenderThreadReads) {
    auto stages = stage_table();
    Scheduler scheduler({.workers = 1});
    scheduler.start();
    ShaderWorkers workers(*stages, scheduler, {.stage_copy = true});
    const shader_asm::Shader fragment = *shader_asm::assemble(fragment_sources[0]);
    auto handed = program(fragment, 1);
    // In the game's memory a graphics stage's code follows its 48-byte data header.
    std::deque<std::vector<std::uint8_t>> memory;
    for (const nvn_shader_stage stage : {nvn_shader_stage::vertex, nvn_shader_stage::fragment}) {
        ProgramStage& slot = handed->stage(stage);
        std::vector<std::uint8_t>& bytes = memory.emplace_back(48 + slot.code.size());
        std::ranges::copy(slot.code, bytes.begin() + 48);
        slot.code = ByteView(std::span<const std::uint8_t>(bytes.data() + 48, slot.code.size()));
    }
    const ProgramStageArray game_stages = handed->stages;
    workers.program_set(*handed);  // the program as the render thread has it now
    for (std::size_t s = 0; s < shader_stage_count; ++s)
        EXPECT_EQ(handed->stages[s].code.data(), game_stages[s].code.data()) << s;

    ProgramStageArray setting = game_stages;
    workers.stages_given(*handed, setting);
    for (const nvn_shader_stage stage : {nvn_shader_stage::vertex, nvn_shader_stage::fragment}) {
        const ByteView copy = setting[std::to_underlying(stage)].code;
        const ByteView game = handed->stage(stage).code;
        EXPECT_NE(copy.data(), game.data());
        EXPECT_TRUE(std::ranges::equal(copy, game));
    }
    EXPECT_EQ(workers.counts().stage_copies.copies, 2u);
    handed->stages = setting;  // as the render thread replaces them
    workers.program_set(*handed);
    wait_all(scheduler);
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, PipelineFeatures::of(device()), {});
    EXPECT_TRUE(table.draw_stage(*handed, StageKind::fragment, {}));
    EXPECT_EQ(stages->counts().failed, 0u);
    scheduler.close();
}

// With pipeline libraries, the workers make the libraries of a program handed over, for the vertex
// variant its fragment stage needs: its first draw only links them, and is no hold.
TEST_F(Workers, TheLibrariesOfAProgramHandedOverAreMadeBeforeItsFirstDraw) {
    for (const LibraryMode mode : {LibraryMode::stages, LibraryMode::pairs}) {
        SCOPED_TRACE(int(mode));
        auto stages = stage_table();
        PipelineFeatures features = PipelineFeatures::of(device());
        features.libraries = mode;
        PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {});
        Scheduler scheduler({.workers = 2});
        scheduler.start();
        ShaderWorkers workers(*stages, scheduler, {}, nullptr, {}, libraries_of(table));
        const shader_asm::Shader fragment = *shader_asm::assemble(second_input_source);
        auto handed = program(fragment, 1);
        workers.program_set(*handed);
        wait_all(scheduler);
        const LibraryCounts made = *table.library_counts();
        EXPECT_EQ(made.stage_libraries, mode == LibraryMode::stages ? 2u : 0u);
        EXPECT_EQ(made.pair_libraries, mode == LibraryMode::pairs ? 1u : 0u);
        EXPECT_EQ(made.libraries_by_others.count, mode == LibraryMode::stages ? 2u : 1u);

        const Stage* fragment_stage = table.draw_stage(*handed, StageKind::fragment, {});
        ASSERT_TRUE(fragment_stage);
        const std::uint32_t forced = fragment_stage->inputs & ~0x1u;
        const Stage* vertex_stage =
            table.draw_stage(*handed, StageKind::vertex, {.key_word = forced});
        ASSERT_TRUE(vertex_stage);
        const Pipeline* pipeline = table.pipeline(draw_key(table, *vertex_stage, fragment_stage),
                                                  vertex_stage, fragment_stage);
        ASSERT_TRUE(pipeline && pipeline->handle);
        EXPECT_TRUE(pipeline->from_libraries);
        const LibraryCounts linked = *table.library_counts();
        EXPECT_EQ(linked.stage_libraries + linked.pair_libraries,
                  made.stage_libraries + made.pair_libraries);
        EXPECT_EQ(linked.libraries_at_draw.count, 0u);
        EXPECT_EQ(linked.links_at_draw.count, 1u);
        EXPECT_EQ(table.counts().pipeline_holds, 0u);
        scheduler.close();
    }
}

// A program that shades per sample is linked from a pair library with that setting, not from
// stage libraries: the workers make that one ahead.
TEST_F(Workers, APerSampleProgramHasItsPairLibraryMadeAhead) {
    auto stages = stage_table();
    PipelineFeatures features = PipelineFeatures::of(device());
    features.libraries = LibraryMode::stages;
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {});
    Scheduler scheduler({.workers = 1});
    scheduler.start();
    ShaderWorkers workers(*stages, scheduler, {}, nullptr, {}, libraries_of(table));
    const shader_asm::Shader fragment = *shader_asm::assemble(fragment_sources[1]);
    auto handed = program(fragment, 1);
    handed->sample_shading = 1;
    workers.program_set(*handed);
    wait_all(scheduler);
    EXPECT_EQ(table.library_counts()->stage_libraries, 0u);
    EXPECT_EQ(table.library_counts()->pair_libraries, 1u);
    const Stage* vertex_stage = table.draw_stage(*handed, StageKind::vertex, {});
    const Stage* fragment_stage = table.draw_stage(*handed, StageKind::fragment, {});
    ASSERT_TRUE(vertex_stage && fragment_stage);
    PipeKey key = draw_key(table, *vertex_stage, fragment_stage);
    key.sample_shading = 1;
    const Pipeline* pipeline = table.pipeline(key, vertex_stage, fragment_stage);
    ASSERT_TRUE(pipeline && pipeline->handle);
    EXPECT_TRUE(pipeline->from_libraries);
    EXPECT_EQ(table.library_counts()->libraries_at_draw.count, 0u);
    scheduler.close();
}

// A pipeline table with the workers and their scheduler, wired as the renderer wires them.
struct Wired {
    Wired(const Device& device, StageTable& stages, LibraryMode mode, PipelineSettings settings)
        : table(device, stages, VK_NULL_HANDLE, features(device, mode), std::move(settings)),
          scheduler({.workers = 2}),
          workers(stages, scheduler, patient()) {
        scheduler.start();
        table.set_worker_queue(scheduler_queue(scheduler));
        workers.set_pair_notes(
            {.program_made = [this](const MadeProgram& made) { table.program_made(made); },
             .fragment_only_made =
                 [this](const Stage& fragment) { table.fragment_only_made(fragment); },
             .stage_made = [this](const Stage& stage) { table.stage_made(stage); }});
    }
    ~Wired() { scheduler.close(); }

    static PipelineFeatures features(const Device& device, LibraryMode mode) {
        PipelineFeatures features = PipelineFeatures::of(device);
        features.libraries = mode;
        return features;
    }

    // A draw of the program's two stages, as the replay makes it.
    const Pipeline* draw(nvn_program& program) {
        const Stage* fragment = table.draw_stage(program, StageKind::fragment, {});
        const Stage* vertex = table.draw_stage(program, StageKind::vertex, {});
        if (!fragment || !vertex)
            return nullptr;
        return table.pipeline(draw_key(table, *vertex, fragment), vertex, fragment);
    }

    PipelineTable table;
    Scheduler scheduler;
    ShaderWorkers workers;
};

// Blind prediction: a program handed over after a draw stored its pass signature has the
// pipeline of that signature made by a worker, so its first draw makes nothing.
TEST_F(Workers, BlindPredictionMakesThePipelineOfAProgramHandedOverBeforeItsDraw) {
    auto stages = stage_table();
    PipelineSettings settings;
    settings.pairs.blind = true;
    Wired wired(device(), *stages, LibraryMode::whole, settings);
    auto& [table, scheduler, workers] = wired;
    std::vector<shader_asm::Shader> fragments;
    for (const std::string_view source : {fragment_sources[0], fragment_sources[1]})
        fragments.push_back(*shader_asm::assemble(source));
    const auto draw = [&](nvn_program& program) { return wired.draw(program); };

    auto first = program(fragments[0], 1);
    workers.program_set(*first);
    wait_all(scheduler);
    EXPECT_EQ(table.counts().pair_predicted, 0u);  // no signature known yet
    const Pipeline* drawn = draw(*first);
    ASSERT_TRUE(drawn && drawn->handle);
    EXPECT_EQ(table.counts().pipeline_holds, 1u);

    auto second = program(fragments[1], 2);
    workers.program_set(*second);
    wait_all(scheduler);
    const PipelineCounts before = table.counts();
    EXPECT_EQ(before.pair_predicted, 1u);
    EXPECT_EQ(before.made, 2u);
    const Pipeline* predicted = draw(*second);
    ASSERT_TRUE(predicted && predicted->handle);
    const PipelineCounts after = table.counts();
    EXPECT_EQ(after.made, 2u);
    EXPECT_EQ(after.pipeline_holds, 1u);
    EXPECT_EQ(after.stage_holds, 0u);
    EXPECT_EQ(after.pair_predictions_used, 1u);
    EXPECT_EQ(after.blind_predicted, 1u);
    EXPECT_EQ(after.blind_predictions_used, 1u);
    EXPECT_EQ(after.container_predicted, 0u);
}

// Cross pairing with a library per stage pair: once a vertex stage is drawn with the fragment
// stage of a program without a vertex stage, the workers make its pair library with every other
// such fragment stage, and the draw of such a pair only links.
TEST_F(Workers, AVertexStageDrawnWithAFragmentOnlyStageIsPairedWithTheOthersAhead) {
    auto stages = stage_table();
    Wired wired(device(), *stages, LibraryMode::pairs, {});
    auto& [table, scheduler, workers] = wired;
    ASSERT_EQ(table.features().libraries, LibraryMode::pairs);
    std::vector<shader_asm::Shader> fragments;
    std::vector<nvn_program> alone(2);
    for (std::size_t i = 0; i < alone.size(); ++i) {
        fragments.push_back(*shader_asm::assemble(fragment_sources[i + 2]));
        ProgramStage& slot = alone[i].stage(nvn_shader_stage::fragment);
        slot.code = fragments[i].code;
        slot.constants = fragments[i].constants;
        alone[i].serial = static_cast<std::uint32_t>(10 + i);
        workers.program_set(alone[i]);
    }
    auto with_vertex = program(*shader_asm::assemble(fragment_sources[0]), 1);
    wait_all(scheduler);
    EXPECT_EQ(workers.counts().fragment_only, 2u);
    EXPECT_EQ(table.counts().fragment_only, 2u);

    const Stage* vertex = table.draw_stage(*with_vertex, StageKind::vertex, {});
    ASSERT_TRUE(vertex);
    const auto draw = [&](nvn_program& program) -> const Pipeline* {
        const Stage* fragment = table.draw_stage(program, StageKind::fragment, {});
        if (!fragment)
            return nullptr;
        return table.pipeline(draw_key(table, *vertex, fragment), vertex, fragment);
    };
    const Pipeline* first = draw(alone[0]);
    ASSERT_TRUE(first && first->handle);
    EXPECT_TRUE(first->from_libraries);
    EXPECT_EQ(table.library_counts()->libraries_at_draw.count, 1u);
    wait_all(scheduler);
    EXPECT_EQ(table.counts().shared_vertex, 1u);
    EXPECT_EQ(table.counts().cross_pairs, 2u);  // the pair drawn has its library already

    const Pipeline* second = draw(alone[1]);
    ASSERT_TRUE(second && second->handle);
    EXPECT_TRUE(second->from_libraries);
    const LibraryCounts libraries = *table.library_counts();
    EXPECT_EQ(libraries.libraries_at_draw.count, 1u);
    EXPECT_EQ(libraries.pair_libraries, 2u);
    EXPECT_EQ(libraries.links_at_draw.count, 2u);
}

// With a library per stage, the fragment stage of a program without a vertex stage has its own
// library made by the workers, so that its first draw compiles only the vertex stage's library.
// A program's fragment stage, made by a second worker, has its stage library made by that worker
// too: it does not wait for the vertex stage, and it is there though the vertex stage fails.
TEST_F(Workers, AProgramsFragmentStageMadeApartHasItsOwnStageLibrary) {
    auto stages = stage_table();
    Wired wired(device(), *stages, LibraryMode::stages, {});
    auto& [table, scheduler, workers] = wired;
    ASSERT_EQ(table.features().libraries, LibraryMode::stages);
    const shader_asm::Shader broken =
        *shader_asm::assemble(".stage vertex; .word 0xdf48008602471a0c; EXIT");
    const shader_asm::Shader fragment = *shader_asm::assemble(fragment_sources[2]);
    nvn_program handed;
    for (const shader_asm::Shader* shader : {&broken, &fragment}) {
        ProgramStage& slot = handed.stage(shader->stage);
        slot.code = shader->code;
        slot.constants = shader->constants;
    }
    handed.serial = 11;
    workers.program_set(handed);
    wait_all(scheduler);
    EXPECT_EQ(stages->counts().failed, 1u);
    const LibraryCounts ahead = *table.library_counts();
    EXPECT_EQ(ahead.stage_libraries, 1u);
    EXPECT_EQ(ahead.libraries_by_others.count, 1u);
    EXPECT_EQ(table.counts().fragment_only, 0u);
}

TEST_F(Workers, AFragmentOnlyStageHasItsStageLibraryMadeAhead) {
    auto stages = stage_table();
    Wired wired(device(), *stages, LibraryMode::stages, {});
    auto& [table, scheduler, workers] = wired;
    ASSERT_EQ(table.features().libraries, LibraryMode::stages);
    const shader_asm::Shader fragment = *shader_asm::assemble(fragment_sources[2]);
    nvn_program alone;
    ProgramStage& slot = alone.stage(nvn_shader_stage::fragment);
    slot.code = fragment.code;
    slot.constants = fragment.constants;
    alone.serial = 10;
    workers.program_set(alone);
    wait_all(scheduler);
    EXPECT_EQ(workers.counts().fragment_only, 1u);
    const LibraryCounts ahead = *table.library_counts();
    EXPECT_EQ(ahead.stage_libraries, 1u);
    EXPECT_EQ(ahead.libraries_by_others.count, 1u);
    EXPECT_EQ(table.counts().fragment_only, 0u);  // linked with any vertex stage: not paired

    auto with_vertex = program(*shader_asm::assemble(fragment_sources[0]), 1);
    const Stage* vertex = table.draw_stage(*with_vertex, StageKind::vertex, {});
    const Stage* alone_fragment = table.draw_stage(alone, StageKind::fragment, {});
    ASSERT_TRUE(vertex && alone_fragment);
    const Pipeline* drawn =
        table.pipeline(draw_key(table, *vertex, alone_fragment), vertex, alone_fragment);
    ASSERT_TRUE(drawn && drawn->handle);
    EXPECT_TRUE(drawn->from_libraries);
    const LibraryCounts linked = *table.library_counts();
    EXPECT_EQ(linked.stage_libraries, 2u);
    EXPECT_EQ(linked.libraries_at_draw.count, 1u);  // the vertex stage's alone
}

// The first program of a store container that the game hands over announces the container: every
// variation of the file is made by the workers, so that its other programs find their stages
// made. Announced in a fight (not merely near one), the file's name goes to the late list, once.
// A program that two files hold names neither.
TEST_F(Workers, AProgramHandedOverAnnouncesItsContainerFromTheStoresIndex) {
    const Path store = scratch_.path() / "store";
    ASSERT_TRUE(make_folders(store));
    const auto sections = [](std::string_view source) {
        return *shader_asm::assemble_sections(source);
    };
    std::vector<shader_container::Variation> variations;
    for (const std::string_view fragment : fragment_sources)
        variations.push_back({{{{sections(vertex_source), sections(fragment)}, {}, {}}}});
    ASSERT_TRUE(
        write_file(store / "scene.bnsh", shader_container::write_bnsh("scene", variations)));
    ASSERT_TRUE(
        write_file(store / "other.bnsh", shader_container::write_bnsh("other", {variations[0]})));
    const Path late = scratch_.path() / "late_containers.txt";

    for (const Climate climate : {Climate::calm, Climate::near_fight, Climate::in_fight}) {
        const bool fight = climate == Climate::in_fight;
        SCOPED_TRACE(static_cast<int>(climate));
        auto stages = stage_table();
        Scheduler scheduler({.workers = 2});
        scheduler.start();
        ShaderWorkers workers(*stages, scheduler, patient());
        workers.set_container_index(index_of(store, *stages), late);
        workers.set_climate(climate);
        const shader_asm::Shader first = *shader_asm::assemble(fragment_sources[1]);
        auto handed = program(first, 1);
        workers.program_set(*handed);
        wait_all(scheduler);
        EXPECT_EQ(workers.counts().announced, 1u);
        EXPECT_EQ(workers.counts().announced_variations, 4u);
        // The program and its fragment stage on a second worker; the container's programs go
        // behind the game's, each made whole by one worker.
        EXPECT_EQ(scheduler.counts()[JobList::foreground].queued, 2u);
        EXPECT_EQ(stages->counts().made, 5u);  // the vertex stage and four fragment stages

        const shader_asm::Shader second = *shader_asm::assemble(fragment_sources[3]);
        auto later = program(second, 2);
        workers.program_set(*later);
        wait_all(scheduler);
        EXPECT_EQ(workers.counts().announced, 1u);
        EXPECT_EQ(stages->counts().made, 5u);
        EXPECT_EQ(workers.counts().announced_in_fight, fight ? 1u : 0u);
        EXPECT_EQ(read_late_list(late).contains("scene.bnsh"), fight);
        // Fragment 0's program is in two files: neither is named.
        const shader_asm::Shader shared = *shader_asm::assemble(fragment_sources[0]);
        auto both = program(shared, 3);
        workers.program_set(*both);
        wait_all(scheduler);
        EXPECT_EQ(workers.counts().held_by_several, 1u);
        EXPECT_EQ(workers.counts().announced, 1u);
        scheduler.close();
    }
    // A fragment-only program names no container, though one holds it alone.
    const shader_asm::Shader alone = *shader_asm::assemble(second_input_source);
    ASSERT_TRUE(write_file(
        store / "alone.bnsh",
        shader_container::write_bnsh("alone", {{{{{sections(second_input_source)}, {}, {}}}}})));
    auto stages = stage_table();
    Scheduler scheduler({.workers = 1});
    scheduler.start();
    ShaderWorkers workers(*stages, scheduler, patient());
    workers.set_container_index(index_of(store, *stages), std::nullopt);
    nvn_program fragment_only;
    fragment_only.stage(nvn_shader_stage::fragment).code = alone.code;
    fragment_only.stage(nvn_shader_stage::fragment).constants = alone.constants;
    workers.program_set(fragment_only);
    wait_all(scheduler);
    EXPECT_EQ(workers.counts().fragment_only, 1u);
    EXPECT_EQ(workers.counts().announced, 0u);
    scheduler.close();
    EXPECT_EQ(read_late_list(late), std::set<std::string>{"scene.bnsh"});
    const std::string listed = *read_text(late);
    EXPECT_EQ(listed, "scene.bnsh\n");
}

// With the picture scaled (resolution scale, upscaler or wide screen), the game's fragment stages
// read scaled coordinates and are keyed so: the index keys its programs the same way, or no
// program with a fragment stage is ever traced to its container.
TEST_F(Workers, AProgramHandedOverAtAScaleIsTracedToItsContainer) {
    const Path store = scratch_.path() / "store";
    ASSERT_TRUE(make_folders(store));
    const auto sections = [](std::string_view source) {
        return *shader_asm::assemble_sections(source);
    };
    ASSERT_TRUE(write_file(
        store / "scene.bnsh",
        shader_container::write_bnsh(
            "scene", {{{{{sections(vertex_source), sections(fragment_sources[1])}, {}, {}}}}})));
    const shader_asm::Shader fragment = *shader_asm::assemble(fragment_sources[1]);
    for (const bool indexed_scaled : {false, true}) {
        SCOPED_TRACE(indexed_scaled);
        auto stages = stage_table();
        Scheduler scheduler({.workers = 2});
        scheduler.start();
        ShaderWorkers workers(*stages, scheduler, patient());
        workers.set_look({.scaled = true});
        workers.set_container_index(
            ContainerIndex::build(store,
                                  [&](const StageDesc& desc) { return stages->stage_key(desc); },
                                  {.scaled = indexed_scaled}),
            std::nullopt);
        auto handed = program(fragment, 1);
        workers.program_set(*handed);
        wait_all(scheduler);
        EXPECT_EQ(workers.counts().announced, indexed_scaled ? 1u : 0u);
        scheduler.close();
    }
}

// Container prediction: the first draw of a program of an announced container has the workers
// make the pipelines of the container's other programs for the same pass, so that their first
// draws make nothing.
TEST_F(Workers, ADrawOfAContainersProgramHasThePipelinesOfItsOtherProgramsMadeAhead) {
    const Path store = scratch_.path() / "store";
    ASSERT_TRUE(make_folders(store));
    std::vector<shader_container::Variation> variations;
    for (const std::string_view fragment : fragment_sources)
        variations.push_back({{{{*shader_asm::assemble_sections(vertex_source),
                                 *shader_asm::assemble_sections(fragment)},
                                {},
                                {}}}});
    ASSERT_TRUE(
        write_file(store / "scene.bnsh", shader_container::write_bnsh("scene", variations)));

    auto stages = stage_table();
    PipelineSettings settings;
    settings.pairs.container_prediction = true;
    Wired wired(device(), *stages, LibraryMode::whole, settings);
    auto& [table, scheduler, workers] = wired;
    workers.set_container_index(index_of(store, *stages), std::nullopt);
    std::vector<shader_asm::Shader> fragments;
    std::vector<std::unique_ptr<nvn_program>> programs;
    for (std::size_t i = 0; i < fragment_sources.size(); ++i) {
        fragments.push_back(*shader_asm::assemble(fragment_sources[i]));
        programs.push_back(program(fragments.back(), static_cast<std::uint32_t>(i + 1)));
    }
    const auto draw = [&](nvn_program& program) { return wired.draw(program); };

    workers.program_set(*programs[1]);
    wait_all(scheduler);
    EXPECT_EQ(workers.counts().announced_variations, 4u);
    EXPECT_EQ(table.counts().pair_predicted, 0u);
    const Pipeline* first = draw(*programs[1]);
    ASSERT_TRUE(first && first->handle);
    wait_all(scheduler);
    EXPECT_EQ(table.counts().pair_predicted, 3u);
    EXPECT_EQ(table.counts().made, 4u);

    for (const std::size_t other : {0u, 2u, 3u}) {
        const Pipeline* drawn = draw(*programs[other]);
        ASSERT_TRUE(drawn && drawn->handle) << other;
    }
    const PipelineCounts counts = table.counts();
    EXPECT_EQ(counts.made, 4u);
    EXPECT_EQ(counts.pipeline_holds, 1u);
    EXPECT_EQ(counts.stage_holds, 0u);
    EXPECT_EQ(counts.pair_predictions_used, 3u);
}

// A pool that the game lays over a container's code announces the container too: its first code
// is in the index. A pool of other code is counted as not found.
// A container of one vertex stage and the four fragment stages, and where a pool the game lays over
// its code begins: the data section of its lowest stage.
struct PooledContainer {
    Bytes bytes;
    std::size_t pool_start = 0;

    explicit PooledContainer(std::string_view name) {
        std::vector<shader_container::Variation> variations;
        for (const std::string_view fragment : fragment_sources)
            variations.push_back({{{{*shader_asm::assemble_sections(vertex_source),
                                     *shader_asm::assemble_sections(fragment)},
                                    {},
                                    {}}}});
        bytes = shader_container::write_bnsh(name, variations);
        std::size_t lowest = bytes.size();
        (void)scan_container(bytes, 0, false, [&](const ScannedProgram& program) {
            for (const auto* desc : {&program.vertex, &program.fragment})
                if (*desc)
                    lowest = std::min<std::size_t>(lowest, (*desc)->code.data() - bytes.data());
        });
        pool_start = lowest - 48;
    }

    // The game's copy, at a page of its own as the game's allocator places it, and the pool laid
    // over its code there.
    platform::Mapping copy_in_memory() const {
        platform::Mapping memory =
            *platform::Mapping::allocate(align_up(bytes.size(), platform::page_size));
        std::memcpy(memory.data(), bytes.data(), bytes.size());
        return memory;
    }
    BufferRange pool_in(const platform::Mapping& memory) const {
        return {memory.address() + pool_start, bytes.size() - pool_start};
    }
};

TEST_F(Workers, APoolLaidOverAContainersCodeAnnouncesIt) {
    const Path store = scratch_.path() / "store";
    ASSERT_TRUE(make_folders(store));
    const PooledContainer scene("scene");
    const Bytes& container = scene.bytes;
    ASSERT_TRUE(write_file(store / "scene.bnsh", container));
    ASSERT_LT(scene.pool_start, container.size());
    const std::uint64_t pool_start = scene.pool_start;

    auto stages = stage_table();
    Scheduler scheduler({.workers = 2});
    ShaderWorkers workers(*stages, scheduler, patient());
    workers.set_container_index(index_of(store, *stages), std::nullopt);
    const BufferRange pool{reinterpret_cast<std::uint64_t>(container.data() + pool_start),
                           container.size() - pool_start};
    workers.pool_created(pool);
    // The announcement goes ahead of the containers already waiting; its variations behind them.
    EXPECT_EQ(scheduler.counts()[JobList::foreground].queued, 1u);
    EXPECT_EQ(scheduler.counts()[JobList::background].queued, 0u);
    scheduler.start();
    // Near a fight the index spares the pool its header search.
    workers.set_climate(Climate::near_fight);
    workers.pool_created(pool);
    workers.set_climate(Climate::calm);
    wait_all(scheduler);
    EXPECT_EQ(workers.counts().announced_by_pool, 1u);
    EXPECT_EQ(workers.counts().pools_found, 2u);
    EXPECT_EQ(workers.counts().searches_spared_in_fight, 1u);
    EXPECT_EQ(workers.counts().announced_variations, 4u);
    EXPECT_EQ(stages->counts().made, 5u);

    Bytes other(4096, 0x5a);
    workers.pool_created({reinterpret_cast<std::uint64_t>(other.data()), other.size()});
    EXPECT_EQ(workers.counts().pools_not_found, 1u);
    EXPECT_EQ(workers.counts().announced_by_pool, 1u);
    scheduler.close();
}

// Without the store's index, a pool laid over a container's code that the game copied into its
// memory is traced down to the container's header: the copy's programs are made by the workers
// as the index's route makes them, once however often the pool is laid.
TEST_F(Workers, APoolOutsideTheIndexIsTracedToTheContainerAroundItInMemory) {
    const PooledContainer copied("copied");
    const platform::Mapping memory = copied.copy_in_memory();
    const BufferRange pool = copied.pool_in(memory);

    auto stages = stage_table();
    Scheduler scheduler({.workers = 2});
    scheduler.start();
    ShaderWorkers workers(*stages, scheduler, patient());
    workers.pool_created(pool);
    wait_all(scheduler);
    workers.pool_created(pool);
    wait_all(scheduler);
    const PoolSearchCounts counts = workers.counts().pool_search;
    EXPECT_TRUE(workers.counts().pool_search_on);
    EXPECT_EQ(counts.searches, 1u);
    EXPECT_EQ(counts.known_pools, 1u);
    EXPECT_EQ(counts.queued, 1u);
    EXPECT_EQ(counts.scanned, 1u);
    EXPECT_EQ(counts.variations, 4u);
    EXPECT_EQ(counts.programs, 4u);
    EXPECT_EQ(counts.pairs, 4u);
    EXPECT_EQ(stages->counts().made, 5u);
    EXPECT_EQ(stages->counts().failed, 0u);
    scheduler.close();
}

// A container found in memory whose first code is not in the index may still share a program with
// a store container: its program job looks the program up and announces that container.
TEST_F(Workers, AProgramOfAContainerFoundInMemoryAnnouncesTheStoreContainerHoldingIt) {
    constexpr std::string_view other_vertex =
        ".stage vertex; ALD.128 R4, attr1; AST.128 attr0, R4; ALD.128 R0, attr0; "
        "AST.128 position, R0; EXIT";
    const auto sections = [](std::string_view source) {
        return *shader_asm::assemble_sections(source);
    };
    const Path store = scratch_.path() / "store";
    ASSERT_TRUE(make_folders(store));
    ASSERT_TRUE(write_file(
        store / "scene.bnsh",
        shader_container::write_bnsh(
            "scene", {{{{{sections(other_vertex), sections(fragment_sources[3])}, {}, {}}}},
                      {{{{sections(vertex_source), sections(fragment_sources[1])}, {}, {}}}}})));
    const PooledContainer copied("copied");
    const platform::Mapping memory = copied.copy_in_memory();

    auto stages = stage_table();
    Scheduler scheduler({.workers = 2});
    scheduler.start();
    ShaderWorkers workers(*stages, scheduler, patient());
    workers.set_container_index(index_of(store, *stages), std::nullopt);
    workers.pool_created(copied.pool_in(memory));
    wait_all(scheduler);
    EXPECT_EQ(workers.counts().pools_not_found, 1u);
    EXPECT_EQ(workers.counts().pool_search.programs, 4u);
    EXPECT_EQ(workers.counts().announced, 1u);
    EXPECT_EQ(workers.counts().announced_by_pool, 0u);
    EXPECT_EQ(workers.counts().announced_variations, 2u);
    scheduler.close();
}

// With the scan off a pool is neither looked up in the index nor searched around. With the
// hand-over log kept, the programs of a container found around a pool are entered as the scan's.
TEST_F(Workers, TheScanSwitchStopsEveryLookAtPoolsAndTheLogNamesTheScan) {
    const PooledContainer copied("copied");
    const Path store = scratch_.path() / "store";
    ASSERT_TRUE(make_folders(store));
    ASSERT_TRUE(write_file(store / "copied.bnsh", copied.bytes));
    const platform::Mapping memory = copied.copy_in_memory();
    const BufferRange pool = copied.pool_in(memory);

    auto stages = stage_table();
    Scheduler scheduler({.workers = 2});
    scheduler.start();
    HandoverSettings off;
    off.pool_search.on = false;
    ShaderWorkers quiet(*stages, scheduler, off);
    quiet.set_container_index(index_of(store, *stages), std::nullopt);
    quiet.pool_created(pool);
    wait_all(scheduler);
    EXPECT_EQ(quiet.counts().pools_found + quiet.counts().pools_not_found, 0u);
    EXPECT_EQ(quiet.counts().pool_search.searches, 0u);
    EXPECT_EQ(stages->counts().made, 0u);

    HandoverSettings logged = patient();
    logged.hold_log = true;
    ShaderWorkers workers(*stages, scheduler, logged);
    workers.set_frame(31);
    workers.pool_created(pool);
    wait_all(scheduler);
    ASSERT_EQ(workers.counts().pool_search.programs, 4u);
    std::size_t entered = 0;
    (void)scan_container(copied.bytes, 0, false, [&](const ScannedProgram& program) {
        for (const auto* desc : {&program.vertex, &program.fragment}) {
            const auto entry = workers.log().find(stages->stage_key(**desc));
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->source, HandoverSource::container_scan);
            EXPECT_EQ(entry->frame, 31u);
            ++entered;
        }
    });
    EXPECT_EQ(entered, 8u);
    scheduler.close();
}

// A container found in memory gets a number as a store's does: the first draw of one of its
// programs has the pipelines of its other programs made for the same pass.
TEST_F(Workers, ADrawOfAProgramOfAContainerFoundInMemoryHasItsOtherProgramsMadeAhead) {
    const PooledContainer copied("copied");
    const platform::Mapping memory = copied.copy_in_memory();

    auto stages = stage_table();
    PipelineSettings settings;
    settings.pairs.container_prediction = true;
    Wired wired(device(), *stages, LibraryMode::whole, settings);
    auto& [table, scheduler, workers] = wired;
    workers.pool_created(copied.pool_in(memory));
    wait_all(scheduler);
    ASSERT_EQ(workers.counts().pool_search.programs, 4u);

    std::vector<shader_asm::Shader> fragments;
    std::vector<std::unique_ptr<nvn_program>> programs;
    for (std::size_t i = 0; i < fragment_sources.size(); ++i) {
        fragments.push_back(*shader_asm::assemble(fragment_sources[i]));
        programs.push_back(program(fragments.back(), static_cast<std::uint32_t>(i + 1)));
    }
    const Pipeline* first = wired.draw(*programs[1]);
    ASSERT_TRUE(first && first->handle);
    wait_all(scheduler);
    EXPECT_EQ(table.counts().pair_predicted, 3u);
    for (const std::size_t other : {0u, 2u, 3u}) {
        const Pipeline* drawn = wired.draw(*programs[other]);
        ASSERT_TRUE(drawn && drawn->handle) << other;
    }
    EXPECT_EQ(table.counts().made, 4u);
    EXPECT_EQ(table.counts().pair_predictions_used, 3u);
}

// The programs of a container found in memory are in play as the game's own are: their pair
// libraries and blind predictions are made ahead. A store container announced whole gets neither.
TEST_F(Workers, AContainerFoundInMemoryIsMadeAheadAsTheGamesOwnProgramsAndAnAnnouncedOneIsNot) {
    const PooledContainer copied("copied");
    const platform::Mapping memory = copied.copy_in_memory();
    const BufferRange pool = copied.pool_in(memory);
    const Path store = scratch_.path() / "store";
    ASSERT_TRUE(make_folders(store));
    ASSERT_TRUE(write_file(store / "copied.bnsh", copied.bytes));
    std::vector<shader_asm::Shader> fragments;
    for (const std::string_view source : fragment_sources)
        fragments.push_back(*shader_asm::assemble(source));

    struct Case {
        const char* name;
        bool announced;
        std::uint64_t pair_libraries;  // new ones: the container's three, or the one handed over
        std::uint64_t blind;           // for the pairs not drawn yet
    };
    for (const Case& c : {Case{"found in memory", false, 3, 3}, Case{"announced", true, 1, 1}}) {
        SCOPED_TRACE(c.name);
        auto stages = stage_table();
        PipelineFeatures features = PipelineFeatures::of(device());
        features.libraries = LibraryMode::pairs;
        PipelineTable libraries(device(), *stages, VK_NULL_HANDLE, features, {});
        PipelineSettings settings;
        settings.pairs.blind = true;
        PipelineTable table(device(), *stages, VK_NULL_HANDLE,
                            Wired::features(device(), LibraryMode::whole), settings);
        Scheduler scheduler({.workers = 2});
        scheduler.start();
        table.set_worker_queue(scheduler_queue(scheduler));
        ShaderWorkers workers(*stages, scheduler, patient(), nullptr, {}, libraries_of(libraries));
        workers.set_pair_notes(
            {.program_made = [&](const MadeProgram& made) { table.program_made(made); }});
        // A draw of the first program stores its pass signature.
        auto first = program(fragments[0], 1);
        workers.program_set(*first);
        wait_all(scheduler);
        const Stage* vertex = table.draw_stage(*first, StageKind::vertex, {});
        const Stage* fragment = table.draw_stage(*first, StageKind::fragment, {});
        ASSERT_TRUE(vertex && fragment);
        ASSERT_TRUE(table.pipeline(draw_key(table, *vertex, fragment), vertex, fragment));
        wait_all(scheduler);
        const std::uint64_t libraries_before = libraries.library_counts()->pair_libraries;
        auto second = program(fragments[1], 2);
        if (c.announced) {
            workers.set_container_index(index_of(store, *stages), std::nullopt);
            workers.program_set(*second);
        } else {
            workers.pool_created(pool);
        }
        wait_all(scheduler);
        EXPECT_EQ(libraries.library_counts()->pair_libraries - libraries_before, c.pair_libraries);
        EXPECT_EQ(table.counts().blind_predicted, c.blind);
        scheduler.close();
    }
}

// A compute program's pipeline is made by the workers too, through the pipeline side's hook; its
// dispatch finds stage and pipeline made.
TEST_F(Workers, AComputeProgramHasItsPipelineMadeAhead) {
    auto stages = stage_table();
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, PipelineFeatures::of(device()), {});
    Scheduler scheduler({.workers = 1});
    scheduler.start();
    ShaderWorkers workers(*stages, scheduler, {}, nullptr,
                          [&](const Stage& stage) { table.compute_pipeline_ahead(stage); });
    const shader_asm::Shader shader =
        *shader_asm::assemble(".stage compute; .group 8; S2R R8, TID.X; EXIT");
    nvn_program handed;
    ProgramStage& slot = handed.stage(nvn_shader_stage::compute);
    slot.code = shader.code;
    slot.compute.work_group = shader.group_size;
    workers.program_set(handed);
    wait_all(scheduler);
    EXPECT_EQ(table.counts().compute, 1u);
    const Stage* stage = table.draw_stage(handed, StageKind::compute, {});
    ASSERT_TRUE(stage);
    const Pipeline* pipeline = table.compute_pipeline(*stage);
    ASSERT_TRUE(pipeline && pipeline->handle);
    EXPECT_EQ(table.counts().compute, 1u);
    EXPECT_EQ(table.counts().stage_holds, 0u);
    EXPECT_EQ(table.counts().pipeline_holds + table.counts().waited, 0u);
    scheduler.close();
}

// Game threads handing over the same programs at once: each stage is made once, and every draw
// finds it made.
TEST_F(Workers, SeveralGameThreadsHandOverAtOnce) {
    auto stages = stage_table();
    Scheduler scheduler({.workers = 3});
    scheduler.start();
    ShaderWorkers workers(*stages, scheduler, {});
    std::vector<shader_asm::Shader> fragments;
    for (std::string_view source : fragment_sources)
        fragments.push_back(*shader_asm::assemble(source));
    constexpr std::size_t threads = 4;
    std::vector<std::vector<std::unique_ptr<nvn_program>>> programs(threads);
    for (std::size_t t = 0; t < threads; ++t)
        for (std::size_t i = 0; i < fragments.size(); ++i)
            programs[t].push_back(program(fragments[(i + t) % fragments.size()],
                                          std::uint32_t(1 + i + t * fragments.size())));
    std::latch together(threads);
    std::vector<std::thread> game;
    for (std::size_t t = 0; t < threads; ++t)
        game.emplace_back([&, t] {
            together.arrive_and_wait();
            for (auto& handed : programs[t])
                workers.program_set(*handed);
        });
    for (std::thread& thread : game)
        thread.join();
    wait_all(scheduler);
    const StageCounts counts = stages->counts();
    EXPECT_EQ(counts.translated, 1 + fragments.size());
    EXPECT_EQ(counts.made, 1 + fragments.size());
    EXPECT_EQ(counts.failed, 0u);
    EXPECT_EQ(workers.counts().programs, threads * fragments.size());

    PipelineTable table(device(), *stages, VK_NULL_HANDLE, PipelineFeatures::of(device()), {});
    for (auto& per_thread : programs)
        for (auto& handed : per_thread) {
            EXPECT_TRUE(table.draw_stage(*handed, StageKind::vertex, {}));
            EXPECT_TRUE(table.draw_stage(*handed, StageKind::fragment, {}));
        }
    EXPECT_EQ(stages->counts().translated, counts.translated);
    EXPECT_EQ(table.counts().stage_holds, 0u);
    scheduler.close();
}

// A stage that cannot be translated ends its job without ending the host; its draws are left out
// without trying again, and the program's other stage is made.
TEST_F(Workers, AProgramWhoseStageFailsEndsItsJobAndItsDrawsAreLeftOut) {
    auto stages = stage_table();
    Scheduler scheduler({.workers = 2});
    scheduler.start();
    ShaderWorkers workers(*stages, scheduler, {});
    // An instruction the translator leaves out, as its own tests show.
    const shader_asm::Shader broken =
        *shader_asm::assemble(".stage fragment; .word 0xdf48008602471a0c; EXIT");
    auto handed = program(broken, 7);
    workers.program_set(*handed);
    wait_all(scheduler);
    EXPECT_EQ(stages->counts().failed, 1u);
    EXPECT_GE(workers.counts().jobs_ended_early, 1u);

    PipelineTable table(device(), *stages, VK_NULL_HANDLE, PipelineFeatures::of(device()), {});
    const std::uint64_t translated = stages->counts().translated;
    EXPECT_TRUE(table.draw_stage(*handed, StageKind::vertex, {}));
    EXPECT_FALSE(table.draw_stage(*handed, StageKind::fragment, {}));
    EXPECT_EQ(table.why_no_stage(), NoStage::failed);  // not a stage left out for now
    EXPECT_EQ(stages->counts().translated, translated);
    scheduler.close();
}

// The game's thread is held while the workers are behind (more jobs waiting on the list than
// there are workers; a running job waits no more) and no fight is near, never longer than the
// longest hold; near a fight, or with the window closed, it goes on at once. Fragment-only
// programs go alone to the head of the list.
TEST_F(Workers, TheGameIsHeldOnlyWhileTheWorkersAreBehindAndNoFightIsNear) {
    auto stages = stage_table();
    Scheduler scheduler({.workers = 1});
    scheduler.start();
    WaitRecords waits;
    ShaderWorkers workers(*stages, scheduler, {.hold_log = true, .longest_hold = 300ms}, &waits);
    std::latch release(1);
    scheduler.push(JobList::foreground, [&] { release.wait(); });
    while (scheduler.counts()[JobList::foreground].waiting != 0)
        std::this_thread::yield();
    const shader_asm::Shader fragment = *shader_asm::assemble(fragment_sources[1]);
    auto first = program(fragment, 1);
    auto second = program(fragment, 2);

    auto start = std::chrono::steady_clock::now();
    workers.program_set(*first);  // one job waits, one runs: one worker is not behind
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_EQ(workers.counts().holds, 0u);

    workers.set_climate(Climate::near_fight);
    start = std::chrono::steady_clock::now();
    workers.program_set(*first);  // two jobs wait for one worker: behind, but a fight is near
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_EQ(workers.counts().holds, 0u);

    workers.set_climate(Climate::calm);
    std::atomic<bool> listed = false;
    std::thread watch([&] {
        while (workers.counts().holds == 0 && !listed)
            listed = !waits.list().empty();
    });
    start = std::chrono::steady_clock::now();
    workers.program_set(*second);
    const auto held = std::chrono::steady_clock::now() - start;
    watch.join();
    EXPECT_GE(held, 300ms);
    EXPECT_LT(held, 10s);
    EXPECT_EQ(workers.counts().holds, 1u);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(waits.list().empty());

    workers.stop_holding();
    start = std::chrono::steady_clock::now();
    workers.program_set(*second);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_EQ(workers.counts().holds, 1u);

    nvn_program fragment_only;
    fragment_only.stage(nvn_shader_stage::fragment).code = fragment.code;
    workers.program_set(fragment_only);
    EXPECT_EQ(workers.counts().fragment_only, 1u);
    const auto entry = workers.log().find(
        stages->stage_key(*stage_desc_fill(fragment_only, nvn_shader_stage::fragment, {})));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->source, HandoverSource::program_set);

    release.count_down();
    wait_all(scheduler);
    EXPECT_EQ(stages->counts().failed, 0u);
    scheduler.close();
}

// The renderer's own texts go the game stages' road: their SPIR-V is kept in the cache and taken
// from there next time, a damaged file is compiled again, and a text the compiler refuses is
// named with the compiler's words.
TEST_F(Workers, TheRenderersOwnTextsKeepTheirSpirvInTheShaderCache) {
    const Path cache = scratch_.path() / "own";
    ASSERT_TRUE(make_folders(cache / "spv"));
    compiler_->keep_spirv_in(cache);
    const std::string text = "#version 460\nvoid main() { gl_Position = vec4(0.0); }\n";
    const auto spirv_files = [&] {
        std::vector<Path> files;
        for (const auto& file : std::filesystem::directory_iterator(cache / "spv"))
            files.push_back(file.path());
        return files;
    };
    const DeviceCalls& vk = device().calls();
    VkShaderModule made = compiler_->module(device(), CompileStage::vertex, text, "a test text");
    ASSERT_NE(made, VK_NULL_HANDLE);
    vk.vkDestroyShaderModule(device().handle(), made, nullptr);
    const std::vector<Path> files = spirv_files();
    ASSERT_EQ(files.size(), 1u);
    const Bytes words = *read_file(files[0]);
    ASSERT_TRUE(write_file(files[0], Bytes(8, 0)));  // damaged: compiled again and written anew
    made = compiler_->module(device(), CompileStage::vertex, text, "a test text");
    ASSERT_NE(made, VK_NULL_HANDLE);
    vk.vkDestroyShaderModule(device().handle(), made, nullptr);
    EXPECT_EQ(*read_file(files[0]), words);

    testing::internal::CaptureStdout();
    EXPECT_EQ(compiler_->module(device(), CompileStage::fragment, "not a shader", "a bad text"),
              VK_NULL_HANDLE);
    core::stdout_buffer_flush();
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with(
        "nvn_vk: a bad text: glslang rejected the translated text: "));
    EXPECT_EQ(spirv_files().size(), 1u);
}

// The pipelines a first run drew are made by the workers of the next run before they take a job,
// from the stages' records (named by the list, whatever the stages' variant lists say): its first
// draw translates, compiles and makes nothing, and the report line counts them.
TEST_F(Workers, TheNextRunMakesThePipelinesOfPipesBinAhead) {
    const Path pipes = scratch_.path() / "vk" / "pipes.bin";
    const shader_asm::Shader fragment = *shader_asm::assemble(fragment_sources[2]);
    const PipelineFeatures features = PipelineFeatures::of(device());
    const LayoutKnown no_layouts = [](std::uint32_t layout) { return layout == 0; };
    const auto draw = [&](PipelineTable& table, nvn_program& handed) {
        const Stage* vertex = table.draw_stage(handed, StageKind::vertex, {});
        const Stage* fragment_stage = table.draw_stage(handed, StageKind::fragment, {});
        EXPECT_TRUE(vertex && fragment_stage);
        if (!vertex || !fragment_stage)
            return;
        const Pipeline* pipeline =
            table.pipeline(draw_key(table, *vertex, fragment_stage), vertex, fragment_stage);
        EXPECT_TRUE(pipeline && pipeline->handle);
    };
    ASSERT_TRUE(features.dynamic_vertex_input);  // pipes.bin keeps no vertex layout then
    {
        auto stages = stage_table();
        PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {.pipes_file = pipes});
        auto handed = program(fragment, 1);
        draw(table, *handed);
    }
    std::vector<PipeRecord> listed = read_pipes(pipes, no_layouts);
    ASSERT_EQ(listed.size(), 1u);
    // An entry whose stage files are gone is counted, not made.
    listed.push_back(graphics_pipe_record(listed[0].key, 0x1234, 0x5678));
    // The variant lists are not needed to find a stage by its variant.
    for (const auto& file : std::filesystem::recursive_directory_iterator(scratch_.path() / "vk"))
        if (file.path().extension() == ".var")
            std::filesystem::remove(file.path());

    auto stages = stage_table();
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {.pipes_file = pipes});
    Scheduler scheduler({.workers = 2});
    PipelinesAhead ahead(*stages, table, std::move(listed), scheduler.workers());
    scheduler.start([&] { ahead.work(); });
    const std::optional<std::string> line = ahead.report_once();
    ASSERT_TRUE(line);
    EXPECT_TRUE(
        line->starts_with("nvn_vk: pipelines made ahead: 1 of 2 listed (2 stages from "
                          "their records, 1 entries without their stage files) in "))
        << *line;
    EXPECT_TRUE(line->contains(" ms on 2 threads; the first batch waited ")) << *line;
    EXPECT_FALSE(ahead.report_once());
    EXPECT_EQ(table.counts().made + table.counts().linked, 1u);

    auto handed = program(fragment, 1);
    draw(table, *handed);
    EXPECT_EQ(stages->counts().translated, 0u);
    EXPECT_EQ(stages->counts().compiled, 0u);
    EXPECT_EQ(table.counts().made + table.counts().linked, 1u);
    EXPECT_EQ(table.counts().stage_holds + table.counts().pipeline_holds, 0u);
    EXPECT_EQ(read_pipes(pipes, no_layouts).size(), 1u);  // not listed again
    scheduler.close();
}

}  // namespace
}  // namespace ks::gfx::vk

namespace ks::gfx::vk {
namespace {

TEST(WorkersStartLine, SaysWhatIsListedHowManyWorkAndHowKeysArePredicted) {
    const struct {
        std::size_t listed;
        unsigned workers;
        bool handover;
        KeyPrediction prediction;
        const char* line;
    } rows[] = {
        {0, 1, true, KeyPrediction::look_ahead,
         "nvn_vk: 0 pipelines listed in ../cache/vk/pipes.bin; 1 worker threads; programs are "
         "handed to them when the game sets their shaders: yes; key prediction: look-ahead of "
         "every batch\n"},
        {12, 16, false, KeyPrediction::blind,
         "nvn_vk: 12 pipelines listed in ../cache/vk/pipes.bin; 16 worker threads; programs are "
         "handed to them when the game sets their shaders: no (KS_VK_HANDOVER=0); key "
         "prediction: blind (KS_VK_PREDICT=1)\n"},
        {3, 6, true, KeyPrediction::off,
         "nvn_vk: 3 pipelines listed in ../cache/vk/pipes.bin; 6 worker threads; programs are "
         "handed to them when the game sets their shaders: yes; key prediction: none "
         "(KS_VK_LOOKAHEAD=0)\n"},
        {3, 6, true, KeyPrediction::blend_in_key,
         "nvn_vk: 3 pipelines listed in ../cache/vk/pipes.bin; 6 worker threads; programs are "
         "handed to them when the game sets their shaders: yes; key prediction: none (blend "
         "state is part of the key on this GPU)\n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(workers_start_line(row.listed, row.workers, row.handover, row.prediction),
                  row.line);
}

}  // namespace
}  // namespace ks::gfx::vk
