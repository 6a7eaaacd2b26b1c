#include "gfx/vulkan/prepare/mode/prepare_shaders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "gfx/vulkan/stages/stage_table.h"
#include "sample/shader_container/container_writer.h"
#include "tests/support/places.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using shader_asm::Sections;
using shader_container::Variation;

Sections sections(std::string_view source) { return shader_asm::assemble_sections(source).value(); }

// A vertex stage that writes one output of the two its fragment stage reads: the vertex variant
// that writes the other is prepared too.
constexpr std::string_view vertex_source =
    ".stage vertex\n.output 0 rgba\nALD.128 R0, attr0\nAST.128 position, R0\nAST.128 attr0, R0\n"
    "EXIT\n";
constexpr std::string_view fragment_source =
    ".stage fragment\nIPA R0, attr0.x\nIPA R1, attr1.y\nMOV R2, R0\nMOV R3, R1\nEXIT\n";
const Sections vertex = sections(vertex_source);
const Sections fragment = sections(fragment_source);
const Sections other_fragment = sections(
    ".stage fragment\n.const 0.5\nMOV R0, c[1][0]\nMOV R1, R0\nMOV R2, R0\nMOV R3, R0\n"
    "EXIT\n");
const Sections compute = sections(".stage compute\n.group 8 1 1\nEXIT\n");

class PrepareShaders : public ::testing::Test {
protected:
    PrepareShadersSettings settings() const {
        return {.store = store_,
                .cache = scratch_.path() / "cache/vk",
                .compiler = ks::test::build_folder() / "bin/libks_glslang.so",
                .workers = 3};
    }

    void write(const char* name, const Bytes& bytes) const {
        ASSERT_TRUE(write_file(store_ / name, bytes));
    }

    void fill_store() const {
        write("programs.bnsh", shader_container::write_bnsh(
                                   "programs", {Variation{{{{vertex, fragment}, {}, {}}}},
                                                Variation{{{{vertex, other_fragment}, {}, {}}}},
                                                Variation{{{{compute}, {}, {}}}}}));
        // The running game's preparation reads DAT files; this mode passes them over.
        write("stages.dat", shader_container::write_dat({other_fragment, compute, vertex}));
    }

    ks::test::Scratch scratch_;
    const Path store_ = [this] {
        const Path folder = scratch_.path() / "store";
        EXPECT_TRUE(make_folders(folder));
        return folder;
    }();
};

TEST_F(PrepareShaders, EveryStageOfTheStoreIsMadeOnceAndASecondRunCompilesNothing) {
    fill_store();
    const PreparedShaders first = prepare_shaders(settings());
    EXPECT_EQ(first.exit_code, prepared_all);
    EXPECT_EQ(first.containers, 1u);
    EXPECT_EQ(first.variations, 3u);
    EXPECT_EQ(first.not_made, 0u);
    // The vertex stage, its variant for the first fragment stage, two fragment stages, compute:
    // each counted once, though two variations ask for the vertex stage.
    EXPECT_EQ(first.stages, 5u);
    EXPECT_EQ(first.translated, 5u);
    EXPECT_EQ(first.compiled, 5u);
    std::size_t records = 0, spirv = 0;
    for (const Path& file : *list_files(scratch_.path() / "cache/vk")) {
        records += file.extension() == ".st";
        spirv += file.extension() == ".spv";
    }
    EXPECT_EQ(records, 5u);
    EXPECT_EQ(spirv, 5u);

    const PreparedShaders second = prepare_shaders(settings());
    EXPECT_EQ(second.exit_code, prepared_all);
    EXPECT_EQ(second.stages, first.stages);
    EXPECT_EQ(second.translated, 0u);
    EXPECT_EQ(second.compiled, 0u);
}

