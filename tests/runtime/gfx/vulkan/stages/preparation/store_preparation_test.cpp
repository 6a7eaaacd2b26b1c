#include "gfx/vulkan/stages/store_preparation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "core/trace.h"
#include "gfx/vulkan/prepare/container.h"
#include "gfx/vulkan/prepare/container_index.h"

#include "sample/shader_container/container_writer.h"
#include "tests/support/places.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using shader_asm::Sections;
using shader_container::Variation;

Sections sections(std::string_view source) { return shader_asm::assemble_sections(source).value(); }

const Sections vertex = sections(
    ".stage vertex\n.output 0 rgba\nALD.128 R0, attr0\nAST.128 position, R0\nAST.128 attr0, R0\n"
    "EXIT\n");
const Sections fragment =
    sections(".stage fragment\nIPA R0, attr0.x\nIPA R1, attr1.y\nMOV R2, R0\nMOV R3, R1\nEXIT\n");
const Sections compute = sections(".stage compute\n.group 8 1 1\nEXIT\n");

class StorePreparationTest : public ::testing::Test {
protected:
    void SetUp() override {
        compiler_ = *ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
        ASSERT_TRUE(make_folders(store_));
        ASSERT_TRUE(make_folders(cache_));
    }

    void fill_store() const {
        ASSERT_TRUE(write_file(
            store_ / "programs.bnsh",
            shader_container::write_bnsh("programs", {Variation{{{{vertex, fragment}, {}, {}}}},
                                                      Variation{{{{compute}, {}, {}}}}})));
        ASSERT_TRUE(write_file(store_ / "stages.dat", shader_container::write_dat({compute})));
        ASSERT_TRUE(write_file(store_ / "broken.bnsh", bytes_of(std::string(200, 'x'))));
    }

    struct Outcome {
        PreparationState state;
        std::uint64_t jobs = 0, scanned = 0, not_understood = 0;
        bool marker_found = false, marked = false;
        StageCounts stages;
        std::string printed;
    };

    // One start: a stage table over the cache, the workers and the store thread's work.
    Outcome start(
        StorePreparationSettings settings,
        const std::function<bool()>& closing = [] { return false; }, PreparationHooks hooks = {},
        const ContainerIndex* index = nullptr) {
        StageTable stages(*compiler_, StageKeySettings{.subgroup_stages = ~0u},
                          StageTableSettings::from_environment(cache_, true));
        Scheduler scheduler(SchedulerSettings{.workers = 2, .preparation_workers = 2});
        scheduler.start();
        StorePreparation preparation(stages, scheduler, std::move(settings), std::move(hooks));
        testing::internal::CaptureStdout();
        preparation.run(closing, index);
        core::stdout_buffer_flush();
        const std::string printed = testing::internal::GetCapturedStdout();
        const PreparationCounters& c = preparation.counters();
        Outcome outcome{.state = c.current(),
                        .jobs = c.jobs_done,
                        .scanned = c.containers_scanned,
                        .not_understood = c.not_understood,
                        .marker_found = preparation.marker_found(),
                        .marked = preparation.marker_due(),
                        .printed = printed};
        scheduler.close();
        // As the pipeline cache's save writes it.
        if (outcome.marked)
            EXPECT_TRUE(write_text(preparation.settings().marker, "written\n"));
        outcome.stages = stages.counts();
        return outcome;
    }

    StorePreparationSettings settings() const {
        return {.store = store_, .marker = cache_ / "prepared.txt", .late_list = {}};
    }

    std::unique_ptr<ShaderCompiler> compiler_;
    ks::test::Scratch scratch_;
    const Path store_ = scratch_.path() / "store";
    const Path cache_ = scratch_.path() / "cache/vk";
};

