// The commands that change buffer memory, and lists that call lists.
#include <numeric>

#include "tests/runtime/gfx/scenes/scene_test.h"

namespace ks::test {
namespace {

TEST_P(CopyScenes, BufferCommandsWorkInGuestMemoryInCommandOrder) {
    std::vector<std::uint8_t> wanted(32);
    std::iota(wanted.begin(), wanted.end(), std::uint8_t{0});
    std::uint8_t* bytes = scene.store(wanted);

    // Ten bytes are two whole words: the last two bytes stay.
    scene->command("ClearBuffer", bytes, 10, 0xA1B2C3D4u);
    for (int i = 0; i < 8; i += 4)
        std::ranges::copy(std::array<std::uint8_t, 4>{0xD4, 0xC3, 0xB2, 0xA1}, &wanted[i]);
    // Overlapping ranges move as memmove moves them.
    scene->command("CopyBufferToBuffer", bytes + 4, bytes + 7, 12, 0);
    std::memmove(&wanted[7], &wanted[4], 12);
    const std::uint64_t update = 0x0807060504030201;
    scene->command("UpdateUniformBuffer", bytes, 32, 20, 8, &update);
    std::memcpy(&wanted[20], &update, 8);
    // Nothing happens at address 0.
    scene->command("ClearBuffer", nullptr, 16, 0);
    scene->command("UpdateUniformBuffer", nullptr, 32, 0, 8, &update);
    scene->submit_and_finish();
    EXPECT_EQ(std::vector(bytes, bytes + wanted.size()), wanted);
}

TEST_P(CopyScenes, CalledListsOfBufferCommandsEndEightCallsDeep) {
    std::uint32_t* words = scene.store(std::vector<std::uint32_t>(12));
    scene->submit();
    for (std::uint32_t level = 0; level < 12; ++level) {
        const gfx::CommandHandle inner = scene->end_recording();
        scene->command("CallCommands", 1, &inner);
        const std::uint32_t value = level + 1;
        scene->command("UpdateUniformBuffer", words, 48, 4 * level, 4, &value);
    }
    const gfx::CommandHandle unknown = 0x500000007;
    scene->command("CallCommands", 1, &unknown);
    scene->submit_and_finish();
    // The list of the last level runs at depth 0; that of level 3 at depth 8 runs, but calls none.
    EXPECT_THAT(std::vector(words, words + 12),
                testing::ElementsAre(0, 0, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12));
    EXPECT_THAT(scene.output(),
                testing::HasSubstr("command handle 500000007 is unknown or expired"));
}

TEST_P(CopyScenes, AFenceAfterTheCommandsIsWaitedFor) {
    const NvnObject sync = scene->initialized("Sync");
    const NvnObject gone = scene->initialized("Sync");
    scene->call("nvnSyncFinalize", gone);
    std::uint32_t* word = scene.store(std::vector<std::uint32_t>{0});
    scene->command("ClearBuffer", word, 4, 77u);
    scene->command("FenceSync", sync, 0, 0);
    scene->command("FenceSync", gone, 0, 0);  // nothing for a sync the game destroyed
    scene->submit();
    EXPECT_LE(scene->call<gfx::WaitResult>("nvnSyncWait", sync, ~0ull),
              gfx::WaitResult::condition_satisfied);
    EXPECT_EQ(*word, 77u);
}

}  // namespace
}  // namespace ks::test
