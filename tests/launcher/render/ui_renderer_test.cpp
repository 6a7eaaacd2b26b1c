// The renderer draws known draw lists into an image of its own; the pixels read back are compared
// with what the blending rule gives on the CPU.
#include "launcher/render/ui_renderer.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace ks::launcher::render {
namespace {

using Rgba = std::array<int, 4>;

// Premultiplied "over": what the pipeline's blending computes, in bytes.
Rgba over(Rgba source, Rgba destination) {
    // Alpha follows the same formula as the colours. Half white {128, 128, 128, 128} over opaque
    // blue {0, 0, 255, 255} keeps 127/255 of the blue and gives {128, 128, 255, 255}.
    Rgba out;
    for (int i = 0; i < 4; ++i)
        out[i] = int(std::lround(source[i] + destination[i] * (1 - source[3] / 255.0)));
    return out;
}

// A straight vertex colour as the shader premultiplies it.
Rgba premultiplied(Rgba straight) {
    // Only the colours are scaled and alpha passes through: {255, 255, 255, 128} becomes {128,
    // 128, 128, 128}.
    return {int(std::lround(straight[0] * straight[3] / 255.0)),
            int(std::lround(straight[1] * straight[3] / 255.0)),
            int(std::lround(straight[2] * straight[3] / 255.0)), straight[3]};
}

// Holds a GPU device, a renderer and an ImGui context for one test, without a window. A test calls
// draw() first, which leaves the image in pixels_, then looks at single pixels with at().
class UiRendererTest : public testing::Test {
protected:
    static constexpr std::uint32_t size = 128;
    // The same opaque blue twice, as bytes to compare with and as floats to clear with; the two
    // must change together.
    static constexpr Rgba clear_bytes{0, 0, 255, 255};
    static constexpr SDL_FColor clear{0, 0, 1, 1};

    void SetUp() override {
        // The hint has to come before SDL_Init, which picks the video driver.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        device_ = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
        ASSERT_NE(device_, nullptr) << SDL_GetError();
        auto made = UiRenderer::create(device_, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM);
        ASSERT_TRUE(made) << made.error();
        renderer_ = std::move(*made);

        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {float(size), float(size)};
        // Keeps ImGui from saving its settings to a file.
        io.IniFilename = nullptr;
        unsigned char* atlas;
        int width, height;
        // Called for its side effect: it builds the font atlas, which NewFrame needs. The pixels
        // themselves are not uploaded.
        io.Fonts->GetTexDataAsRGBA32(&atlas, &width, &height);
        io.Fonts->SetTexID(nullptr);  // the renderer's white texture stands in for the atlas
    }

    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, so the context and the device may
        // not exist yet.
        if (ImGui::GetCurrentContext() != nullptr)
            ImGui::DestroyContext();
        // The renderer was created on the device, so it goes first; left to the member's
        // destructor, it would outlive the device.
        renderer_.reset();
        if (device_ != nullptr)
            SDL_DestroyGPUDevice(device_);
        SDL_Quit();
    }

    // Draws what `fill` puts in a draw list and reads the pixels back.
    template <typename Fill>
    void draw(Fill fill, ImVec2 scale = {1, 1}) {
        ImGui::GetIO().DisplayFramebufferScale = scale;
        ImGui::NewFrame();
        // The foreground list needs no ImGui window and takes display coordinates, so a test's
        // numbers are positions in the image at scale 1.
        fill(*ImGui::GetForegroundDrawList());
        ImGui::Render();
        // The target grows with the scale while DisplaySize stays at 128: a scale of 2 gives 256
        // by 256 pixels.
        const std::uint32_t width = std::uint32_t(size * scale.x);
        const std::uint32_t height = std::uint32_t(size * scale.y);
        auto pixels = renderer_->draw_to_pixels(*ImGui::GetDrawData(), width, height, clear);
        ASSERT_TRUE(pixels) << pixels.error();
        pixels_ = std::move(*pixels);
        width_ = width;
    }

