#include "gfx/vulkan/present/present_job.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

#include "core/trace.h"
#include "gfx/common/textures/upload_plan.h"
#include "gfx/texture/swizzle.h"
#include "gfx/vulkan/frames/barriers.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/present/hdr.h"
#include "gfx/vulkan/present/hdr_pass.h"
#include "gfx/vulkan/present/screenshots.h"
#include "gfx/vulkan/present/settings_job.h"
#include "gfx/vulkan/stages/shader_compiler.h"
#include "tests/runtime/gfx/vulkan/images/on_gpu/image_fixture.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using Texel = std::array<std::uint8_t, 4>;  // R, G, B, A
constexpr std::uint32_t rgba8 = 37, rgba8_srgb = 56;
constexpr Texel black{0, 0, 0, 255};

struct Pacer : FramePacing {
    bool plan = false;
    int shown = 0;
    std::vector<bool> fights;  // of each picture shown
    int arms = 0;
    bool planned() override { return plan; }
    bool target_reached() override { return false; }
    std::function<void()> on_presented;
    void presented(bool fight) override {
        ++shown;
        fights.push_back(fight);
        if (on_presented)
            on_presented();
    }
    void arm_deadline() override { ++arms; }
};

// The job on a headless swapchain, with each presented picture read back before it is shown.
class PresentJobTest : public test::ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        surface().resize({64, 48});
        swapchain_ = std::make_unique<Swapchain>(device(), PresentModeSettings{});
        make_job();
    }
    void TearDown() override {
        stream().wait_all();
        shot_.reset();
        swapchain_.reset();
        job_.reset();
        ImageTest::TearDown();
    }

    // A new job on the swapchain, which reads back each picture it composes.
    void make_job() {
        job_ = std::make_unique<PresentJob>(
            device(), allocator(), *swapchain_, stream(), *textures_, pacer_,
            [this] {
                ++frames_ended_;
                if (on_frame_end_)
                    on_frame_end_();
            },
            PresentSettings{});
        job_->set_tap([this](VkCommandBuffer cmd, const TappedPicture& picture) {
            EXPECT_TRUE(picture.readable);
            shot_format_ = picture.format;
            read_back(cmd, picture.image, picture.extent);
            ++taps_;
        });
    }

    // A texture of the texels `at` gives, written to guest memory as the game lays it out.
    nvn_texture& make_texture(std::int32_t width, std::int32_t height,
                              const std::function<Texel(int, int)>& at,
                              std::uint32_t format = rgba8) {
        nvn_texture& texture = guest_.add(
            {.target = texture::Target::tex_2d, .format = format, .width = width, .height = height},
            next_offset_);
        next_offset_ += (texture.data_span + 0xFFFF) & ~std::size_t{0xFFFF};
        const UploadPlan plan(texture.description.shape());
        const UploadPiece piece = plan.piece(0);
        Bytes tight(piece.tight_size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(&tight[(std::size_t(y) * width + x) * 4], at(x, y).data(), 4);
        texture::tex_level_swizzle(piece, tight.data(),
                                   reinterpret_cast<std::uint8_t*>(texture.address) + piece.start);
        return texture;
    }

    // Presents and waits for the picture.
    void present(const PresentRequest& request) {
        job_->present(request);
        stream().wait_all();
    }

    Texel shown(int x, int y) const {
        Texel texel;
        std::memcpy(texel.data(), shot_->mapped() + (std::size_t(y) * shot_extent_.width + x) * 4,
                    4);
        if (shot_format_ == VK_FORMAT_B8G8R8A8_UNORM || shot_format_ == VK_FORMAT_B8G8R8A8_SRGB)
            std::swap(texel[0], texel[2]);
        return texel;
    }

    // Every pixel of the picture against the CPU's expectation; `expected` answers none where a
    // scaled picture blends neighbours.
    void expect_picture(const std::function<std::optional<Texel>(int, int)>& expected) const {
        int wrong = 0;
        for (int y = 0; y < int(shot_extent_.height); ++y)
            for (int x = 0; x < int(shot_extent_.width); ++x)
                if (const std::optional<Texel> want = expected(x, y); want && shown(x, y) != *want)
                    if (++wrong <= 5)
                        ADD_FAILURE()
                            << "pixel " << x << "," << y << ": " << int(shown(x, y)[0]) << " "
                            << int(shown(x, y)[1]) << " " << int(shown(x, y)[2]) << ", expected "
                            << int((*want)[0]) << " " << int((*want)[1]) << " " << int((*want)[2]);
        EXPECT_EQ(wrong, 0);
    }

    std::unique_ptr<Swapchain> swapchain_;
    std::unique_ptr<PresentJob> job_;
    Pacer pacer_;
    int frames_ended_ = 0;
    std::function<void()> on_frame_end_;
    int taps_ = 0;  // pictures composed
    std::optional<Buffer> shot_;
    Extent shot_extent_;
    VkFormat shot_format_ = VK_FORMAT_UNDEFINED;

private:
    void read_back(VkCommandBuffer cmd, VkImage image, Extent extent) {
        ASSERT_TRUE(swapchain_->copies_out());
        const DeviceCalls& vk = device().calls();
        shot_extent_ = extent;
        // Two pictures of one present (frame generation): the first one's copy may still run.
        if (shot_)
            stream().retire([kept = std::make_shared<Buffer>(std::move(*shot_))] {});
        shot_.reset();
        shot_ =
            Buffer::create(device(), allocator(), VkDeviceSize{extent.width} * extent.height * 4,
                           VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        auto barrier = [&](VkImageLayout from, VkImageLayout to, VkAccessFlags2 from_access,
                           VkAccessFlags2 to_access) {
            record_colour_image_barrier(vk, cmd, image, from, to, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                        from_access, VK_PIPELINE_STAGE_2_TRANSFER_BIT, to_access);
        };
        barrier(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
        const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                       .imageExtent = {extent.width, extent.height, 1}};
        vk.vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, shot_->handle(),
                                  1, &region);
        barrier(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_ACCESS_2_TRANSFER_READ_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
        stream().barrier_to_host();
    }

    std::size_t next_offset_ = 0;
};

// Every texel of its own colour, so that a shifted, flipped or scaled picture shows.
Texel pattern(int x, int y) {
    return {std::uint8_t(x * 3 + 1), std::uint8_t(y * 5 + 2), std::uint8_t(x ^ y), 255};
}

TEST_F(PresentJobTest, AWideTextureIsLetterboxedTexelForTexel) {
    nvn_texture& texture = make_texture(64, 36, pattern);
    present({.texture = &texture});
    ASSERT_EQ(shot_extent_, (Extent{64, 48}));
    EXPECT_EQ(job_->placement().to, (PixelRectangle{0, 6, 64, 36}));
    expect_picture([](int x, int y) -> std::optional<Texel> {
        return y < 6 || y >= 42 ? black : pattern(x, y - 6);
    });
    EXPECT_EQ(swapchain_->counters().presented, 1u);
    EXPECT_EQ(job_->counters().bars, 1u);
    EXPECT_EQ(frames_ended_, 1);
}

// One column more than the picture's shape is the same shape: the picture fills the window, and
// no black column is left at its side.
TEST_F(PresentJobTest, APictureOneColumnNarrowerThanTheWindowFillsIt) {
    surface().resize({65, 48});
    nvn_texture& texture = make_texture(64, 48, pattern);
    present({.texture = &texture});
    ASSERT_EQ(shot_extent_, (Extent{65, 48}));
    EXPECT_EQ(job_->placement().to, (PixelRectangle{0, 0, 65, 48}));
    EXPECT_EQ(job_->counters().bars, 0u);
    for (int y = 0; y < 48; ++y)
        for (const int x : {0, 64})
            EXPECT_NE(shown(x, y), black) << x << "," << y;
}

TEST_F(PresentJobTest, TheCropIsShownAndAStretchedPictureFillsTheImage) {
    // The crop is as large as the swapchain image: each texel lands on one pixel.
    nvn_texture& large = make_texture(96, 64, pattern);
    present({.texture = &large, .crop = {10, 6, 64, 48}});
    expect_picture([](int x, int y) -> std::optional<Texel> { return pattern(x + 10, y + 6); });
    EXPECT_EQ(job_->counters().bars, 0u);

    // Four quadrants of 16 x 9, stretched 2 x 2.67 over 64 x 48: the linear filter blends only
    // along the quadrants' borders.
    constexpr std::array<Texel, 4> quadrants{
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}};
    nvn_texture& small =
        make_texture(32, 18, [&](int x, int y) { return quadrants[(x >= 16) + 2 * (y >= 9)]; });
    job_->set_aspect(options::Aspect::stretch);
    present({.texture = &small});
    EXPECT_EQ(job_->placement().to, (PixelRectangle{0, 0, 64, 48}));
    expect_picture([&](int x, int y) -> std::optional<Texel> {
        const double u = (x + 0.5) * 32 / 64, v = (y + 0.5) * 18 / 48;
        if (std::abs(u - 16) < 1.5 || std::abs(v - 9) < 1.5)
            return std::nullopt;
        return quadrants[(u >= 16) + 2 * (v >= 9)];
    });
    // Kept at its shape, the same texture is scaled to the width with bars above and below.
    job_->set_aspect(options::Aspect::keep);
    present({.texture = &small});
    EXPECT_EQ(job_->placement().to, (PixelRectangle{0, 6, 64, 36}));
    expect_picture([&](int, int y) -> std::optional<Texel> {
        if (y < 6 || y >= 42)
            return black;
        return std::nullopt;
    });
    EXPECT_EQ(job_->counters().pictures, 3u);
}