// A stage prepared again, however many programs share it, answers as its first preparation did:
// the vertex variant a fragment stage forces is worked out from the vertex stage's outputs. Each
// is made once.
TEST_F(PrepareShaders, AStagePreparedAgainAnswersAsItsFirstPreparation) {
    const auto compiler = ShaderCompiler::load(*settings().compiler);
    ASSERT_TRUE(compiler);
    StageTable stages(**compiler, StageKeySettings{.subgroup_stages = ~0u},
                      StageTableSettings::from_environment(settings().cache, true));
    for (const std::string_view source : {vertex_source, fragment_source}) {
        SCOPED_TRACE(source);
        const shader_asm::Shader shader = shader_asm::assemble(source).value();
        const StageDesc desc = describe_stage(shader.stage, shader.code, shader.constants, {});
        const PreparedStage first = stages.prepare(desc, {});
        const PreparedStage again = stages.prepare(desc, {});
        EXPECT_TRUE(first.made);
        EXPECT_NE(first.inputs | first.outputs, 0u);
        EXPECT_EQ(again.made, first.made);
        EXPECT_EQ(again.inputs, first.inputs);
        EXPECT_EQ(again.outputs, first.outputs);
        EXPECT_EQ(again.mask_a, first.mask_a);
    }
    EXPECT_EQ(stages.counts().translated, 2u);
    EXPECT_EQ(stages.counts().prepared, 2u);
}

// A sampler the renderer lacks is reported when the cache is filled ahead as at a draw: the host
// stops with the feature named.
TEST_F(PrepareShaders, ASamplerTheRendererLacksIsReportedAsAtADraw) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads KS_VK_MISSING
    EXPECT_EXIT(
        {
            unsetenv("KS_VK_MISSING");
            dup2(STDERR_FILENO, STDOUT_FILENO);
            const auto compiler = ShaderCompiler::load(*settings().compiler);
            StageTable stages(**compiler, StageKeySettings{.subgroup_stages = ~0u},
                              StageTableSettings::from_environment(settings().cache, true));
            const shader_asm::Shader shader =
                shader_asm::assemble(".stage fragment; TLD.2D.MS R0, R4, R6, t0; EXIT").value();
            (void)stages.prepare(describe_stage(shader.stage, shader.code, shader.constants, {}),
                                 {});
        },
        ::testing::ExitedWithCode(7),
        "NOT IMPLEMENTED in the Vulkan back end: a shader sampler of type sampler2DMS");
}

// A vertex stage met first beside a fragment stage and then alone is prepared again for its
// library drawn without a fragment stage; met alone again, it answers from the first.
TEST_F(PrepareShaders, AVertexStageMetAloneLaterStillGetsItsSecondLibrary) {
    const auto compiler = ShaderCompiler::load(*settings().compiler);
    ASSERT_TRUE(compiler);
    StageTable stages(**compiler, StageKeySettings{.subgroup_stages = ~0u},
                      StageTableSettings::from_environment(settings().cache, true));
    std::vector<bool> libraries_asked;
    stages.on_prepared([&](const Stage&, bool second_library) {
        libraries_asked.push_back(second_library);
        return second_library ? 2u : 1u;
    });
    const shader_asm::Shader shader = shader_asm::assemble(vertex_source).value();
    const StageDesc desc = describe_stage(shader.stage, shader.code, shader.constants, {});
    EXPECT_TRUE(stages.prepare(desc, {}, false).made);
    EXPECT_TRUE(stages.prepare(desc, {}, true).made);
    EXPECT_TRUE(stages.prepare(desc, {}, true).made);
    EXPECT_TRUE(stages.prepare(desc, {}, false).made);
    EXPECT_EQ(libraries_asked, (std::vector<bool>{false, true}));
    EXPECT_EQ(stages.counts().translated, 1u);  // the second time from its record
    EXPECT_EQ(stages.counts().prepared_met_again, 2u);
}

// Past the bound of the stages remembered, threads that prepare one stage at the same moment still
// make it once: the others find its record, and its variant list holds one entry.
TEST_F(PrepareShaders, PastTheBoundAStageIsStillMadeOnce) {
    const auto compiler = ShaderCompiler::load(*settings().compiler);
    ASSERT_TRUE(compiler);
    StageTableSettings table = StageTableSettings::from_environment(settings().cache, true);
    table.most_prepared = 0;
    StageTable stages(**compiler, StageKeySettings{.subgroup_stages = ~0u}, table);
    const shader_asm::Shader shader = shader_asm::assemble(vertex_source).value();
    const StageDesc desc = describe_stage(shader.stage, shader.code, shader.constants, {});
    constexpr int threads = 8;
    test::StartLine start(threads);
    std::vector<std::jthread> preparers;
    for (int i = 0; i < threads; ++i)
        preparers.emplace_back([&] {
            start.arrive_and_wait();
            EXPECT_TRUE(stages.prepare(desc, {}).made);
        });
    preparers.clear();
    EXPECT_EQ(stages.counts().translated, 1u);
    EXPECT_EQ(stages.counts().prepared, static_cast<std::uint64_t>(threads));
    EXPECT_EQ(
        read_variant_list(variant_list_path(settings().cache, 0, stages.stage_key(desc))).size(),
        1u);
}

