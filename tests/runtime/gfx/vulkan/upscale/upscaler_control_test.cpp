#include "gfx/vulkan/upscale/upscaler_control.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

// Passes that are there, or the reason they are not; counts how often they were asked for.
struct Passes {
    bool present = true;
    int asked = 0;

    FsrPassSource source() {
        return [this]() -> Result<FsrPassTexts> {
            ++asked;
            if (!present)
                return std::unexpected("the FSR passes are not part of this build");
            return FsrPassTexts{};
        };
    }
};

TEST(UpscalerControl, TheSceneIsDrawnUnderTheRatioOnlyWhileFsrCanRun) {
    constexpr int off = 0, fsr3_native = 1, fsr3_quality = 2, dlss_performance = 9,
                  fsr4_ultra_performance = 15;
    struct Case {
        int mode;
        bool passes;
        float picture;
        float scene;
    };
    const Case cases[] = {
        {off, true, 1.0f, 1.0f},
        {off, true, 2.0f, 2.0f},
        {fsr3_native, true, 1.0f, 1.0f},
        {fsr3_quality, true, 1.0f, scene_scale(1.0f, 1.5f)},
        {fsr3_quality, true, 2.0f, scene_scale(2.0f, 1.5f)},
        {dlss_performance, true, 1.5f, scene_scale(1.5f, 2.0f)},
        {fsr4_ultra_performance, true, 1.0f, scene_scale(1.0f, 3.0f)},
        // Every family falls back on FSR 3.1: without its passes the scene is the picture's.
        {fsr3_quality, false, 2.0f, 2.0f},
        {dlss_performance, false, 1.5f, 1.5f},
    };
    for (const Case& c : cases) {
        Passes passes{.present = c.passes};
        const UpscalerControl control({.mode = c.mode, .fsr_passes = passes.source()});
        EXPECT_FLOAT_EQ(control.scene_scale_of(c.picture), c.scene)
            << "mode " << c.mode << ", passes " << c.passes << ", picture " << c.picture;
        EXPECT_EQ(passes.asked, c.mode == off ? 0 : 1) << "mode " << c.mode;
    }
}

TEST(UpscalerControl, ANewPictureScaleKeepsTheUnscaledSceneWhileNoFamilyWasAskedFor) {
    Passes passes;
    const UpscalerControl off({.mode = 0, .fsr_passes = passes.source()});
    EXPECT_FLOAT_EQ(off.scene_scale_for(2.0f, 1.25f), 1.25f);
    const UpscalerControl quality({.mode = 2, .fsr_passes = passes.source()});
    EXPECT_FLOAT_EQ(quality.scene_scale_for(2.0f, 1.25f), scene_scale(2.0f, 1.5f));
    Passes missing{.present = false};
    const UpscalerControl without({.mode = 2, .fsr_passes = missing.source()});
    EXPECT_FLOAT_EQ(without.scene_scale_for(2.0f, 1.25f), 2.0f);
}

TEST(UpscalerControl, BeforeItStartsTheUpscalerIsNotRunningAndAnotherModeWaits) {
    Passes passes;
    UpscalerControl control({.mode = 2, .fsr_passes = passes.source()});
    EXPECT_FALSE(control.view().running);
    EXPECT_EQ(control.scene_watch(), nullptr);
    EXPECT_EQ(control.motion_pass(), nullptr);
    // No FSR run to hand the quality to: the scene keeps the scale of the mode it started with.
    control.change(4);
    EXPECT_FLOAT_EQ(control.scene_scale_of(1.0f), scene_scale(1.0f, 1.5f));
}

}  // namespace
}  // namespace ks::gfx::vk