// The game crops in its own texels; a window texture at the resolution scale has twice as many.
TEST_F(PresentJobTest, TheCropOfATextureAtTheResolutionScaleIsInTheGamesTexels) {
    textures_->set_scale({.output = 2, .render = 2, .window_width = 64, .window_height = 36});
    constexpr std::array<Texel, 4> quadrants{
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}};
    nvn_texture& texture =
        make_texture(64, 36, [&](int x, int y) { return quadrants[(x >= 32) + 2 * (y >= 18)]; });
    ASSERT_EQ(textures_->ensure(texture)->info().extent.width, 128u);
    job_->set_aspect(options::Aspect::stretch);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const std::int32_t x = quadrant % 2 * 32, y = quadrant / 2 * 18;
        present({.texture = &texture, .crop = {x, y, 32, 18}});
        EXPECT_EQ(job_->placement().from, (PixelRectangle{2 * x, 2 * y, 64, 36})) << quadrant;
        // The linear filter may reach past the crop's edge into the next quadrant.
        expect_picture([&](int px, int py) -> std::optional<Texel> {
            if (px < 2 || py < 2 || px >= 62 || py >= 46)
                return std::nullopt;
            return quadrants[quadrant];
        });
    }
}

// Under KS_VK_UI_NATIVE the game's window textures stay at its size while the scene is scaled, and
// so do the textures of a window's list that the front end does not know as window textures: the
// present's table keeps eight of those.
TEST_F(PresentJobTest, WindowTexturesKeepTheGamesSizeUnderTheNativeInterface) {
    textures_->set_scale(
        {.output = 2, .render = 2, .window_width = 64, .window_height = 36, .ui_native = true});
    nvn_texture& window = make_texture(64, 36, pattern);
    nvn_texture& scene = make_texture(64, 36, pattern);
    nvn_texture& listed = make_texture(64, 36, pattern);
    textures_->know_window_textures([&](const nvn_texture* texture) { return texture == &window; });
    EXPECT_EQ(textures_->ensure(window)->info().extent.width, 64u);
    EXPECT_EQ(textures_->ensure(scene)->info().extent.width, 128u);

    std::vector<nvn_texture*> others;
    for (int i = 0; i < 9; ++i)
        others.push_back(&make_texture(8, 8, pattern));
    textures_->note_window_list(std::array<nvn_texture*, 3>{&window, &listed, nullptr});
    textures_->note_window_list(others);
    const ScaleLists& lists = textures_->scale_lists();
    EXPECT_EQ(lists.window, (std::unordered_set<const nvn_texture*>{&window}));
    EXPECT_EQ(lists.hud.size(), Textures::presented_kept);
    EXPECT_TRUE(lists.hud.contains(&listed));
    EXPECT_FALSE(lists.hud.contains(others.back()));
    EXPECT_EQ(textures_->ensure(listed)->info().extent.width, 64u);
}

// Drawn at four times the window's size, the picture is halved once (256 x 144 to 128 x 72) before
// the last blit, so that no linear blit reads from more than twice the target's size.
TEST_F(PresentJobTest, APictureFarAboveTheWindowsSizeIsHalvedFirst) {
    textures_->set_scale({.output = 4, .render = 4, .window_width = 64, .window_height = 36});
    constexpr std::array<Texel, 4> quadrants{
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}};
    nvn_texture& texture =
        make_texture(64, 36, [&](int x, int y) { return quadrants[(x >= 32) + 2 * (y >= 18)]; });
    ASSERT_EQ(textures_->ensure(texture)->info().extent.width, 256u);
    for (int frame = 1; frame <= 2; ++frame) {
        present({.texture = &texture});
        EXPECT_EQ(job_->counters().halvings, std::uint64_t(frame));
        // Letterboxed to 64 x 36 at y = 6; the filter blends the quadrants' edges.
        expect_picture([&](int x, int y) -> std::optional<Texel> {
            if (y < 6 || y >= 42)
                return black;
            if (std::abs(x - 32) < 3 || std::abs(y - 24) < 3 || y < 9 || y >= 39 || x < 3 ||
                x >= 61)
                return std::nullopt;
            return quadrants[(x >= 32) + 2 * (y >= 24)];
        });
    }
    EXPECT_EQ(job_->counters().unhalved, 0u);
    // At twice the size one linear blit suffices.
    textures_->set_scale({.output = 2, .render = 2, .window_width = 64, .window_height = 36});
    nvn_texture& twice = make_texture(64, 36, [&](int, int) { return quadrants[0]; });
    present({.texture = &twice});
    EXPECT_EQ(job_->counters().halvings, 2u);
    EXPECT_EQ(shown(32, 24), quadrants[0]);
}