// 2 without the compiler library (before the store is looked at) or without a BNSH file; 1 when a
// container is not understood; files that are no container or cannot be read are passed over.
TEST_F(PrepareShaders, ExitCodesTellWhatWasLeftUndone) {
    PrepareShadersSettings no_compiler = settings();
    no_compiler.compiler = scratch_.path() / "libks_glslang.so";
    fill_store();
    EXPECT_EQ(prepare_shaders(no_compiler).exit_code, prepared_nothing);

    PrepareShadersSettings empty = settings();
    empty.store = scratch_.path() / "empty";
    ASSERT_TRUE(make_folders(empty.store));
    ASSERT_TRUE(write_file(empty.store / "notes.txt", bytes_of(std::string("BNSH"))));
    ASSERT_TRUE(write_file(empty.store / "stages.dat", shader_container::write_dat({compute})));
    EXPECT_EQ(prepare_shaders(empty).exit_code, prepared_nothing);
    empty.store = scratch_.path() / "missing";
    EXPECT_EQ(prepare_shaders(empty).exit_code, prepared_nothing);

    // Not a container: read and passed over.
    write("padding.bnsh", Bytes(200, 0x11));
    const PreparedShaders passed_over = prepare_shaders(settings());
    EXPECT_EQ(passed_over.exit_code, prepared_all);
    EXPECT_EQ(passed_over.containers, 1u);

    PrepareShadersSettings unreadable = settings();
    unreadable.read = [](const Path& path) -> Result<Bytes> {
        if (path.filename() == "programs.bnsh")
            return Failure("Input/output error");
        return read_file(path);
    };
    const PreparedShaders failed_read = prepare_shaders(unreadable);
    EXPECT_EQ(failed_read.exit_code, prepared_all);
    EXPECT_EQ(failed_read.containers, 0u);

    Bytes cut = shader_container::write_bnsh("cut", {Variation{{{{vertex}, {}, {}}}}});
    cut[96 + 28] = 0;  // no variations
    cut[96 + 29] = 0;
    write("cut.bnsh", cut);
    const PreparedShaders not_understood = prepare_shaders(settings());
    EXPECT_EQ(not_understood.exit_code, prepared_with_failures);
    EXPECT_EQ(not_understood.not_understood, 1u);
}

// The store is found as the store's own rule says: the folder given, else KS_VK_CONTAINERS, else
// the second store beside the shader cache.
TEST(PrepareShadersSettings, TheStoreIsFoundAsTheStoresOwnRuleSays) {
    ::unsetenv("KS_VK_CONTAINERS");
    ::unsetenv("KS_VK_CACHE");
    EXPECT_EQ(PrepareShadersSettings::from_environment(std::nullopt).store,
              Path("../cache/vk_containers2"));
    EXPECT_EQ(PrepareShadersSettings::from_environment(std::nullopt).cache, Path("../cache/vk"));
    ::setenv("KS_VK_CONTAINERS", "", 1);
    EXPECT_EQ(PrepareShadersSettings::from_environment(std::nullopt).store,
              Path("../cache/vk_containers2"));
    ::setenv("KS_VK_CONTAINERS", "/data/store", 1);
    ::setenv("KS_VK_CACHE", "/data/cache", 1);
    EXPECT_EQ(PrepareShadersSettings::from_environment(std::nullopt).store, Path("/data/store"));
    EXPECT_EQ(PrepareShadersSettings::from_environment(std::nullopt).cache, Path("/data/cache"));
    EXPECT_EQ(PrepareShadersSettings::from_environment("given").store, Path("given"));
    ::unsetenv("KS_VK_CONTAINERS");
    ::unsetenv("KS_VK_CACHE");
}

}  // namespace
}  // namespace ks::gfx::vk
