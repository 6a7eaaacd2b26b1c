#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "gfx/vulkan/device/failures.h"
#include "tests/runtime/gfx/vulkan/coherence/vulkan/on_gpu/vulkan_machine.h"
#include "tests/runtime/gfx/vulkan/memory/on_gpu/gpu_fixture.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"
#include "tests/support/places.h"

namespace ks::gfx::vk::test {
namespace {

class CoherenceOnGpu : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        ASSERT_TRUE(device().caps().push_descriptors);
        auto compiler = ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
        ASSERT_TRUE(compiler) << compiler.error();
        compiler_ = std::move(*compiler);
        kit_ = std::make_unique<ShaderKit>(device(), *compiler_);
    }
    void TearDown() override {
        kit_.reset();
        GpuTest::TearDown();
    }

    VulkanMachine::Options machine(bool reach_compute_buffers) {
        return {&device(), &allocator(), &stream(), kit_.get(),
                CoherenceGpuSettings{.reach_compute_buffers = reach_compute_buffers}};
    }

    std::unique_ptr<ShaderCompiler> compiler_;
    std::unique_ptr<ShaderKit> kit_;
};

// Forwards to the real GPU but leaves out one kind of barrier.
class WithoutBarrier final : public CoherenceGpu {
public:
    WithoutBarrier(CoherenceGpu& gpu, std::optional<GpuBarrier> left_out)
        : gpu_(gpu), left_out_(left_out) {}

    GpuBuffer create_compute_buffer(std::uint64_t size) override {
        return gpu_.create_compute_buffer(size);
    }
    GpuBuffer create_staging_buffer(std::uint64_t size) override {
        return gpu_.create_staging_buffer(size);
    }
    void destroy_buffer(GpuBuffer buffer) override { gpu_.destroy_buffer(buffer); }
    std::byte* mapped(GpuBuffer buffer) override { return gpu_.mapped(buffer); }
    bool cheap_to_read(GpuBuffer buffer) override { return gpu_.cheap_to_read(buffer); }
    void copy(GpuBuffer source, std::uint64_t source_offset, GpuBuffer destination,
              std::uint64_t destination_offset, std::uint64_t size) override {
        gpu_.copy(source, source_offset, destination, destination_offset, size);
    }
    void barrier(GpuBarrier kind) override {
        if (kind != left_out_)
            gpu_.barrier(kind);
    }
    void copy_ahead(GpuBuffer source, std::uint64_t source_offset, GpuBuffer destination,
                    std::uint64_t destination_offset, std::uint64_t size) override {
        gpu_.copy_ahead(source, source_offset, destination, destination_offset, size);
    }
    std::uint64_t submit() override { return gpu_.submit(); }
    std::uint64_t submitted_serial() const override { return gpu_.submitted_serial(); }
    std::uint64_t done_serial() const override { return gpu_.done_serial(); }
    void wait(std::uint64_t serial) override { gpu_.wait(serial); }
    void collect_finished() override { gpu_.collect_finished(); }

private:
    CoherenceGpu& gpu_;
    std::optional<GpuBarrier> left_out_;
};

// What a barrier orders, provoked on purpose through staging copies. Each returns what the word
// that the dispatches write holds in guest memory at the end.
using Scenario = std::uint32_t (*)(Coherence&, VulkanMachine&, GuestRange);

// A dispatch writes a buffer just filled by a copy from staging.
std::uint32_t write_after_fill(Coherence& coherence, VulkanMachine& machine, GuestRange range) {
    coherence.begin_batch();
    machine.store(coherence.gpu_write(range), {{5, 1234}});
    coherence.end_batch();
    coherence.finish();
    return 1234;
}

// A kept buffer ages into a landing copy at a batch start, and the same batch writes it again.
std::uint32_t write_after_landing_copy(Coherence& coherence, VulkanMachine& machine,
                                       GuestRange range) {
    coherence.begin_batch();
    machine.store(coherence.gpu_write(range), {{5, 1}});
    coherence.end_batch();
    for (int batch = 0; batch < 3; ++batch) {
        coherence.begin_batch();
        coherence.end_batch();
    }
    coherence.begin_batch();  // lands it through a copy, not waited for
    if (coherence.census().kept != 1)
        ADD_FAILURE() << "the buffer did not stay kept";
    machine.store(coherence.gpu_write(range), {{5, 2}});
    coherence.end_batch();
    coherence.finish();
    return 2;
}

// The harness itself: with the barrier that orders them left out, the layer must report the
// hazard, and with it in place nothing. Without this a quiet layer would prove nothing.
using CoherenceWaits = GpuTest;