TEST_F(PresentJobTest, NoTextureOrAFinalizedOneOrACropOutsideItShowsBlack) {
    nvn_texture& texture = make_texture(64, 48, pattern);
    present({.texture = &texture});
    EXPECT_EQ(shown(5, 5), pattern(5, 5));

    auto all_black = [](int, int) -> std::optional<Texel> { return black; };
    present({.texture = nullptr});
    expect_picture(all_black);
    present({.texture = &texture, .crop = {64, 0, 10, 10}});
    expect_picture(all_black);
    texture.finalized = true;
    present({.texture = &texture});
    expect_picture(all_black);
    texture.finalized = false;
    EXPECT_EQ(job_->counters().black, 3u);
    EXPECT_EQ(swapchain_->counters().presented, 4u);
    EXPECT_EQ(frames_ended_, 4);
}

TEST_F(PresentJobTest, AWindowWithoutAreaShowsNothingAndANewSizeMakesTheSwapchainAgain) {
    nvn_texture& texture = make_texture(64, 36, pattern);
    surface().resize({0, 0});  // minimised from the start: no swapchain, the frame still ends
    present({.texture = &texture});
    EXPECT_FALSE(swapchain_->exists());
    EXPECT_EQ(swapchain_->counters().not_presented, 1u);

    surface().resize({64, 48});
    present({.texture = &texture});
    surface().resize({80, 40});
    present({.texture = &texture});
    EXPECT_EQ(swapchain_->counters().remade, 1u);
    ASSERT_EQ(shot_extent_, (Extent{80, 40}));
    EXPECT_EQ(job_->placement().to, (PixelRectangle{4, 0, 71, 40}));
    EXPECT_EQ(shown(0, 20), black);
    EXPECT_EQ(shown(79, 20), black);
    EXPECT_EQ(frames_ended_, 3);

    // Many more presents than images or acquire semaphores, without waiting: each is taken again
    // only when it is free.
    job_->set_tap({});
    for (int i = 0; i < 20; ++i)
        job_->present({.texture = &texture});
    stream().wait_all();
    EXPECT_EQ(swapchain_->counters().presented, 22u);
}

// A headless surface offers no sRGB format: an sRGB texture leaves the images as they are, and
// the swapchain is not made again for it.
TEST_F(PresentJobTest, AnSrgbTextureKeepsTheImagesWhereTheSurfaceOffersNoSrgbFormat) {
    ASSERT_EQ(device().surface_formats().sdr_srgb.format, VK_FORMAT_UNDEFINED);
    nvn_texture& srgb = make_texture(64, 48, pattern, rgba8_srgb);
    nvn_texture& plain = make_texture(64, 48, pattern);
    for (nvn_texture* texture : {&plain, &srgb, &plain})
        present({.texture = texture});
    EXPECT_EQ(swapchain_->format(), device().surface_formats().sdr.format);
    EXPECT_EQ(swapchain_->counters().remade, 0u);
    EXPECT_EQ(job_->counters().pictures, 3u);
}

// HDR output on a headless surface, whose own 8-bit pair stands in for the HDR10 one: the
// picture is composed in SDR, and the HDR pass writes the swapchain image.
class HdrPresentTest : public PresentJobTest {
protected:
    void SetUp() override {
        surface().offer_as_hdr10({VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR});
        PresentJobTest::SetUp();
        compiler_ = *ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
        hdr_.emplace(HdrSettings{.mode = options::Hdr::on}, device().surface_formats(), surface());
        pass_.emplace(
            device(), compiler_->module(device(), CompileStage::vertex, hdr_vertex_glsl, "hdr"),
            compiler_->module(device(), CompileStage::fragment, hdr_fragment_glsl, "hdr"));
        job_->set_hdr(&*hdr_, &*pass_);
    }
    void TearDown() override {
        stream().wait_all();
        job_.reset();
        pass_.reset();
        hdr_.reset();
        PresentJobTest::TearDown();
    }

    std::unique_ptr<ShaderCompiler> compiler_;
    std::optional<HdrOutput> hdr_;
    std::optional<HdrPass> pass_;
};

// A new size makes the SDR picture again, which waits for all GPU work: the picture's commands
// are begun only after that (the validation layer sees any command recorded into a buffer that
// was already submitted).
TEST_F(HdrPresentTest, TheFirstPictureAfterANewSizeIsComposedWhole) {
    ASSERT_NE(device().surface_formats().hdr10.format, VK_FORMAT_UNDEFINED);
    nvn_texture& texture = make_texture(64, 48, pattern);
    present({.texture = &texture});
    EXPECT_EQ(swapchain_->colour_class(), ColourClass::hdr10);
    expect_picture([](int x, int y) -> std::optional<Texel> { return pattern(x, y); });
    for (const Extent size : {Extent{128, 96}, Extent{64, 48}}) {
        surface().resize(size);
        present({.texture = &texture});
        ASSERT_EQ(shot_extent_, size);
        EXPECT_EQ(job_->placement().to,
                  (PixelRectangle{0, 0, std::int32_t(size.width), std::int32_t(size.height)}));
    }
    expect_picture([](int x, int y) -> std::optional<Texel> { return pattern(x, y); });
    EXPECT_EQ(swapchain_->colour_class(), ColourClass::hdr10);
    EXPECT_EQ(swapchain_->counters().remade, 2u);
    EXPECT_EQ(swapchain_->counters().presented, 3u);
    EXPECT_FALSE(hdr_->refused());
}

// The job goes before the swapchain, as at the renderer's end. The command stream's fences say
// nothing of the presents, so the job's semaphores and its HDR picture may go only once the queue
// is idle, however the job was left.
TEST_F(HdrPresentTest, TheJobGoesOnlyOnceItsPicturesAreShown) {
    nvn_texture& texture = make_texture(64, 48, pattern);
    const struct {
        const char* name;
        std::function<void()> leave;
    } rows[] = {
        {"right after a present, with its work in flight",
         [&] { job_->present({.texture = &texture}); }},
        {"right after a new size, with its work in flight",
         [&] {
             present({.texture = &texture});
             surface().resize({128, 96});
             job_->present({.texture = &texture});
         }},
        {"after a picture held for the tick went out once its work was done",
         [&] {
             pacer_.plan = true;
             present({.texture = &texture});  // waits for the picture's work
             EXPECT_TRUE(swapchain_->held(0).pending);
             swapchain_->present_now(pacer_);
             pacer_.plan = false;
         }},
    };
    for (const auto& row : rows) {
        make_job();
        job_->set_hdr(&*hdr_, &*pass_);
        row.leave();
        const std::uint64_t before = messages();
        job_.reset();
        EXPECT_EQ(messages(), before) << row.name;
        stream().wait_all();
    }
    EXPECT_EQ(swapchain_->counters().presented, 4u);
}