TEST_F(StorePreparationTest, EveryContainerIsPreparedOnceAndTheMarkerSendsTheNextStartOn) {
    fill_store();
    const Outcome first = start(settings());
    EXPECT_EQ(first.state, PreparationState::finished);
    EXPECT_EQ(first.scanned, 3u);
    EXPECT_EQ(first.not_understood, 1u);
    EXPECT_EQ(first.jobs, 3u);  // two variations and one DAT entry
    EXPECT_FALSE(first.marker_found);
    EXPECT_TRUE(first.marked);
    // The vertex stage, its variant for the fragment stage, the fragment stage and the compute
    // stage, whose DAT copy is the same stage.
    EXPECT_EQ(first.stages.translated, 4u);

    const Outcome second = start(settings());
    EXPECT_TRUE(second.marker_found);
    EXPECT_EQ(second.state, PreparationState::finished);
    EXPECT_EQ(second.jobs, 0u);
    EXPECT_TRUE(
        second.printed.contains("nvn_vk_prep: order: 0 file(s) whose pool an earlier run "
                                "saw laid inside a fight, then 0 layout-archive "
                                "containers (smallest first), then 3 others"))
        << second.printed;
    EXPECT_EQ(second.stages.translated, 0u);
    EXPECT_EQ(second.stages.compiled, 0u);

    // Asked to do everything again, the start finds the stages in the cache.
    StorePreparationSettings again = settings();
    again.ignore_marker = true;
    const Outcome third = start(again);
    EXPECT_FALSE(third.marker_found);
    EXPECT_EQ(third.jobs, 3u);
    EXPECT_EQ(third.stages.translated, 0u);
    EXPECT_EQ(third.stages.compiled, 0u);
}

// The index reads each container's name: one with the game's layout-archive word goes after the
// late ones, in an order of its own. A name is read only when 40 bytes from its start lie inside
// the file. The kept containers are announced from the outset.
TEST_F(StorePreparationTest, TheIndexFlagsLayoutArchivesForTheOrderAndAnnouncesTheKeptOnes) {
    const Variation program{{{{vertex, fragment}, {}, {}}}};
    const Variation other{{{{compute}, {}, {}}}};
    ASSERT_TRUE(write_file(store_ / "a.bnsh",
                           shader_container::write_bnsh("scene_shaders", {program, other})));
    // Its name lies before its code; the other's ends the file.
    ASSERT_TRUE(write_file(store_ / "b.bnsh",
                           shader_container::write_bnsh("ui_layout", {other},
                                                        shader_container::CodeLayout::code_block)));
    ASSERT_TRUE(
        write_file(store_ / "c.bnsh", shader_container::write_bnsh("ui_layout_tail", {other})));
    StageTable keys(*compiler_, StageKeySettings{.subgroup_stages = ~0u}, {});
    const auto key_of = [&](const StageDesc& desc) { return keys.stage_key(desc); };
    const std::unique_ptr<ContainerIndex> index =
        ContainerIndex::build(store_, key_of, {.layout_marker = "layout", .kept = 1});
    ASSERT_TRUE(index);
    const std::vector<StoreFile>& files = index->files();
    ASSERT_EQ(files.size(), 3u);
    std::map<std::string, bool> flagged;
    for (const StoreFile& file : files)
        flagged[file.name] = file.layout_archive;
    EXPECT_EQ(flagged, (std::map<std::string, bool>{
                           {"a.bnsh", false}, {"b.bnsh", true}, {"c.bnsh", false}}));
    EXPECT_FALSE(index->announce(0));  // kept: announced already
    EXPECT_TRUE(index->announce(1));

    const Outcome outcome = start(settings(), [] { return false; }, {}, index.get());
    EXPECT_TRUE(outcome.printed.contains(
        "nvn_vk_prep: order: 0 file(s) whose pool an earlier run saw laid inside a fight, then 1 "
        "layout-archive containers (smallest first), then 2 others (largest first)\n"))
        << outcome.printed;
}

