// The commands that change buffer memory, and lists that call lists.
#include <numeric>
#include <regex>

#include "gfx/common/statistics.h"
#include "gfx/model/command_writer.h"
#include "gfx/vulkan/renderer.h"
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

// Lists that the front end did not make as it makes them: the replays read no further than a
// record can be read, and the Vulkan one names a byte that is no command.
TEST(ListWalk, AListEndsAtARecordThatCannotBeOne) {
    struct Case {
        const char* name;
        void (*spoil)(gfx::nvn_cmd_record& record);
        std::array<std::uint32_t, 5> words;
    };
    for (const auto& [name, spoil, words] : {
             Case{"size 0", [](auto& r) { r.size = 0; }, {1, 2, 0, 0, 5}},
             Case{"size 4", [](auto& r) { r.size = 4; }, {1, 2, 0, 0, 5}},
             Case{"past the end", [](auto& r) { r.size = 1 << 20; }, {1, 2, 0, 0, 5}},
             Case{"no command", [](auto& r) { r.opcode = gfx::Opcode(80); }, {1, 2, 0, 4, 5}},
         })
        for (const TestedRenderer& renderer : {vulkan_renderers().front(), opengl_renderer()}) {
            if (renderer.name == opengl_renderer().name && std::string_view(name) == "no command")
                continue;  // only the Vulkan renderer names a byte that is no command
            SCOPED_TRACE(name);
            SCOPED_TRACE(renderer.name);
            Scene scene(renderer);
            std::uint32_t* memory = scene.store(std::vector<std::uint32_t>(5));
            gfx::CommandWriter writer;
            writer.move_to(gfx::RecordingBuffer(4096));
            for (std::uint32_t i = 0; i < 4; ++i)
                writer.append(
                    gfx::cmd::ClearBuffer{{reinterpret_cast<std::uint64_t>(memory + i), 4}, i + 1});
            auto third = writer.list().begin();
            ++ ++third;
            spoil(const_cast<gfx::nvn_cmd_record&>(*third));
            const gfx::CommandHandle spoilt = scene->device().command_lists.add(writer, {});
            scene->command("CallCommands", 1, &spoilt);
            scene->command("ClearBuffer", memory + 4, 4, 5u);
            scene->submit_and_finish();
            EXPECT_THAT(std::vector(memory, memory + 5), testing::ElementsAreArray(words));
            const std::string output = scene.output();
            EXPECT_EQ(output.find("nvnCommandBuffernop") != std::string::npos,
                      std::string_view(name) == "no command");
        }
}

// Unknown handles of submissions and of called lists are one count, which the message throttles:
// the first ten, then at powers of two.
TEST(VulkanListWalk, UnknownHandlesAtEveryDepthShareOneCount) {
    const TestedRenderer vulkan = vulkan_renderers().front();
    Scene scene(vulkan);
    const std::vector<gfx::CommandHandle> unknown(8, 0x500000007);
    scene->command("CallCommands", unknown.size(), unknown.data());
    scene->submit_and_finish();
    scene->call("nvnQueueSubmitCommands", scene->queue(), unknown.size(), unknown.data());
    scene->call("nvnQueueFinish", scene->queue());
    const std::string output = scene.output();
    const std::regex told(R"(unknown or expired \((\d+) so far; depth (\d+)\))");
    std::vector<std::string> counts;
    for (auto at = std::sregex_iterator(output.begin(), output.end(), told);
         at != std::sregex_iterator(); ++at)
        counts.push_back((*at)[1].str() + " at " + (*at)[2].str());
    EXPECT_THAT(counts,
                testing::ElementsAre("1 at 1", "2 at 1", "3 at 1", "4 at 1", "5 at 1", "6 at 1",
                                     "7 at 1", "8 at 1", "9 at 0", "10 at 0", "16 at 0"));
}

// Every 256th record harvests what the GPU has finished, its time counted with the landings of GPU
// results; KS_FASTSYNC=0 leaves it out.
TEST(VulkanListWalk, Every256thRecordHarvestsFinishedWork) {
    const auto with_fast_sync = [](bool on) {
        return TestedRenderer{
            on ? "Vulkan" : "VulkanWithoutFastSync",
            on ? [](display::Window&) { return vulkan_renderer_with([](auto&) {}); }
               : [](display::Window&) {
                     return vulkan_renderer_with(
                         [](auto& settings) { settings.replay.fast_sync = false; });
                 },
            vulkan_renderer_complaints};
    };
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        const TestedRenderer renderer = with_fast_sync(on);
        Scene scene(renderer);
        scene->submit_and_finish();
        const std::int64_t before = gfx::statistics().calls[gfx::TimeCategory::cflush];
        for (int i = 0; i < 4 * 256; ++i)
            scene->command("SetSampleMask", 0xFFFFFFFFu);
        scene->submit_and_finish();
        EXPECT_EQ(gfx::statistics().calls[gfx::TimeCategory::cflush] - before, on ? 4 : 0);
    }
}

}  // namespace
}  // namespace ks::test