// A wait of the coherence object that times out ends the host as the slot wait does: the GPU's
// failure report (checkpoints, device fault) first, then the fatal line.
TEST_F(CoherenceWaits, ATimedOutWaitGivesTheGpuFailureReportFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    VulkanCoherenceGpu gpu(device(), allocator(), stream(), CoherenceGpuSettings{});
    stream().recording();
    const std::uint64_t serial = stream().submit();
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            set_gpu_failure_report([](VkResult result) {
                std::printf("report for %s\n", result_name(result).c_str());
                std::fflush(stdout);
            });
            const FenceAnswer stuck(device(), VK_TIMEOUT);
            gpu.wait(serial);
        },
        ::testing::ExitedWithCode(6), "report for VK_TIMEOUT\n.*did not finish within 20 s");
    stream().wait_all();
}

TEST_F(CoherenceOnGpu, EachBarrierOrdersWhatTheLayerWouldReport) {
    const struct {
        const char* name;
        GpuBarrier barrier;
        Scenario scenario;
    } rows[] = {
        {"a dispatch after its fill", GpuBarrier::after_fill, write_after_fill},
        {"a dispatch after a landing copy", GpuBarrier::landing_read, write_after_landing_copy},
    };
    for (const auto& row : rows)
        for (const bool left_out : {false, true}) {
            const std::uint64_t before = log().count();
            VulkanMachine machine_(machine(false));
            WithoutBarrier gpu(machine_.gpu(),
                               left_out ? std::optional(row.barrier) : std::nullopt);
            std::vector<std::uint32_t> guest(1024, 7);
            {
                Coherence coherence(gpu, {});
                const std::uint32_t expected = row.scenario(
                    coherence, machine_,
                    {reinterpret_cast<std::uintptr_t>(guest.data()), guest.size() * 4});
                machine_.settle();
                EXPECT_EQ(guest[5], expected) << row.name;
                EXPECT_EQ(guest[6], 7u) << row.name;
            }
            if (left_out)
                EXPECT_GT(log().count(), before) << row.name << ": the layer saw no hazard";
            else
                EXPECT_EQ(log().count(), before) << row.name << ": a hazard with the barrier";
        }
    expected_messages_ = log().count();
}

struct Variant {
    const char* name;
    bool reach_compute_buffers;
    CoherenceSettings settings;
};

CoherenceSettings with(auto change) {
    CoherenceSettings settings;
    change(settings);
    return settings;
}

const Variant variants[] = {
    {"kept, mapped", true, {}},
    {"kept, through staging", false, {}},
    {"never kept, through staging", false, with([](auto& s) { s.keep = KeepMode::never; })},
    {"kept, staging, aged buffers waited for", false,
     with([](auto& s) { s.async_landing = false; })},
    {"kept after a wait, age 1, mapped", true, with([](auto& s) {
         s.lazy = false;
         s.age = 1;
     })},
    {"twenty records, through staging", false, with([](auto& s) { s.record_limit = 20; })},
    {"guarded, through staging", false, with([](auto& s) { s.keep = KeepMode::guarded; })},
};

// The same sequences as on the fake GPU, with real copies, barriers and fences: every byte the CPU
// or a shader reads is the model's, and the layer reports nothing.
TEST_F(CoherenceOnGpu, EveryReadMatchesTheFlatMemoryModel) {
    for (const Variant& variant : variants) {
        std::uint64_t checked = 0, copies = 0, pending_copies = 0, side_copies = 0;
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            VulkanModelSequence sequence(seed, variant.settings,
                                         machine(variant.reach_compute_buffers));
            const std::string failure = sequence.run(30);
            ASSERT_EQ(failure, "") << variant.name << ", seed " << seed;
            ASSERT_EQ(log().count(), 0u) << variant.name << ", seed " << seed;
            checked += sequence.machine().checked();
            copies += sequence.machine().vulkan_gpu().counters().copies;
            pending_copies += sequence.coherence().counters().pending_copies;
            side_copies += sequence.coherence().counters().side_copies;
        }
        EXPECT_GT(checked, 0u) << variant.name << ": no read on the GPU";
        if (!variant.reach_compute_buffers)
            EXPECT_GT(copies, 0u) << variant.name << ": nothing went through staging";
        // Whether a copy is still pending depends on how quickly the GPU finishes, so only the
        // route is checked: where the CPU cannot reach the results, every one takes the side
        // buffer.
        if (!variant.reach_compute_buffers && variant.settings.side_copies)
            EXPECT_EQ(side_copies, pending_copies) << variant.name;
    }
}

}  // namespace
}  // namespace ks::gfx::vk::test