// A DAT file among the largest keeps its place in the index's list, as in the preparation's: the
// first kept containers are the same files for both, and a program is traced to its file's place.
TEST_F(StorePreparationTest, TheIndexCountsTheKeptContainersOverTheWholeStore) {
    ASSERT_TRUE(write_file(store_ / "a.bnsh", shader_container::write_bnsh(
                                                  "scene", {{{{{vertex, fragment}, {}, {}}}}})));
    ASSERT_TRUE(write_file(store_ / "big.dat",
                           shader_container::write_dat({compute, compute, compute, compute})));
    ASSERT_GT(std::filesystem::file_size(store_ / "big.dat"),
              std::filesystem::file_size(store_ / "a.bnsh"));
    StageTable keys(*compiler_, StageKeySettings{.subgroup_stages = ~0u}, {});
    const auto key_of = [&](const StageDesc& desc) { return keys.stage_key(desc); };
    const std::unique_ptr<ContainerIndex> index =
        ContainerIndex::build(store_, key_of, {.kept = 1});
    ASSERT_TRUE(index);
    ASSERT_EQ(index->files().size(), 2u);
    EXPECT_EQ(index->files()[0].name, "big.dat");
    EXPECT_EQ(index->counts().files, 1u);  // only BNSH files hold programs to trace
    const Bytes container = *read_file(store_ / "a.bnsh");
    std::uint64_t program = 0;
    (void)scan_container(container, 0, false, [&](const ScannedProgram& scanned) {
        program = program_key(key_of, scanned.vertex, scanned.fragment, scanned.compute);
    });
    const ContainerIndex::Found found = index->find(program);
    EXPECT_EQ(found.held, ContainerIndex::Held::one);
    EXPECT_EQ(found.container, 1u);
    EXPECT_TRUE(index->announce(1));   // the BNSH file is not among the kept
    EXPECT_FALSE(index->announce(0));  // the DAT file is

    // A host that closes meanwhile ends the pass: the files not read hold no programs.
    const std::unique_ptr<ContainerIndex> stopped =
        ContainerIndex::build(store_, key_of, {.closing = [] { return true; }});
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->counts().files, 0u);
    EXPECT_EQ(stopped->find(program).held, ContainerIndex::Held::nowhere);
}

// A compute stage goes into the stage table, and its pipeline is made ahead, whether its container
// is kept in memory or prepared into the cache only.
TEST_F(StorePreparationTest, ComputeStagesHaveTheirPipelinesMadeAhead) {
    fill_store();
    for (const std::size_t keep : {0u, 1u}) {
        std::filesystem::remove_all(cache_);
        ASSERT_TRUE(make_folders(cache_));
        std::vector<std::uint32_t> computes;
        StorePreparationSettings kept = settings();
        kept.keep = keep;
        const Outcome outcome =
            start(kept, [] { return false; },
                  {.compute_made = [&](const Stage& stage) { computes.push_back(stage.serial); }});
        EXPECT_EQ(outcome.state, PreparationState::finished) << keep;
        // The container's compute stage and the DAT file's copy of it: one stage.
        ASSERT_EQ(computes.size(), 2u) << keep;
        EXPECT_EQ(computes[0], computes[1]) << keep;
    }
}

TEST_F(StorePreparationTest, ATestLimitOrAClosingHostWritesNoMarker) {
    fill_store();
    // A limit of the whole count is a limit too.
    for (const std::size_t limit : {1u, 3u}) {
        StorePreparationSettings limited = settings();
        limited.limit = limit;
        const Outcome outcome = start(limited);
        EXPECT_EQ(outcome.state, PreparationState::finished) << limit;
        EXPECT_EQ(outcome.scanned, limit);
        EXPECT_FALSE(outcome.marked) << limit;
        EXPECT_TRUE(outcome.printed.contains(
            fmt::format("nvn_vk_prep: TEST: only the first {} containers are prepared", limit)))
            << outcome.printed;
        EXPECT_FALSE(std::filesystem::exists(cache_ / "prepared.txt")) << limit;
    }

    const Outcome closed = start(settings(), [] { return true; });
    EXPECT_EQ(closed.state, PreparationState::preparing);
    EXPECT_EQ(closed.scanned, 0u);
    EXPECT_FALSE(closed.marked);
    EXPECT_FALSE(std::filesystem::exists(cache_ / "prepared.txt"));
}

