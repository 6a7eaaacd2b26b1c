// Folders whose names no code page spells: Windows keeps names in UTF-16, and the renderer's paths
// must never pass through the code page on their way from the environment or from another path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "base/env.h"
#include "gfx/vulkan/images/image_dumps.h"
#include "gfx/vulkan/pipelines/files/pipeline_cache_save.h"
#include "gfx/vulkan/present/hdr_shot.h"
#include "gfx/vulkan/present/screenshots.h"
#include "gfx/vulkan/replay/draw_log.h"
#include "gfx/vulkan/replay/wide_diagnostics.h"
#include "gfx/vulkan/stages/stage_table.h"
#include "gfx/vulkan/upscale/fsr_upscaler.h"
#include "tests/runtime/gfx/vulkan/windows/support.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using testing::HasSubstr;

// The launcher names the cache folder by its absolute path, wherever the player keeps the game.
TEST(OddNames, ThePipelineCacheIsSavedIntoAFolderThatNoCodePageSpells) {
    ks::test::Scratch scratch;
    const Path folder = scratch / test::odd_name;
    ASSERT_TRUE(make_folders(folder));
    const Path file = folder / "pipelines_1002_73bf_00000001.bin";
    const Bytes data(3000, 0x5a);
    std::string line;
    {
        PipelineCacheSaver saver(
            {.file = file, .marker = folder / "prepared.txt"},
            [&](std::uint64_t) { return Result<CacheData>(CacheData{data}); },
            [&](std::string_view text) { line += text; });
        EXPECT_TRUE(saver.save(SaveCaller::render_thread, true, {.containers = 2}));
        ASSERT_TRUE(saver.wait(std::chrono::seconds(20)));
    }
    EXPECT_THAT(line, HasSubstr("nvn_vk: pipeline cache saved: 2 KB"));
    EXPECT_EQ(read_file(file).value_or(Bytes()), data);
    EXPECT_EQ(read_text(folder / "prepared.txt").value_or(""), "2 containers, 0 variations\n");
    EXPECT_EQ(list_folder(folder).value_or(std::vector<std::string>()).size(), 2u)
        << "nothing left aside";
}

// Every folder that the renderer's switches name is the one they spell in UTF-8.
TEST(OddNames, TheRenderersSwitchesNameTheirFoldersInUtf8) {
    const std::string spelled = text_of(test::odd_name);
    const struct {
        const char* variable;
        std::function<std::optional<Path>()> read;
    } cases[] = {
        {"KS_VK_GLSLDUMP",
         [] { return StageTableSettings::from_environment({}, false).glsl_dump; }},
        {"KS_SHOT_DIR",
         [] { return std::optional(FsrSettings::from_environment(1, 0).dump_folder); }},
        {"KS_SHOT_DIR", [] { return std::optional(ShotSettings::from_environment().folder); }},
        {"KS_SHOT_DIR", [] { return std::optional(HdrShotSettings::from_environment().folder); }},
        {"KS_SHOT_DIR", [] { return std::optional(TagDumps::from_environment().folder); }},
        {"TEMP", [] { return std::optional(ShotSettings::from_environment().trigger_folder); }},
        {"TEMP", [] { return std::optional(WideLogSettings::from_environment().folder); }},
        {"KS_VK_DUMPDIR",
         [] {
             const ks::test::ScopedEnv dump("KS_VK_DUMPTEX", "1,64x64,25");
             const test::Printed quiet;
             return DumpSettings::from_environment().transform(
                 [](const DumpSettings& s) { return s.folder; });
         }},
    };
    for (const auto& c : cases) {
        const ks::test::ScopedEnv set(c.variable, spelled);
        EXPECT_EQ(c.read(), test::odd_name) << c.variable;
    }
}

}  // namespace
}  // namespace ks::gfx::vk
