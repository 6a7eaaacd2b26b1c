#include "gfx/vulkan/replay/guest_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/virtual_memory.h"
#include "tests/runtime/gfx/vulkan/coherence/fake_gpu.h"

namespace ks::gfx::vk::test {
namespace {

// The commands over guest memory of eight pages, with a kept compute buffer on the second and
// third: a dispatch stored `computed` at its start and the GPU has not run it yet.
struct Fixture {
    static constexpr std::uint32_t computed = 0x600DC0DE, before = 0x11111111;
    static constexpr std::uint64_t kept_at = 4096, kept_size = 2 * 4096;

    Fixture()
        : gpu(FakeGpu::Options{}),
          memory(platform::Mapping::allocate(8 * 4096).value()),
          coherence(gpu, {}),
          commands(coherence, [this](std::uint64_t, std::uint64_t) { ++told; }) {
        for (std::uint64_t offset = 0; offset < 8 * 4096; offset += 4)
            set_word(offset, before);
        coherence.begin_batch();
        const Binding binding = coherence.gpu_write(range(kept_at, kept_size));
        gpu.record([this, binding] {
            std::memcpy(gpu.bytes(binding.buffer).data() + binding.offset, &computed, 4);
        });
        coherence.end_batch();
        coherence.begin_batch();
    }

    std::uint64_t address(std::uint64_t offset) const { return memory.address() + offset; }
    GuestRange range(std::uint64_t offset, std::uint64_t size) const {
        return {address(offset), size};
    }
    std::uint32_t word(std::uint64_t offset) const {
        std::uint32_t value;
        std::memcpy(&value, memory.data() + offset, 4);
        return value;
    }
    void set_word(std::uint64_t offset, std::uint32_t value) {
        std::memcpy(memory.data() + offset, &value, 4);
    }
    void finish() {
        coherence.end_batch();
        coherence.finish();
    }

    FakeGpu gpu;
    platform::Mapping memory;
    Coherence coherence;
    GuestMemoryCommands commands;
    int told = 0;
};

// A copy without a source writes nothing: the kept buffer under its destination, and a pending
// copy into it, must land rather than be dropped as overwritten.
TEST(GuestMemoryCommands, ACopyWithoutASourceKeepsWhatItsDestinationIsToGet) {
    {
        Fixture f;
        f.commands.copy({0, f.address(Fixture::kept_at), Fixture::kept_size});
        EXPECT_EQ(f.coherence.counters().discarded, 0u);
        f.finish();
        EXPECT_EQ(f.word(Fixture::kept_at), Fixture::computed);
    }
    {
        Fixture f;
        f.commands.copy({f.address(Fixture::kept_at), f.address(0), 4});
        ASSERT_EQ(f.commands.counters().gpu_copies, 1u);
        f.commands.copy({0, f.address(0), 64});
        f.finish();
        EXPECT_EQ(f.word(0), Fixture::computed);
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
        {"a clear of all of it", Fixture::kept_at, Fixture::kept_size, false, 1, 0},
        {"a clear of all of it and more", 0, 4 * 4096, false, 1, 0},
        {"a clear of its second half", Fixture::kept_at + 4096, 4096, false, 0, 1},
        {"a copy over all of it", Fixture::kept_at, Fixture::kept_size, true, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        const std::uint32_t value = 0xA1B2C3D4;
        if (row.by_copy) {
            f.commands.copy({f.address(5 * 4096), f.address(row.offset), row.size});
            EXPECT_EQ(f.word(Fixture::kept_at), Fixture::before);
        } else {
            f.commands.clear({{f.address(row.offset), row.size}, value});
            EXPECT_EQ(f.word(row.offset), value);
        }
        EXPECT_EQ(f.coherence.counters().discarded, row.discarded);
        EXPECT_EQ(f.coherence.counters().landings, row.landings);
        f.finish();
        if (row.landings != 0)
            EXPECT_EQ(f.word(Fixture::kept_at), Fixture::computed);
        EXPECT_EQ(f.word(row.offset + row.size - 4), row.by_copy ? Fixture::before : value);
    }
}

}  // namespace
}  // namespace ks::gfx::vk::test