// The preparation's lines: its start, the "into the cache only" line with what prepare made, and
// its outcome; with KS_VK_PCSAVE=prep the store thread saves the pipeline cache itself. A test
// hold keeps the end until a frame; a host that closes during it stops the preparation.
TEST_F(StorePreparationTest, ItsLinesTellHowFarItGotAndATestHoldKeepsItsEnd) {
    fill_store();
    std::atomic<std::int64_t> frame = 0;
    int saves = 0;
    PreparationHooks hooks{
        .moment = [&] { return PreparationMoment{.frame = frame++, .fight_frames = 2}; },
        .save = [&] { ++saves; }};
    StorePreparationSettings held = settings();
    held.end_at = 40;
    held.save_at_once = true;
    const Outcome finished = start(held, [] { return false; }, hooks);
    EXPECT_EQ(finished.state, PreparationState::finished);
    EXPECT_GE(frame.load(), 40);
    EXPECT_EQ(saves, 1);
    const auto has = [](const Outcome& outcome, std::string_view text) {
        return outcome.printed.contains(text);
    };
    EXPECT_TRUE(has(finished, "nvn_vk_prep: start: 0 of 3 containers read, 0 variations"))
        << finished.printed;
    EXPECT_TRUE(has(finished,
                    "nvn_vk_prep: into the cache only: 3 stage variants (0 read from a record of "
                    "an earlier run, the others translated now), 0 stage libraries compiled and "
                    "released, 0 met again in a later variation, 0 left to the game's own path"))
        << finished.printed;
    EXPECT_TRUE(has(finished,
                    "nvn_vk_prep: FINISHED: every stage of every container of the "
                    "game's data is made: 3 of 3 containers read, 3 variations"))
        << finished.printed;
    EXPECT_TRUE(has(finished,
                    "nvn_vk_prep: 1 containers not understood; frames of a fight that passed while "
                    "the preparation ran: 0; pipeline cache written by this thread at once "
                    "(KS_VK_PCSAVE=prep)\n"))
        << finished.printed;

    // Closed while held: stopped, not finished, nothing saved and no marker.
    std::filesystem::remove_all(cache_);
    ASSERT_TRUE(make_folders(cache_));
    frame = 0;
    held.end_at = 1'000'000;
    const Outcome stopped = start(held, [&] { return frame.load() > 50; }, hooks);
    EXPECT_EQ(stopped.state, PreparationState::preparing);
    EXPECT_FALSE(stopped.marked);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(has(stopped, "nvn_vk_prep: STOPPED before its end (the game is closing): 3 of 3"))
        << stopped.printed;
    EXPECT_FALSE(has(stopped, "FINISHED")) << stopped.printed;
}

// A vertex stage that reads attribute 2 is also prepared as the game draws it with that attribute
// as integers, and so is its variant for the fragment stage.
TEST_F(StorePreparationTest, AVertexStageReadingAttributeTwoIsPreparedForIntegersToo) {
    const Sections reads_two = sections(
        ".stage vertex\n.output 0 rgba\nALD.128 R0, attr0\nALD.128 R4, attr2\n"
        "AST.128 position, R0\nAST.128 attr0, R4\nEXIT\n");
    ASSERT_TRUE(write_file(
        store_ / "two.bnsh",
        shader_container::write_bnsh("two", {Variation{{{{reads_two, fragment}, {}, {}}}}})));
    const Outcome prepared = start(settings());
    EXPECT_EQ(prepared.state, PreparationState::finished);
    // The vertex stage, its forced-output variant, the same two for integers, the fragment stage.
    EXPECT_EQ(prepared.stages.translated, 5u);
    EXPECT_EQ(prepared.stages.prepared, 5u);
}

// A kept container is made into the stage table, its pair told for its libraries, and made again
// at a start that has the marker; the others go into the cache only.
TEST_F(StorePreparationTest, AKeptContainerIsMadeIntoTheTableAtEveryStart) {
    fill_store();
    int pairs = 0;
    const PreparationHooks hooks{.kept_made = [&](const Stage& vertex, const Stage* fragment) {
        EXPECT_EQ(vertex.kind, StageKind::vertex);
        EXPECT_TRUE(fragment && fragment->made());
        EXPECT_EQ(vertex.key.key_word, fragment->inputs & ~0b1u);  // writes what it reads
        ++pairs;
    }};
    StorePreparationSettings kept = settings();
    kept.keep = 1;  // the largest: programs.bnsh
    const Outcome first = start(kept, [] { return false; }, hooks);
    EXPECT_EQ(first.state, PreparationState::finished);
    EXPECT_EQ(pairs, 1);
    EXPECT_EQ(first.stages.made, 4u);  // vertex, its variant, fragment, compute
    // Compute stages go into the table: the DAT file's copy finds the kept one's there.
    EXPECT_EQ(first.stages.prepared_left_to_game, 0u);
    const Outcome second = start(kept, [] { return false; }, hooks);
    EXPECT_TRUE(second.marker_found);
    EXPECT_EQ(pairs, 2);
    EXPECT_EQ(second.stages.made, 4u);
    EXPECT_EQ(second.stages.translated, 0u);

    // The game drew the vertex stage with its attribute as integers: a variant of its own, which
    // the next start makes into the table from its record with the others.
    {
        StageTable game(*compiler_, StageKeySettings{.subgroup_stages = ~0u},
                        StageTableSettings::from_environment(cache_, true));
        const Bytes container = *read_file(store_ / "programs.bnsh");
        (void)scan_container(container, 0, false, [&](const ScannedProgram& scanned) {
            if (scanned.vertex)
                EXPECT_TRUE(game.ensure(*scanned.vertex, game.stage_key(*scanned.vertex),
                                        {.words = {1, 0, 0, 0}})
                                .made());
        });
        ASSERT_EQ(game.counts().translated, 1u);
    }
    const Outcome third = start(kept, [] { return false; }, hooks);
    EXPECT_EQ(third.stages.made, 5u);
    EXPECT_EQ(third.stages.from_records, 5u);
    EXPECT_EQ(third.stages.translated, 0u);
}