// The present's own images, refused by the driver, end the host with each image's own call.
TEST_F(HdrPresentTest, ARefusedImageOfThePresentNamesItsOwnCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        bool (*refuse)(const VkImageCreateInfo&);
        const char* call;
    } images[] = {
        {[](const VkImageCreateInfo& info) { return info.arrayLayers == 2; },
         "vkCreateImage\\(V.device, &ci, NULL, &g_ovl.img\\) failed"},
        {[](const VkImageCreateInfo& info) { return info.extent.width == 16; },
         "vkCreateImage\\(V.device, &ci, NULL, &g_fl.img\\) failed"},
        {[](const VkImageCreateInfo& info) { return info.extent.width == 64; },  // the window's
         "vkCreateImage\\(V.device, &ci, NULL, &g_hdr.img\\) failed"},
    };
    nvn_texture& texture = make_texture(32, 24, pattern);
    auto& calls = const_cast<DeviceCalls&>(device().calls());
    static PFN_vkCreateImage make;
    static bool (*refuse)(const VkImageCreateInfo&);
    make = calls.vkCreateImage;
    for (const auto& image : images)
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                refuse = image.refuse;
                calls.vkCreateImage = [](VkDevice device, const VkImageCreateInfo* info,
                                         const VkAllocationCallbacks* callbacks, VkImage* made) {
                    return refuse(*info) ? VK_ERROR_OUT_OF_DEVICE_MEMORY
                                         : make(device, info, callbacks, made);
                };
                FlashDetector flashes(device(), allocator(), stream(), {.mode = 1});
                job_->set_flash_detector(&flashes, {});
                job_->set_background_bar(0.5f);
                present({.texture = &texture});
            },
            ::testing::ExitedWithCode(5), image.call);
}

TEST_F(PresentJobTest, APlannedPictureWaitsForThePacerOrTheNextPresent) {
    nvn_texture& texture = make_texture(64, 48, pattern);
    pacer_.plan = true;
    present({.texture = &texture});
    EXPECT_TRUE(swapchain_->held(0).pending);
    EXPECT_EQ(swapchain_->counters().presented, 1u);  // a frame counts once it is held
    // So does its time: the gap between presents runs from the hold, not from its later send.
    const auto held_at = swapchain_->timing().last;
    EXPECT_NE(held_at, std::chrono::steady_clock::time_point{});
    EXPECT_EQ(pacer_.shown, 0);
    present({.texture = &texture});  // the tick never came: the first picture goes out first
    EXPECT_EQ(pacer_.shown, 1);
    const auto second_held_at = swapchain_->timing().last;
    EXPECT_GT(second_held_at, held_at);
    EXPECT_EQ(swapchain_->timing().longest, second_held_at - held_at);
    swapchain_->present_now(pacer_);  // the tick
    EXPECT_FALSE(swapchain_->held(0).pending);
    EXPECT_EQ(swapchain_->timing().last, second_held_at);
    EXPECT_EQ(swapchain_->counters().presented, 2u);
    pacer_.plan = false;
    present({.texture = &texture});
    EXPECT_EQ(swapchain_->counters().presented, 3u);
    EXPECT_EQ(pacer_.shown, 3);
    EXPECT_EQ(job_->counters().held, 2u);
}

// A swapchain made again keeps the images' semaphores, which presents may still hold; the one of
// a held picture dropped on the way is signalled with no present to take it, and must not be
// signalled again by the next picture of its image (the validation layer would say so).
TEST_F(PresentJobTest, APictureDroppedByANewSwapchainLeavesNoSemaphoreSignalled) {
    nvn_texture& texture = make_texture(64, 48, pattern);
    present({.texture = &texture});
    pacer_.plan = true;
    present({.texture = &texture});
    ASSERT_TRUE(swapchain_->held(0).pending);
    job_->change_present_mode({});
    EXPECT_FALSE(swapchain_->held(0).pending);
    pacer_.plan = false;
    for (const Extent size : {Extent{64, 48}, Extent{80, 40}, Extent{64, 48}}) {
        surface().resize(size);
        for (int i = 0; i < 4; ++i)
            present({.texture = &texture});
    }
    expect_picture([](int x, int y) -> std::optional<Texel> { return pattern(x, y); });
    EXPECT_EQ(swapchain_->counters().remade, 3u);
}

// Counts the presents the device makes, the swapchain's and the job's alike.
class CountedPresents {
public:
    explicit CountedPresents(const Device& device)
        : calls_(const_cast<DeviceCalls&>(device.calls())) {
        real_ = calls_.vkQueuePresentKHR;
        made_ = 0;
        calls_.vkQueuePresentKHR = [](VkQueue queue, const VkPresentInfoKHR* info) {
            ++made_;
            return real_(queue, info);
        };
    }
    ~CountedPresents() { calls_.vkQueuePresentKHR = real_; }
    int made() const { return made_; }

private:
    DeviceCalls& calls_;
    static inline PFN_vkQueuePresentKHR real_ = nullptr;
    static inline int made_ = 0;
};

// The pacer hears of a frame presented at once before its present, which may wait for the display;
// of a frame held for its tick once it is sent; of a picture shown again never.
TEST_F(PresentJobTest, ThePacerHearsOfRealFramesBeforeTheirPresentOrAsTheHoldEnds) {
    nvn_texture& texture = make_texture(64, 48, pattern);
    const CountedPresents presents(device());
    std::vector<int> presents_before;
    pacer_.on_presented = [&] { presents_before.push_back(presents.made()); };
    present({.texture = &texture});
    EXPECT_EQ(presents_before, std::vector<int>{0});
    EXPECT_TRUE(job_->show_last());
    pacer_.plan = true;
    present({.texture = &texture});
    EXPECT_EQ(presents_before, std::vector<int>{0});
    swapchain_->present_now(pacer_);  // the tick
    EXPECT_EQ(presents_before, (std::vector<int>{0, 3}));
    EXPECT_EQ(swapchain_->counters().presented, 2u);
    EXPECT_EQ(swapchain_->counters().reached, 3u);
}

// The frame's start holds the game first; the captures and the name of the render thread, which
// the stall report reads, come after the hold.
TEST_F(PresentJobTest, TheCapturesAndThePresentThreadFollowTheHold) {
    nvn_texture& texture = make_texture(64, 48, pattern);
    PresentProgress progress;
    job_->set_progress(&progress, {});
    std::vector<std::string> steps;
    job_->set_frame_start(
        [&](Image* source, const PresentRequest&) {
            EXPECT_NE(source, nullptr);
            EXPECT_EQ(progress.stage, PresentStage::frame_start);
            EXPECT_EQ(progress.present_thread, 0u);
            job_->show_again(0.5f);
            steps.push_back("hold");
        },
        [&](Image* source, const PresentRequest&) {
            EXPECT_NE(source, nullptr);
            EXPECT_EQ(progress.stage, PresentStage::outside);
            EXPECT_EQ(progress.present_thread, platform::current_thread_id());
            job_->show_again(0.5f);  // past the hold: nothing
            steps.push_back("captures");
        });
    present({.texture = &texture});
    EXPECT_EQ(steps, (std::vector<std::string>{"hold", "captures"}));
    EXPECT_EQ(job_->counters().shown_again, 1u);
}

