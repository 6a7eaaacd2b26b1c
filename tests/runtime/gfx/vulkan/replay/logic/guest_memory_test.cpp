#include "gfx/vulkan/replay/guest_memory.h"

#include <gtest/gtest.h>

#include "tests/runtime/gfx/vulkan/coherence/fixture.h"

namespace ks::gfx::vk::test {
namespace {

// The commands over the fixture's memory, with a kept compute buffer on its second and third
// pages: a dispatch stored `computed` at its start and the GPU has not run it yet.
struct Commands : Fixture {
    static constexpr std::uint32_t computed = 0x600DC0DE, before = 0x11111111;
    static constexpr std::uint64_t kept_at = 4096, kept_size = 2 * 4096;

    Commands() : commands(coherence, [](std::uint64_t, std::uint64_t) {}) {
        for (std::uint64_t offset = 0; offset < 8 * 4096; offset += 4)
            set_word(offset, before);
        coherence.begin_batch();
        dispatch_word(range(kept_at, kept_size), 0, computed);
        coherence.end_batch();
        coherence.begin_batch();
    }

    std::uint64_t address(std::uint64_t offset) const { return range(offset, 0).address; }
    void finish() {
        coherence.end_batch();
        coherence.finish();
    }

    GuestMemoryCommands commands;
};

// A copy without a source writes nothing: the kept buffer under its destination, and a pending
// copy into it, must land rather than be dropped as overwritten.
TEST(GuestMemoryCommands, ACopyWithoutASourceKeepsWhatItsDestinationIsToGet) {
    {
        Commands f;
        f.commands.copy({0, f.address(Commands::kept_at), Commands::kept_size});
        EXPECT_EQ(f.coherence.counters().discarded, 0u);
        f.finish();
        EXPECT_EQ(f.word(Commands::kept_at), Commands::computed);
    }
    {
        Commands f;
        f.commands.copy({f.address(Commands::kept_at), f.address(0), 4});
        ASSERT_EQ(f.commands.counters().gpu_copies, 1u);
        f.commands.copy({0, f.address(0), 64});
        f.finish();
        EXPECT_EQ(f.word(0), Commands::computed);
        EXPECT_EQ(f.coherence.counters().pending_dropped, 0u);
    }
}

// A clear of the whole kept buffer drops it unlanded; one of half of it lands it first, so the
// other half keeps what compute wrote. A copy over it whole drops it too.
TEST(GuestMemoryCommands, OverwritingAKeptBufferWholeDropsItAndInPartLandsIt) {
    const struct {
        const char* name;
        std::uint64_t offset, size;
        bool by_copy;
        std::uint64_t discarded, landings;
    } rows[] = {
        {"a clear of all of it", Commands::kept_at, Commands::kept_size, false, 1, 0},
        {"a clear of all of it and more", 0, 4 * 4096, false, 1, 0},
        {"a clear of its second half", Commands::kept_at + 4096, 4096, false, 0, 1},
        {"a copy over all of it", Commands::kept_at, Commands::kept_size, true, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Commands f;
        const std::uint32_t value = 0xA1B2C3D4;
        if (row.by_copy) {
            f.commands.copy({f.address(5 * 4096), f.address(row.offset), row.size});
            EXPECT_EQ(f.word(Commands::kept_at), Commands::before);
        } else {
            f.commands.clear({{f.address(row.offset), row.size}, value});
            EXPECT_EQ(f.word(row.offset), value);
        }
        EXPECT_EQ(f.coherence.counters().discarded, row.discarded);
        EXPECT_EQ(f.coherence.counters().landings, row.landings);
        f.finish();
        if (row.landings != 0)
            EXPECT_EQ(f.word(Commands::kept_at), Commands::computed);
        EXPECT_EQ(f.word(row.offset + row.size - 4), row.by_copy ? Commands::before : value);
    }
}

}  // namespace
}  // namespace ks::gfx::vk::test