// A DAT file's tessellation and geometry entries are prepared under their own stage numbers, never
// as a vertex stage: kept, they are made into the table without a pair for the draws' libraries.
TEST_F(StorePreparationTest, ADatFilesOtherGraphicsStagesAreNoVertexStages) {
    const Sections evaluation = sections(
        ".stage evaluation\n.tessellation quads\nALD.64 R4, tess_coord\nALD.128 R0, position, "
        "RZ\nAST.128 position, R0\nEXIT\n");
    ASSERT_TRUE(write_file(store_ / "stages.dat", shader_container::write_dat({evaluation})));
    int pairs = 0;
    StorePreparationSettings kept = settings();
    kept.keep = 1;
    const Outcome outcome = start(kept, [] { return false; },
                                  {.kept_made = [&](const Stage&, const Stage*) { ++pairs; }});
    EXPECT_EQ(outcome.state, PreparationState::finished);
    EXPECT_EQ(outcome.jobs, 1u);
    EXPECT_EQ(outcome.stages.made, 1u);
    EXPECT_EQ(pairs, 0);
    std::size_t records = 0;
    for (const auto& file : std::filesystem::directory_iterator(cache_ / "stage")) {
        EXPECT_TRUE(file.path().filename().string().starts_with("4_")) << file.path();
        ++records;
    }
    EXPECT_EQ(records, 2u);  // its variant list and its stage record
}

// A container's programs go by their variations in what names them, -1 for the first: here the
// translated texts of a GLSL dump.
TEST_F(StorePreparationTest, AContainersProgramIsNamedByItsVariation) {
    const Path dump = scratch_.path() / "glsl";
    StageTableSettings dumped = StageTableSettings::from_environment(cache_, true);
    dumped.glsl_dump = dump;
    StageTable stages(*compiler_, StageKeySettings{.subgroup_stages = ~0u}, dumped);
    const Bytes container = shader_container::write_bnsh(
        "programs", {Variation{{{{compute}, {}, {}}}}, Variation{{{{vertex, fragment}, {}, {}}}}});
    (void)scan_container(container, 0, false, [&](const ScannedProgram& scanned) {
        for (const auto* desc : {&scanned.vertex, &scanned.compute})
            if (*desc)
                EXPECT_TRUE(stages.ensure(**desc, stages.stage_key(**desc), {}).made());
    });
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(dump))
        names.push_back(file.path().filename().string().substr(0, 9));
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"p-0001_cs", "p-0002_vs"}));
}

TEST_F(StorePreparationTest, AnEmptyStoreHasNoPreparation) {
    const Outcome empty = start(settings());
    EXPECT_EQ(empty.state, PreparationState::none);
    EXPECT_FALSE(empty.marked);
}

TEST(PreparationMarker, ItsNameCarriesTheGpuTheDriverAndWhatChangesTheStages) {
    EXPECT_EQ(preparation_marker_name(false, true, 0x10005, 0, 1),
              "prepared_v24_int2_s0_lib_10005_0000_00000001.txt");
    EXPECT_EQ(preparation_marker_name(true, false, 0x8086, 0x46a6, 0x12345678),
              "prepared_v24_int2_s4_nolib_8086_46a6_12345678.txt");
}

}  // namespace
}  // namespace ks::gfx::vk