// Each step of the job lands in its own part of the slow-present line: the captures after the
// hold, and the frame's end work (the textures made ahead, the reports) after the front end's
// books.
TEST_F(PresentJobTest, TheSlowPresentLineGivesEachStepItsOwnPart) {
    using namespace std::chrono_literals;
    nvn_texture& texture = make_texture(64, 48, pattern);
    PresentTimes::Time now{};
    job_->set_clock([&] { return now; });
    job_->set_frame_start([&](Image*, const PresentRequest&) { now += 1ms; },
                          [&](Image*, const PresentRequest&) { now += 2ms; });
    on_frame_end_ = [&] {
        now += 3ms;  // the front end's books
        job_->note(PresentTimes::after_frame_end);
        now += 4ms;  // the walk and the reports
    };
    const ActivityGate gate;
    AfterPresent after({.slow_present_ms = 1}, gate);
    std::string line;
    job_->set_job_end([&](const PresentTimes& times) {
        after.frame_end(5, {}, times, times.at[PresentTimes::after_frame_end]);
        line = after.slow_present(times);
    });
    present({.texture = &texture});
    EXPECT_EQ(line,
              "nvn_vk_presentlong: frame 5 (no fight): present job 10.00 ms = barrier and "
              "first-run hold 1.00 + pictures 2.00 + the kept present of the frame before "
              "(queue-present) 0.00 + acquire 0.00 + blit recorded 0.00 + its submission 0.00 + "
              "defer or queue-present 0.00 + front end frame end (frame marks, hitch table, log "
              "flush, list collect) 3.00 + our reports and look-ahead 4.00\n");
}

// The pacer counts the pictures of fight frames, as the activity gate tells them.
TEST_F(PresentJobTest, ThePacerHearsWhichPicturesAreOfFightFrames) {
    nvn_texture& texture = make_texture(64, 48, pattern);
    ActivityGate gate;
    job_->set_activity(&gate);
    std::int64_t frame = 1;
    for (const bool fight : {false, true, true, false}) {
        gate.frame_presented(frame++, fight);
        present({.texture = &texture});
    }
    EXPECT_EQ(pacer_.fights, (std::vector<bool>{false, true, true, false}));
}

// The screenshots are of the window texture as the game left it, and ffmpeg reads them back.
TEST_F(PresentJobTest, ChosenFramesAndFightFramesAreSavedAsPicturesAViewerOpens) {
    const ks::test::Scratch scratch;
    Screenshots shots(*textures_, {.folder = scratch.path(), .frame = 3});
    FrameMarkers markers;
    std::int64_t frame = 0;
    job_->set_frame_start([&](Image* source, const PresentRequest& request) {
        shots.take(source, request, frame, markers);
    });
    nvn_texture& texture = make_texture(20, 12, pattern);
    for (frame = 1; frame <= 4; ++frame)
        present({.texture = &texture, .fight_frame = frame == 2 ? 42 : 0});
    present({});  // no window texture: nothing to save
    shots.wait();
    EXPECT_EQ(shots.saved(), 2u);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        names.push_back(entry.path().filename());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"fight_00042.bmp", "frame_3.bmp"}));
    for (const char* name : {"frame_3.bmp", "fight_00042.bmp"}) {
        const Path raw = scratch / (std::string(name) + ".rgba");
        ks::test::output_of({"ffmpeg",
                             {"-v", "error", "-i", (scratch / name).native(), "-f", "rawvideo",
                              "-pix_fmt", "rgba", raw.native()}});
        const Result<Bytes> decoded = read_file(raw);
        ASSERT_TRUE(decoded) << name;
        ASSERT_EQ(decoded->size(), 20u * 12 * 4) << name;
        int wrong = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x)
                wrong += std::memcmp(&(*decoded)[(y * 20 + x) * 4], pattern(x, y).data(), 4) != 0;
        EXPECT_EQ(wrong, 0) << name;
    }
}

// A window texture drawn at twice the game's size is saved at the game's size, or at its own with
// KS_VK_SHOT_NATIVE.
TEST_F(PresentJobTest, AScaledWindowTextureIsSavedAtItsOwnSizeWhenAskedTo) {
    textures_->set_scale({.output = 2, .render = 2, .window_width = 20, .window_height = 12});
    nvn_texture& texture = make_texture(20, 12, pattern);
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "game size");
        const ks::test::Scratch scratch;
        Screenshots shots(*textures_, {.folder = scratch.path(), .frame = 1, .native = native});
        FrameMarkers markers;
        job_->set_frame_start([&](Image* source, const PresentRequest& request) {
            shots.take(source, request, 1, markers);
        });
        present({.texture = &texture});
        shots.wait();
        ASSERT_EQ(shots.saved(), 1u);
        const Bytes bmp = ks::test::must(read_file(scratch / "frame_1.bmp"));
        ASSERT_GE(bmp.size(), 26u);
        EXPECT_EQ(load<std::int32_t>(&bmp[18]), native ? 40 : 20);
        EXPECT_EQ(std::abs(load<std::int32_t>(&bmp[22])), native ? 24 : 12);
    }
}

