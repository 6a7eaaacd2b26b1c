/*
 * Fills a shader cache from a store of one container, then asks a new StageTable on the real
 * device for the same stages and expects them all from the cache. The probe comes first because
 * its subgroup mask goes into the preparation's settings, while the table takes its mask from the
 * device. The two halves share only the cache folder and the container's bytes, so the stages are
 * found only if both sides work out the same keys.
 */
#include <gtest/gtest.h>

#include "gfx/vulkan/device/gpu_probe.h"
#include "gfx/vulkan/prepare/container.h"
#include "gfx/vulkan/prepare/mode/prepare_shaders.h"
#include "gfx/vulkan/stages/stage_table.h"
#include "sample/shader_container/container_writer.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"
#include "tests/support/places.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using shader_container::Variation;

class PrepareThenStart : public test::VulkanTest {};

// The preparation keys the stages for the GPU the game will take, so that the game's start finds
// every stage prepared, the vertex stages too where the device has no subgroup operations in them,
// and translates nothing.
TEST_F(PrepareThenStart, TheGameFindsEveryStagePreparedAndTranslatesNothing) {
    const std::optional<GpuProbe> gpu = probe_gpu(device_settings());
    ASSERT_TRUE(gpu);
    EXPECT_EQ(gpu->name, device().properties().deviceName);
    // The mask is part of the key settings on both sides; were the two to differ, the table could
    // look for keys the preparation did not write.
    EXPECT_EQ(gpu->subgroup_stages, device().facts().subgroup_stages);

    const auto vertex = shader_asm::assemble_sections(
                            ".stage vertex; ALD.128 R0, attr0; AST.128 position, R0; "
                            "AST.128 attr0, R0; EXIT")
                            .value();
    // Reads only attr0, which the vertex stage writes, so no extra vertex variant is called for
    // and the pair makes two stages.
    const auto fragment =
        shader_asm::assemble_sections(
            ".stage fragment; IPA R0, attr0.x; IPA R1, attr0.y; MOV R2, R0; MOV R3, R1; EXIT")
            .value();
    const Bytes container =
        shader_container::write_bnsh("programs", {Variation{{{{vertex, fragment}, {}, {}}}}});
    ks::test::Scratch scratch;
    const Path store = scratch.path() / "store";
    ASSERT_TRUE(make_folders(store));
    ASSERT_TRUE(write_file(store / "programs.bnsh", container));
    const Path cache = scratch.path() / "cache/vk";
    const auto compiler = ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
    ASSERT_TRUE(compiler);

    PrepareShadersSettings settings{.store = store,
                                    .cache = cache,
                                    .compiler = ks::test::build_folder() / "bin/libks_glslang.so",
                                    .workers = 2,
                                    .subgroup_stages = gpu->subgroup_stages};
    const PreparedShaders prepared = prepare_shaders(settings);
    ASSERT_EQ(prepared.exit_code, prepared_all);
    // An ASSERT, since the counts at the end mean nothing unless both stages were translated here,
    // into a cache that began empty.
    ASSERT_EQ(prepared.translated, 2u);

    // The game's start: keyed by the device, as the renderer keys them.
    StageTable stages(device(), **compiler,
                      StageKeySettings::from_environment(device().facts().subgroup_stages),
                      StageTableSettings{.cache = cache});
    // Counts the callback's calls: a scan that met no program would otherwise pass without
    // checking a stage.
    std::uint32_t programs = 0;
    ASSERT_TRUE(scan_container(container, 0, false, [&](const ScannedProgram& program) {
        ++programs;
        for (const std::optional<StageDesc>& desc : {program.vertex, program.fragment}) {
            ASSERT_TRUE(desc);
            MadeHow how{};
            const Stage& stage = stages.ensure(*desc, stages.stage_key(*desc), {}, &how);
            EXPECT_TRUE(stage.made());
        }
    }));
    EXPECT_EQ(programs, 1u);
    // These counts belong to the new table, so the preparation's two translations are not in them;
    // both stages came from records.
    EXPECT_EQ(stages.counts().translated, 0u);
    EXPECT_EQ(stages.counts().from_records, 2u);
}

}  // namespace
}  // namespace ks::gfx::vk
