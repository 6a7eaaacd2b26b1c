#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "gfx/vulkan/upscale/motion_pass.h"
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

    std::unique_ptr<MotionPass> make() {
        return std::make_unique<MotionPass>(MotionPassParts{.device = device(),
                                                            .compiler = *compiler,
                                                            .ring = *ring,
                                                            .null_buffer = *null_buffer,
                                                            .features = dynamic_features(device())},
                                            MotionPassSettings{});
    }

    // The draw of `frame`, its object a little further along in each.
    void draw(MotionPass& pass, std::int64_t frame, bool writes_storage) {
        object[0] = float(frame);
        DrawState state;
        state.uniform_buffers[0][0] = {reinterpret_cast<std::uint64_t>(camera.data()),
                                       sizeof camera};
        state.uniform_buffers[0][11] = {reinterpret_cast<std::uint64_t>(object.data()),
                                        sizeof object};
        const CoreDynamicValues fixed;
        pass.prepared({.state = state,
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

}  // namespace
}  // namespace ks::gfx::vk