// A white frame after dark ones is read back eight presents later and reported once.
TEST_F(PresentJobTest, AWhiteFrameAfterDarkOnesIsReportedOnceInTheFlashFile) {
    const ks::test::Scratch scratch;
    FlashDetector flashes(device(), allocator(), stream(),
                          {.mode = 1, .file = scratch / "g_flash.txt"});
    int draws = 0;
    job_->set_flash_detector(&flashes, [&](FlashRecord& record) {
        record.draws = draws;
        record.fight = draws == 3;
    });
    nvn_texture& dark = make_texture(32, 18, [](int, int) { return Texel{30, 40, 35, 255}; });
    nvn_texture& white = make_texture(32, 18, [](int, int) { return Texel{250, 250, 250, 255}; });
    for (int frame = 0; frame < 20; ++frame) {
        draws = frame;
        if (frame == 2)  // held at a loading screen: shown twice more
            job_->set_frame_start([&](Image*, const PresentRequest&) {
                job_->show_again(0.5f);
                job_->show_again(0.7f);
                stream().wait_all();  // before the picture's read-back is made again
            });
        present({.texture = frame == 3 ? &white : &dark});
        job_->set_frame_start({});
    }
    EXPECT_EQ(flashes.counters().frames, 20u);
    EXPECT_EQ(flashes.counters().looked_at, 12u) << "the last eight are not read back yet";
    EXPECT_EQ(flashes.counters().flashes, 1u);
    EXPECT_EQ(flashes.counters().jumps, 0u);
    const std::string text = scratch.read("g_flash.txt");
    // (5 G + 2 R + B) / 8 of the dark texels
    EXPECT_NE(text.find("WHITE FLASH"), std::string::npos) << text;
    EXPECT_NE(text.find("brightness 36 -> 250 and back"), std::string::npos) << text;
    EXPECT_EQ(text.find("WHITE FLASH"), text.rfind("WHITE FLASH"));
    // Each frame's line carries its own counts.
    EXPECT_NE(text.find("cells near white | 2 draws, 0 passes, 0 clears"), std::string::npos)
        << text;
    EXPECT_NE(text.find("not a fight frame, 2 extra presents of a held loading screen"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("144 of 144 cells near white | 3 draws"), std::string::npos) << text;
    EXPECT_NE(text.find("FIGHT frame, 0 extra presents"), std::string::npos) << text;
}

// A run reports 40 flashes at most: the 41st is counted and written nowhere.
TEST_F(PresentJobTest, TheFlashDetectorWritesFortyReportsAtMost) {
    const ks::test::Scratch scratch;
    FlashDetector flashes(device(), allocator(), stream(),
                          {.mode = 1, .file = scratch / "g_flash.txt"});
    job_->set_flash_detector(&flashes, [](FlashRecord&) {});
    nvn_texture& dark = make_texture(16, 9, [](int, int) { return Texel{30, 40, 35, 255}; });
    nvn_texture& white = make_texture(16, 9, [](int, int) { return Texel{250, 250, 250, 255}; });
    // Dark, dark, white, dark: a flash every four frames, and eight more to read the last back.
    for (int frame = 0; frame < 41 * 4 + FlashDetector::slots; ++frame)
        present({.texture = frame % 4 == 2 ? &white : &dark});
    EXPECT_EQ(flashes.counters().flashes, 41u);
    EXPECT_EQ(flashes.counters().reports, 40u);
    const std::string text = scratch.read("g_flash.txt");
    std::size_t reports = 0;
    for (std::size_t at = text.find("WHITE FLASH"); at != std::string::npos;
         at = text.find("WHITE FLASH", at + 1))
        ++reports;
    EXPECT_EQ(reports, 40u);
}

// A hold shows the frame's picture again with a bar near the bottom: a dark frame and the light
// fill up to the fraction, kept inside a small window.
TEST_F(PresentJobTest, APictureShownAgainWhileHeldCarriesTheProgressBar) {
    nvn_texture& texture = make_texture(64, 48, pattern);
    bool checked = false;
    job_->set_frame_start([&](Image*, const PresentRequest&) {
        job_->show_again(0.5f);
        stream().wait_all();
        // 64 x 48: margin 6, length 52, 2 lines thick from row 45, the frame 2 wider each way.
        const Texel light{235, 235, 235, 255}, dark{15, 15, 15, 255};
        expect_picture([&](int x, int y) -> std::optional<Texel> {
            if (x >= 6 && x < 32 && y >= 45 && y < 47)
                return light;
            if (x >= 4 && x < 60 && y >= 43)
                return dark;
            return pattern(x, y);
        });
        checked = true;
    });
    present({.texture = &texture});
    EXPECT_TRUE(checked);
    // The frame itself is shown after, without the bar.
    expect_picture([](int x, int y) -> std::optional<Texel> { return pattern(x, y); });
    EXPECT_EQ(job_->counters().shown_again, 1u);
    EXPECT_EQ(job_->counters().progress_bars, 1u);
    EXPECT_EQ(swapchain_->counters().presented, 1u);  // a picture shown again is not a frame
    EXPECT_EQ(pacer_.shown, 1);
    EXPECT_EQ(frames_ended_, 1);
    job_->show_again(0.5f);  // outside a present: nothing
    EXPECT_EQ(job_->counters().shown_again, 1u);
}

// The first-run screen shows a black window for the splash, without the bar; the preparation
// behind the game puts its bar on every frame until it is turned off.
TEST_F(PresentJobTest, TheFirstRunScreenIsBlackAndThePreparationBarRidesOnFrames) {
    nvn_texture& texture = make_texture(64, 48, pattern);
    bool checked = false;
    job_->set_frame_start([&](Image*, const PresentRequest&) {
        if (checked)
            return;
        job_->show_again(0.5f, true);
        stream().wait_all();
        expect_picture([](int, int) -> std::optional<Texel> { return Texel{0, 0, 0, 255}; });
        checked = true;
    });
    job_->set_background_bar(0.25f);
    present({.texture = &texture});
    EXPECT_TRUE(checked);
    const Texel light{235, 235, 235, 255}, dark{15, 15, 15, 255};
    expect_picture([&](int x, int y) -> std::optional<Texel> {
        if (x >= 6 && x < 19 && y >= 45 && y < 47)
            return light;
        if (x >= 4 && x < 60 && y >= 43)
            return dark;
        return pattern(x, y);
    });
    job_->set_background_bar(std::nullopt);
    present({.texture = &texture});
    expect_picture([](int x, int y) -> std::optional<Texel> { return pattern(x, y); });
}

std::vector<std::string> names_in(const Path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
}

// Bursts in fights, one battle frame, and a capture each time the draw diagnostics raise their
// trigger.
TEST_F(PresentJobTest, BurstsBattleFramesAndTriggeredCapturesAreSaved) {
    const ks::test::Scratch scratch;
    const Path temp = scratch / "temp";
    std::filesystem::create_directories(temp);
    Screenshots shots(*textures_, {.folder = scratch / "shots",
                                   .burst_period = 2,
                                   .burst_frames = 1,
                                   .burst_start = 1,
                                   .battle = 2,
                                   .trigger_folder = temp});
    std::filesystem::create_directories(scratch / "shots");
    bool triggered = false;
    int asked = 0;
    shots.set_capture_trigger([&] {
        ++asked;
        return std::exchange(triggered, false);
    });
    FrameMarkers markers;
    nvn_texture& texture = make_texture(8, 8, pattern);
    Image* image = textures_->ensure(texture);
    ASSERT_NE(image, nullptr);
    testing::internal::CaptureStdout();
    for (std::int64_t frame = 1; frame <= 6; ++frame) {
        triggered = frame == 3 || frame == 6;
        shots.wait();
        if (frame == 6)
            ASSERT_TRUE(std::filesystem::exists(temp / "uwcap_3.bmp"));
        const bool fight = frame >= 2 && frame <= 5;  // fight frames 1 to 4
        shots.take(image, {.texture = &texture}, frame, markers, fight, frame >= 4 ? frame - 3 : 0);
        EXPECT_FALSE(triggered) << "taken at frame " << frame;
    }
    triggered = true;
    shots.take(nullptr, {}, 7, markers);  // no window texture: the trigger waits for one
    EXPECT_TRUE(triggered);
    EXPECT_EQ(asked, 6);
    shots.wait();
    core::stdout_buffer_flush();
    // The diagnostics print the capture's line; the picture adds none.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("UWCAP"), std::string::npos);
    EXPECT_EQ(
        names_in(scratch / "shots"),
        (std::vector<std::string>{"battle_2.bmp", "burst_000002_3.bmp", "burst_000004_5.bmp"}));
    EXPECT_EQ(names_in(temp), (std::vector<std::string>{"uwcap_3.bmp", "uwcap_6.bmp"}));
}

// Holding the capture key saves twelve frames once; a press after it was let go starts the next.
TEST_F(PresentJobTest, TheCaptureKeySavesTwelveFramesAPress) {
    const ks::test::Scratch scratch;
    bool down = false;
    Screenshots shots(*textures_, {.folder = scratch.path(), .capture_key = 120},
                      [&](int key) { return key == 120 && down; });
    FrameMarkers markers;
    nvn_texture& texture = make_texture(4, 4, pattern);
    Image* image = textures_->ensure(texture);
    ASSERT_NE(image, nullptr);
    std::vector<std::int32_t> tags;  // for the frame after each
    for (std::int64_t frame = 1; frame <= 70; ++frame) {
        down = (frame >= 5 && frame < 35) || frame == 50;
        shots.take(image, {.texture = &texture}, frame, markers);
        tags.push_back(markers.take_pending_tag());
    }
    shots.wait();
    // While more frames of a series follow, the next one's draws are tagged.
    for (std::int64_t frame = 1; frame <= 70; ++frame) {
        const bool follows = (frame >= 5 && frame < 16) || (frame >= 50 && frame < 61);
        EXPECT_EQ(tags[frame - 1], follows ? 100000 + frame + 1 : 0) << frame;
    }
    std::vector<std::string> expected;
    for (int frame = 5; frame <= 16; ++frame)
        expected.push_back(fmt::format("cap_01_{}.bmp", frame));
    for (int frame = 50; frame <= 61; ++frame)
        expected.push_back(fmt::format("cap_02_{}.bmp", frame));
    std::ranges::sort(expected);
    EXPECT_EQ(names_in(scratch.path()), expected);
}

}  // namespace
}  // namespace ks::gfx::vk

