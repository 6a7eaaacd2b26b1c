#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "gfx/vulkan/upscale/motion_pass.h"
#include "sample/shader_asm/assembler.h"
#include "tests/runtime/gfx/vulkan/memory/on_gpu/gpu_fixture.h"
#include "tests/support/places.h"

namespace ks::gfx::vk {
namespace {

// A depth-only draw of the pre-pass whose object block moves between two frames: its vertex stage
// reads constant buffers 3 and 14, and its program has no code, so a pipeline claimed for it is
// refused at once.
class MotionPassGpu : public test::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        compiler = *ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
        ring = std::make_unique<StreamRing>(device(), allocator(), stream(), 1 << 20);
        null_buffer.emplace(
            Buffer::create(device(), allocator(), 65536, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT));
        vertex.constant_buffers = (1u << 3) | (1u << 14);
        vertex.serial = 7;
    }
    void TearDown() override {
        stream().wait_all();
        null_buffer.reset();
        ring.reset();
        GpuTest::TearDown();
    }

    std::unique_ptr<MotionPass> make(MotionPassSettings settings = {}) {
        return std::make_unique<MotionPass>(MotionPassParts{.device = device(),
                                                            .compiler = *compiler,
                                                            .ring = *ring,
                                                            .null_buffer = *null_buffer,
                                                            .features = dynamic_features(device())},
                                            settings);
    }

    // The draw of `frame`, its object a little further along in each; whether its record was
    // made.
    bool draw(MotionPass& pass, std::int64_t frame, bool writes_storage) {
        object[0] = float(frame);
        DrawState state;
        state.uniform_buffers[0][0] = {reinterpret_cast<std::uint64_t>(camera.data()),
                                       sizeof camera};
        state.uniform_buffers[0][11] = {reinterpret_cast<std::uint64_t>(object.data()),
                                        sizeof object};
        const CoreDynamicValues fixed;
        return pass.prepared({.state = state,
                              .vertex = vertex,
                              .vertex_program = program,
                              .writes_storage = writes_storage,
                              .fixed = fixed},
                             frame, true,
                             {.texture = &depth_texture,
                              .live = true,
                              .size = {1280, 720},
                              .format = VK_FORMAT_D32_SFLOAT});
    }

    std::unique_ptr<ShaderCompiler> compiler;
    std::unique_ptr<StreamRing> ring;
    std::optional<Buffer> null_buffer;
    Stage vertex;
    nvn_program program;
    std::array<float, 64> camera{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 16> object{};
    int depth_texture = 0;
};

// The draw code's refusal (a draw that writes compute-written buffers) keeps the draw out before
// any pipeline is claimed for it; the same draw without it claims one (refused here, as its
// program has no code) in the third frame, the first with a camera of the frame before.
TEST_F(MotionPassGpu, ADrawTheDrawCodeRefusesClaimsNoPipeline) {
    for (const bool writes : {false, true}) {
        SCOPED_TRACE(writes ? "writes storage" : "writes none");
        const std::unique_ptr<MotionPass> pass = make();
        ASSERT_TRUE(pass->possible());
        for (std::int64_t frame = 1; frame <= 3; ++frame)
            draw(*pass, frame, writes);
        EXPECT_EQ(pass->refused_stages(), writes ? 0 : 1);
        EXPECT_EQ(pass->counts().velocity_draws, 0);
    }
}

// The record's copies of last frame's blocks go into the ring once the draw has bound what it
// draws with, where a start of the ring again would submit the command buffer under the draw: a
// ring without room for them leaves the record out and does not start again. (The draw code makes
// that room before it collects the draw's bindings.)
TEST_F(MotionPassGpu, ARingWithoutRoomForTheRecordLeavesItOutAndDoesNotStartAgain) {
    // The object's vertices plus its offset (c[14]), by the camera's rows (c[3] from float 32).
    const shader_asm::Shader moved = *shader_asm::assemble(
        ".stage vertex; ALD.128 R0, attr0; FADD R0, R0, c[14][0x0]; FADD R1, R1, c[14][0x4];"
        "FMUL R4, R0, c[3][0x80]; FFMA R4, R1, c[3][0x84], R4; FMUL R5, R0, c[3][0x90];"
        "FFMA R5, R1, c[3][0x94], R5; MOV R6, 0.5; MOV R7, 1.0; AST.128 position, R4; EXIT");
    program.stage(moved.stage).code = moved.code;
    program.stage(moved.stage).constants = moved.constants;
    program.serial = 9;
    MotionPassSettings settings;
    settings.pipelines_waited = true;
    const std::unique_ptr<MotionPass> pass = make(settings);
    ASSERT_TRUE(pass->possible());
    for (std::int64_t frame = 1; frame <= 2; ++frame)
        draw(*pass, frame, false);
    const VkDeviceSize most = ring->largest_put();
    while (ring->room() > 512)
        ring->put(std::vector<std::byte>(std::min<VkDeviceSize>(ring->room() - 256, most)));
    const std::uint64_t restarts = ring->restarts();
    EXPECT_FALSE(draw(*pass, 3, false));
    EXPECT_EQ(ring->restarts(), restarts);
    EXPECT_EQ(pass->counts().no_room, 1);
    EXPECT_EQ(pass->refused_stages(), 0);

    ring->make_room(64 << 10);
    EXPECT_TRUE(draw(*pass, 4, false)) << "with room, the record is made";
    EXPECT_EQ(pass->counts().no_room, 1);
}

}  // namespace
}  // namespace ks::gfx::vk
