#include "gfx/vulkan/upscale/upscaler_control.h"

#include <gtest/gtest.h>

#include "core/trace.h"
#include "tests/runtime/gfx/vulkan/memory/on_gpu/gpu_fixture.h"
#include "tests/runtime/gfx/vulkan/upscale/passes/bilinear_passes.h"
#include "tests/support/places.h"

namespace ks::gfx::vk {
namespace {

constexpr int off = 0, fsr3_quality = 2, fsr3_performance = 4, fsr4_quality = 12;

// The upscaler control as the renderer starts it, over the test device.
class UpscalerControlRun : public test::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        compiler_ = *ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
        ring_ = std::make_unique<StreamRing>(device(), allocator(), stream(), 16 << 20);
        framebuffers_ = std::make_unique<Framebuffers>(device());
        textures_ = std::make_unique<Textures>(device(), allocator(), stream(), *ring_,
                                               *framebuffers_, TextureSettings{});
        null_buffer_.emplace(Buffer::create(
            device(), allocator(), 256,
            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));
    }
    void TearDown() override {
        stream().wait_all();
        control_.reset();
        textures_.reset();
        framebuffers_.reset();
        ring_.reset();
        null_buffer_.reset();
        GpuTest::TearDown();
    }

    UpscalerControl& start(
        int mode, GenerationMode generation = GenerationMode::off,
        FsrPassSource passes = [] { return Result<FsrPassTexts>(test::bilinear_passes()); }) {
        control_ = std::make_unique<UpscalerControl>(
            UpscalerControlSettings{.mode = mode,
                                    .frame_generation = generation,
                                    .fsr_passes = std::move(passes),
                                    .exports = {&width_, &height_, &phases_, {}}});
        control_->check_device(device());
        testing::internal::CaptureStdout();
        control_->start(UpscalerParts{.device = device(),
                                      .allocator = allocator(),
                                      .stream = stream(),
                                      .compiler = *compiler_,
                                      .ring = *ring_,
                                      .null_buffer = *null_buffer_,
                                      .textures = *textures_,
                                      .descriptors = descriptors_,
                                      .upper_left = [] { return true; }});
        core::stdout_buffer_flush();
        printed_ = testing::internal::GetCapturedStdout();
        return *control_;
    }

    std::unique_ptr<ShaderCompiler> compiler_;
    std::unique_ptr<StreamRing> ring_;
    std::unique_ptr<Framebuffers> framebuffers_;
    std::unique_ptr<Textures> textures_;
    std::optional<Buffer> null_buffer_;
    Descriptors descriptors_;
    std::unique_ptr<UpscalerControl> control_;
    std::int32_t width_ = -1, phases_ = -1;
    std::uint32_t height_ = 0;
    std::string printed_;
};

// The panel's upscaler takes effect while the game runs: from off to a family the upscaler starts
// and the scene goes under the family's ratio; back to off the draws read the scene as it is; to
// another family that family's vendor is asked for in FSR 3.1's place (absent here: FSR 3.1 runs).
TEST_F(UpscalerControlRun, TheUpscalerOfThePanelAppliesWhileTheGameRuns) {
    UpscalerControl& control = start(off);
    EXPECT_FALSE(control.view().running);
    EXPECT_EQ(control.scene_watch(), nullptr);
    EXPECT_FLOAT_EQ(control.scene_scale_of(2.0f), 2.0f);

    control.change(fsr3_quality);
    ASSERT_NE(control.scene_watch(), nullptr);
    EXPECT_TRUE(control.view().running);
    EXPECT_FLOAT_EQ(control.scene_scale_of(2.0f), scene_scale(2.0f, 1.5f));

    control.change(off);
    EXPECT_FALSE(control.view().running);
    EXPECT_FLOAT_EQ(control.scene_scale_of(2.0f), 2.0f);
    EXPECT_EQ(width_, 0);

    control.change(fsr3_performance);
    EXPECT_TRUE(control.view().running);
    EXPECT_FLOAT_EQ(control.scene_scale_of(2.0f), scene_scale(2.0f, 2.0f));

    testing::internal::CaptureStdout();
    control.change(fsr4_quality);
    core::stdout_buffer_flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(control.view().running) << printed;
    EXPECT_FLOAT_EQ(control.scene_scale_of(2.0f), scene_scale(2.0f, 1.5f));
    EXPECT_EQ(printed.find("applies at the next start"), std::string::npos) << printed;
}

// DLSS frame generation shares the DLSS upscaler's NGX, which is kept while another family runs:
// off and other families apply at once all the same.
TEST_F(UpscalerControlRun, WithDlssFrameGenerationOtherModesApplyWhileTheGameRuns) {
    constexpr int dlss_quality = 7;
    UpscalerControl& control = start(dlss_quality, GenerationMode::dlss);
    testing::internal::CaptureStdout();
    control.change(off);
    EXPECT_FALSE(control.view().running);
    EXPECT_FLOAT_EQ(control.scene_scale_of(2.0f), 2.0f);
    control.change(fsr3_performance);
    EXPECT_TRUE(control.view().running);
    EXPECT_FLOAT_EQ(control.scene_scale_of(2.0f), scene_scale(2.0f, 2.0f));
    control.change(dlss_quality);
    EXPECT_FLOAT_EQ(control.scene_scale_of(2.0f), scene_scale(2.0f, 1.5f));
    core::stdout_buffer_flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("applies at the next start"), std::string::npos) << printed;
}

// Without FSR 3.1's passes FSR is off for the run: said when a family is first asked for, not at
// every change after.
TEST_F(UpscalerControlRun, MissingPassesAreSaidOnceForEveryChangeToAFamily) {
    UpscalerControl& control =
        start(off, GenerationMode::off, [] { return Result<FsrPassTexts>(fail("no passes")); });
    std::string printed;
    for (const int mode : {fsr3_quality, off, fsr3_performance, fsr4_quality}) {
        testing::internal::CaptureStdout();
        control.change(mode);
        core::stdout_buffer_flush();
        printed += testing::internal::GetCapturedStdout();
        EXPECT_FALSE(control.view().running) << mode;
        EXPECT_FLOAT_EQ(control.scene_scale_of(2.0f), 2.0f) << mode;
    }
    EXPECT_EQ(printed, "nvn_vk_fsr: FSR is off: no passes\n");
}

// A device on which FSR 3.1 cannot run keeps the scene at the picture's scale from the start, and
// the upscaler says why when it first tries.
TEST_F(UpscalerControlRun, ADeviceWithoutPushDescriptorsDrawsTheSceneAtThePicturesScale) {
    auto& caps = const_cast<Capabilities&>(device().caps());
    const bool pushed = caps.push_descriptors;
    caps.push_descriptors = false;
    UpscalerControl control(
        {.mode = fsr3_quality, .fsr_passes = [] { return Result<FsrPassTexts>(FsrPassTexts{}); }});
    control.check_device(device());
    caps.push_descriptors = pushed;
    EXPECT_FLOAT_EQ(control.scene_scale_of(2.0f), 2.0f);
    EXPECT_EQ(fsr_device_refusal(device()), std::nullopt);
}

}  // namespace
}  // namespace ks::gfx::vk