namespace ks::gfx::vk {
namespace {

// The settings panel's job on the present job: a change of the vertical sync makes the swapchain
// again once with the new mode; with the panel open the last frame is shown again (the game
// presents none while held), and without flags or an open panel the job does nothing.
TEST_F(PresentJobTest, TheSettingsJobRemakesTheSwapchainOnceAndShowsTheHeldFrameAgain) {
    unsigned flags = 0;
    bool open = false;
    options::gfx_options live;
    std::vector<std::string> calls;
    SettingsJob settings({
        .take_flags = [&] { return std::exchange(flags, 0u); },
        .options = [&] { return live; },
        .wait_all = [&] { stream().wait_all(); },
        .change_samplers = [&](const options::gfx_options& options) -> std::optional<std::size_t> {
            calls.push_back(fmt::format("samplers {}", options.anisotropic_filtering));
            return 3;
        },
        .change_present_mode =
            [&](const options::gfx_options& options) {
                PresentModeSettings present;
                present.vsync = options.vsync;
                job_->change_present_mode(present);
            },
        .change_resolution_scale =
            [&](float scale) { calls.push_back(fmt::format("scale {}", scale)); },
        .panel_open = [&] { return open; },
        .show_again = [&] { job_->show_last(); },
    });

    settings.run();  // before any present, nothing to do
    nvn_texture& texture = make_texture(64, 48, pattern);
    present({.texture = &texture});
    ASSERT_TRUE(swapchain_->exists());
    EXPECT_EQ(swapchain_->present_mode(), VK_PRESENT_MODE_MAILBOX_KHR);

    live.vsync = options::Vsync::on;
    live.anisotropic_filtering = 8;
    live.resolution_scale = 1.5f;
    flags = 1 | 2 | 4;
    open = true;
    shot_.reset();
    settings.run();
    stream().wait_all();
    EXPECT_EQ(swapchain_->counters().remade, 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"samplers 8", "scale 1.5"}));
    // The held frame was shown on a new swapchain of the mode asked for.
    ASSERT_TRUE(shot_.has_value());
    expect_picture([](int x, int y) -> std::optional<Texel> { return pattern(x, y); });
    EXPECT_EQ(swapchain_->present_mode(), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(job_->counters().shown_again, 1u);
    EXPECT_EQ(frames_ended_, 1) << "a picture shown again ends no frame";

    open = false;
    settings.run();
    stream().wait_all();
    EXPECT_EQ(swapchain_->counters().remade, 1u);
    EXPECT_EQ(job_->counters().shown_again, 1u);
    EXPECT_EQ(swapchain_->counters().presented, 1u);  // the frame, not its picture shown again
    // Both reached the window: the stall watchdog sees the held game's window alive.
    EXPECT_EQ(swapchain_->counters().reached, 2u);
    EXPECT_EQ(settings.counters().present_mode_changes, 1u);
}

}  // namespace
}  // namespace ks::gfx::vk