    Rgba at(int x, int y) const {
        // Rows follow one another without padding, four bytes a pixel: with a width of 128, at(1,
        // 2) starts at byte (2 * 128 + 1) * 4 = 1028. Nothing checks the range, so x and y must
        // lie inside the last image drawn.
        const std::uint8_t* p = &pixels_[(std::size_t(y) * width_ + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // Allows a difference of one step in each channel, since the GPU may round a blended value
    // differently from the CPU.
    void expect_near(Rgba got, Rgba want, const char* what) const {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], want[i], 1) << what << " channel " << i;
    }

    SDL_GPUDevice* device_ = nullptr;
    std::unique_ptr<UiRenderer> renderer_;
    std::vector<std::uint8_t> pixels_;
    // Row length of the image in pixels_, which differs from size when draw() is given a scale.
    std::uint32_t width_ = 0;
};

TEST_F(UiRendererTest, ClearsAFrameWithoutGeometry) {
    draw([](ImDrawList&) {});
    // Compared exactly, as nothing is blended and 0 and 1 convert to 0 and 255 without rounding.
    EXPECT_EQ(at(0, 0), clear_bytes);
    EXPECT_EQ(at(127, 127), clear_bytes);
}

TEST_F(UiRendererTest, BlendsColouredGeometryOverTheTarget) {
    const Rgba red{255, 0, 0, 255}, half_white{255, 255, 255, 128};
    draw([&](ImDrawList& list) {
        list.AddRectFilled({10, 10}, {30, 30}, IM_COL32(red[0], red[1], red[2], red[3]));
        list.AddRectFilled({40, 10}, {60, 30}, IM_COL32(255, 255, 255, 128));
    });
    expect_near(at(20, 20), red, "opaque");
    expect_near(at(9, 20), clear_bytes, "beside it");
    expect_near(at(50, 20), over(premultiplied(half_white), clear_bytes), "half covered");
}

TEST_F(UiRendererTest, SamplesPremultipliedTextures) {
    // Four texels drawn one to one, so that each pixel's centre is a texel's centre.
    const std::uint8_t texels[] = {100, 50,  25, 128, 255, 0, 0, 255,  //
                                   0,   255, 0,  255, 0,   0, 0, 0};
    // Two rows of two: translucent and red above, green and empty below. The colours are already
    // multiplied by alpha, so none exceeds it.
    auto texture = renderer_->create_texture(texels, 2, 2);
    ASSERT_TRUE(texture) << texture.error();
    draw([&](ImDrawList& list) {
        list.AddImage(*texture, {40, 40}, {42, 42});
        // Tinted by a straight vertex colour of half alpha.
        list.AddImage(*texture, {50, 50}, {52, 52}, {0, 0}, {1, 1}, IM_COL32(255, 255, 255, 128));
    });
    expect_near(at(40, 40), over({100, 50, 25, 128}, clear_bytes), "translucent texel");
    expect_near(at(41, 40), {255, 0, 0, 255}, "opaque texel");
    expect_near(at(40, 41), {0, 255, 0, 255}, "green texel");
    expect_near(at(41, 41), clear_bytes, "empty texel");
    // The tint scales all four channels of the red texel, giving {128, 0, 0, 128}; over the blue
    // that makes {128, 0, 127, 255}.
    expect_near(at(51, 50), over({128, 0, 0, 128}, clear_bytes), "tinted texel");
    renderer_->release_texture(*texture);
}

TEST_F(UiRendererTest, ClipsToTheCommandsRectangle) {
    draw([](ImDrawList& list) {
        // The rectangle spans x from 40 to 70 and the clip only 50 to 60, so the pixels at 45 and
        // 65 stay blue through clipping alone.
        list.PushClipRect({50, 0}, {60, 128});
        list.AddRectFilled({40, 10}, {70, 20}, IM_COL32(0, 255, 0, 255));
        list.PopClipRect();
    });
    expect_near(at(45, 15), clear_bytes, "left of the clip");
    expect_near(at(55, 15), {0, 255, 0, 255}, "inside");
    expect_near(at(65, 15), clear_bytes, "right of the clip");
}

TEST_F(UiRendererTest, TransformCallbacksMoveWhatFollows) {
    // The draw list keeps only pointers to these, and they are read after the lambda has returned,
    // so they must live until draw() is done.
    const Affine moved{.e = 100, .f = 4};
    const Affine doubled{.a = 2, .d = 2};
    draw([&](ImDrawList& list) {
        list.AddCallback(transform_callback, const_cast<Affine*>(&moved));
        list.AddRectFilled({0, 50}, {10, 60}, IM_COL32(0, 255, 0, 255));
        // Replaces the earlier transform instead of adding to it: the square from (10, 40) to (15,
        // 45) lands on (20, 80) to (30, 90), which holds the pixel (28, 88). With the move still
        // in force it would miss that pixel.
        list.AddCallback(transform_callback, const_cast<Affine*>(&doubled));
        list.AddRectFilled({10, 40}, {15, 45}, IM_COL32(255, 0, 0, 255));
        // Null goes back to no transform. Under the doubling, the white square would start at y =
        // 200, below the image.
        list.AddCallback(transform_callback, nullptr);
        list.AddRectFilled({0, 100}, {4, 104}, IM_COL32(255, 255, 255, 255));
    });
    expect_near(at(105, 56), {0, 255, 0, 255}, "moved");
    expect_near(at(5, 56), clear_bytes, "where it was");
    expect_near(at(28, 88), {255, 0, 0, 255}, "doubled");
    expect_near(at(12, 42), clear_bytes, "not at its own place");
    expect_near(at(2, 102), {255, 255, 255, 255}, "back to none");
}

TEST_F(UiRendererTest, ScalesToATargetOfMorePixels) {
    draw(
        [](ImDrawList& list) {
            // In target pixels the clip ends at x = 30 and the rectangle covers 20 to 40. So (35,
            // 25) is inside the rectangle but clipped, and (15, 15) would be red only if the
            // geometry were not scaled.
            list.PushClipRect({0, 0}, {15, 128});
            list.AddRectFilled({10, 10}, {20, 20}, IM_COL32(255, 0, 0, 255));
            list.PopClipRect();
        },
        {2, 2});
    expect_near(at(25, 25), {255, 0, 0, 255}, "inside, in target pixels");
    expect_near(at(35, 25), clear_bytes, "clipped, in target pixels");
    expect_near(at(15, 15), clear_bytes, "outside");
}

TEST_F(UiRendererTest, KeepsDrawingAsTheGeometryGrows) {
    // The same renderer draws 2 rectangles, then 5001, so vertices go from 8 to 20004 and whatever
    // room the first frame needed is far too small for the second.
    for (int count : {1, 5000}) {
        draw([&](ImDrawList& list) {
            for (int i = 0; i < count; ++i)
                list.AddRectFilled({float(i % 100), 0}, {float(i % 100) + 1, 1},
                                   IM_COL32(255, 255, 0, 255));
            // Added last, so its vertices sit at the end of the data and would be the first lost
            // if the upload were cut short. The small ones repeat along the top row and never
            // reach it.
            list.AddRectFilled({100, 100}, {110, 110}, IM_COL32(255, 0, 255, 255));
        });
        expect_near(at(105, 105), {255, 0, 255, 255}, "the last rectangle");
        expect_near(at(0, 0), {255, 255, 0, 255}, "the first");
    }
}

}  // namespace
}  // namespace ks::launcher::render