namespace ks::gfx::vk {
namespace {

// In the test mode of frame generation each frame is two pictures: the copy in between goes out
// at once and names the frame behind it, which waits for the present deadline.
TEST_F(PresentJobTest, FrameGenerationsTestModeShowsTwoPicturesAFrameTheSecondAtTheDeadline) {
    GeneratedPicture generation(device(), allocator(), stream(), {.mode = GenerationMode::test});
    job_->set_generation(&generation, [] { return false; });
    nvn_texture& texture = make_texture(64, 48, pattern);
    for (int frame = 1; frame <= 3; ++frame) {
        present({.texture = &texture});
        EXPECT_EQ(taps_, 2 * frame);
        expect_picture(pattern);  // the frame behind, as the game drew it
        EXPECT_EQ(pacer_.arms, frame);
        EXPECT_TRUE(swapchain_->held(1).pending);
        // One frame each, counted as it is held; the pacer hears of it as it goes out.
        EXPECT_EQ(swapchain_->counters().presented, std::uint64_t(frame));
        EXPECT_EQ(pacer_.shown, frame - 1);
        swapchain_->present_late(pacer_);  // the deadline's post
        EXPECT_FALSE(swapchain_->held(1).pending);
        EXPECT_EQ(pacer_.shown, frame);
    }
    EXPECT_EQ(generation.counters().pictures, 3u);
    EXPECT_EQ(generation.counters().remade, 1u);
    EXPECT_EQ(frames_ended_, 3);

    // Another window picture makes the images again; a frame whose late present was not posted
    // is shown by the next present at the latest.
    nvn_texture& wider = make_texture(64, 36, pattern);
    present({.texture = &wider});
    present({.texture = &wider});
    EXPECT_EQ(generation.counters().remade, 2u);
    EXPECT_EQ(swapchain_->counters().presented, 5u);
    EXPECT_EQ(pacer_.shown, 4);
    EXPECT_TRUE(swapchain_->held(1).pending);
}

// A vendor's mode hands the generator the window picture and the picture to make in their
// layouts, tells it whether the frame before had a picture, and shows what it made; a refusal
// shows the frame alone.
TEST_F(PresentJobTest, AVendorsGeneratorIsHandedThePicturesAndItsPictureIsShownFirst) {
    GeneratedPicture generation(device(), allocator(), stream(),
                                {.mode = GenerationMode::fsr, .upscaler_on = true});
    std::vector<bool> missed;
    bool refuse = false;
    generation.set_generator([&](const GeneratorCall& call) {
        EXPECT_EQ(call.window.layout(), ImageLayout::shader_read);
        EXPECT_EQ(call.hudless.layout(), ImageLayout::shader_read);
        EXPECT_EQ(call.picture.layout(), ImageLayout::general);
        missed.push_back(call.missed_previous);
        if (refuse)
            return false;
        const VkClearColorValue white{.float32 = {1, 1, 1, 1}};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        device().calls().vkCmdClearColorImage(call.cmd, call.picture.handle(),
                                              VK_IMAGE_LAYOUT_GENERAL, &white, 1, &range);
        return true;
    });
    job_->set_generation(&generation, [] { return true; });
    nvn_texture& texture = make_texture(64, 48, pattern);
    present({.texture = &texture});
    EXPECT_EQ(taps_, 2);
    ASSERT_NE(generation.picture(), nullptr);
    const Bytes made = read_image(*generation.picture(), 0, 0);
    EXPECT_TRUE(std::ranges::all_of(made, [](std::uint8_t byte) { return byte == 255; }))
        << "the generator's picture";
    expect_picture(pattern);  // the frame behind it
    present({.texture = &texture});
    EXPECT_EQ(taps_, 4);
    refuse = true;
    present({.texture = &texture});
    EXPECT_EQ(taps_, 5) << "the frame alone";
    refuse = false;
    present({.texture = &texture});
    EXPECT_EQ(missed, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(generation.counters().pictures, 3u);
}

// KS_FG_HUDSHOT: at the frame it names, the frame is saved, then the picture without the head-up
// display over it, once.
TEST_F(PresentJobTest, TheHudShotSavesTheFrameAndThePictureWithoutTheHudOnce) {
    GeneratedPicture generation(device(), allocator(), stream(),
                                {.mode = GenerationMode::test, .hud_shot = nvn_frame_number()});
    std::vector<std::string> saved;
    generation.set_window_shot(
        [&](nvn_texture&, const std::string& name) { saved.push_back(name); });
    job_->set_generation(&generation, [] { return false; });
    nvn_texture& texture = make_texture(64, 48, pattern);
    testing::internal::CaptureStdout();
    present({.texture = &texture});
    present({.texture = &texture});
    core::stdout_buffer_flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string frame = std::to_string(nvn_frame_number());
    EXPECT_EQ(saved, (std::vector<std::string>{"fg_frame_" + frame + ".bmp",
                                               "fg_hudless_" + frame + ".bmp"}));
    EXPECT_NE(printed.find("nvn_vk_fg: TEST: the frame and its picture without the HUD saved at "
                           "F.frame " +
                           frame + " (HUD-less copy of this frame: no, the whole frame)\n"),
              std::string::npos)
        << printed;
    expect_picture(pattern);
}

// With the pacer planning the presents, the picture in between waits for its tick while the
// frame behind it is recorded: neither goes out before the tick, and the deadline is armed when
// the picture in between is shown.
TEST_F(PresentJobTest, FrameGenerationUnderThePacerHoldsThePictureInBetweenForTheTick) {
    GeneratedPicture generation(device(), allocator(), stream(), {.mode = GenerationMode::test});
    job_->set_generation(&generation, [] { return false; });
    pacer_.plan = true;
    nvn_texture& texture = make_texture(64, 48, pattern);
    present({.texture = &texture});
    EXPECT_EQ(taps_, 2);
    EXPECT_TRUE(swapchain_->held(0).pending) << "the picture in between waits for the tick";
    EXPECT_TRUE(swapchain_->held(1).pending);
    EXPECT_EQ(swapchain_->counters().presented, 1u);  // the frame, held behind the picture
    swapchain_->present_late(pacer_);                 // too early: the tick has not come
    EXPECT_TRUE(swapchain_->held(1).pending);
    swapchain_->present_now(pacer_);  // the tick
    EXPECT_FALSE(swapchain_->held(0).pending);
    EXPECT_EQ(pacer_.shown, 0) << "the picture in between is not a frame";
    EXPECT_EQ(pacer_.arms, 1);
    swapchain_->present_late(pacer_);
    EXPECT_FALSE(swapchain_->held(1).pending);
    EXPECT_EQ(pacer_.shown, 1);
    EXPECT_EQ(swapchain_->counters().presented, 1u);
}

TEST(FrameGenerationHandoff, HalfAnIntervalWithinItsBoundsAndTheGatesInOrder) {
    using std::chrono::microseconds, std::chrono::milliseconds, std::chrono::nanoseconds;
    EXPECT_EQ(half_interval(std::nullopt), nanoseconds(1'000'000'000 / 60 / 2));
    EXPECT_EQ(half_interval(milliseconds(20)), milliseconds(10));
    EXPECT_EQ(half_interval(std::chrono::seconds(3)), milliseconds(25));          // a long pause
    EXPECT_EQ(half_interval(milliseconds(1)), nanoseconds(1'000'000'000 / 480));  // 1000 fps

    const nanoseconds at_60 = half_interval(std::nullopt);
    struct Row {
        const char* name;
        GateFacts facts;
        GenerationGate gate;
    };
    const Row rows[] = {
        {"test mode, nothing known of the display",
         {.mode = GenerationMode::test, .half = at_60},
         GenerationGate::open},
        {"fsr without an upscaler run",
         {.mode = GenerationMode::fsr, .upscaler_on = true, .half = at_60},
         GenerationGate::upscaler_did_not_run},
        {"dlss with the upscaler off",
         {.mode = GenerationMode::dlss, .upscaler_ran = true, .half = at_60},
         GenerationGate::needs_upscaler},
        {"144 Hz under fifo at 60 fps",
         {.mode = GenerationMode::test, .refresh_hz = 144, .half = at_60},
         GenerationGate::open},
        {"60 Hz under fifo at 60 fps",
         {.mode = GenerationMode::test, .refresh_hz = 60, .half = at_60},
         GenerationGate::display_too_slow},
        {"60 Hz with the relaxed fifo",
         {.mode = GenerationMode::test,
          .present_mode = VK_PRESENT_MODE_FIFO_RELAXED_KHR,
          .refresh_hz = 60,
          .half = at_60},
         GenerationGate::display_too_slow},
        {"60 Hz without waiting",
         {.mode = GenerationMode::test,
          .present_mode = VK_PRESENT_MODE_IMMEDIATE_KHR,
          .refresh_hz = 60,
          .half = at_60},
         GenerationGate::open},
    };
    for (const Row& row : rows)
        EXPECT_EQ(generation_gate(row.facts), row.gate) << row.name;
    EXPECT_FALSE(gate_reason(GenerationGate::display_too_slow).empty());
    EXPECT_TRUE(gate_reason(GenerationGate::upscaler_did_not_run).empty());

    EXPECT_EQ(generation_mode(options::FrameGeneration::off, "3"), GenerationMode::test);
    EXPECT_EQ(generation_mode(options::FrameGeneration::fsr, "0"), GenerationMode::off);
    EXPECT_EQ(generation_mode(options::FrameGeneration::dlss, "4"), GenerationMode::dlss);
    EXPECT_EQ(generation_mode(options::FrameGeneration::test, std::nullopt), GenerationMode::test);
    EXPECT_EQ(generation_mode_name(GenerationMode::test), "test");
}

}  // namespace
}  // namespace ks::gfx::vk
