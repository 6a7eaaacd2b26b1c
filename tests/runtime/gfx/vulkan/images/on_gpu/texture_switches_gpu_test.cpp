// The texture images' test switches and their fatal texts.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "gfx/vulkan/device/failures.h"
#include "tests/runtime/gfx/vulkan/images/on_gpu/image_fixture.h"

namespace ks::gfx::vk {
namespace {

using texture::Target;

// 37 is 0x25, which is how the log line and the fatal text below print it.
constexpr std::uint32_t rgba8 = 37;
constexpr TextureDescription target_64x16{
    .target = Target::tex_2d, .format = rgba8, .width = 64, .height = 16};

// The same images with other texture settings.
class TextureSwitches : public test::ImageTest {
protected:
    // Replaces the fixture's Textures with one made from the given settings. The assignment
    // destroys the old one and what it owns, so the stream is waited for first: recorded work
    // could still be using those images. Pointers got from the old Textures must not be used after
    // this call.
    void with(TextureSettings settings) {
        stream().wait_all();
        textures_ = std::make_unique<Textures>(device(), allocator(), stream(), *ring_,
                                               *framebuffers_, settings);
    }

    // Each call adds another guest texture, so its upload is a first one. The bytes are 0x5a
    // rather than zero, which lets a reader tell uploaded texels from cleared ones. The reference
    // is to the texture that guest_ holds.
    nvn_texture& filled_target() {
        nvn_texture& texture = guest_.add(target_64x16);
        std::fill_n(reinterpret_cast<std::uint8_t*>(texture.address), texture.data_span, 0x5a);
        return texture;
    }

    bool all_zero(const Bytes& bytes) {
        return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
    }
};

TEST_F(TextureSwitches, ClearLastWipesWhatTheFirstUploadBroughtIntoADrawableImage) {
    for (const bool clear_last : {false, true}) {
        with({.astc_to_bc3 = false, .clear_last = clear_last});
        nvn_texture& texture = filled_target();
        Image* image = textures_->ensure(texture);
        ASSERT_TRUE(image);
        // The wipe is tested on an image that can be drawn to, so the colour attachment usage is
        // checked before the texels are.
        ASSERT_TRUE(image->info().usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
        const Bytes texels = read_image(*image, 0, 0);
        // Without the switch the 0x5a bytes must have arrived; with it every byte must be zero.
        // One comparison covers both rounds.
        EXPECT_EQ(all_zero(texels), clear_last) << "KS_VK_CLEARLAST " << clear_last;
        // Only the first use clears: a later upload stays.
        std::fill_n(reinterpret_cast<std::uint8_t*>(texture.address), texture.data_span, 0x33);
        // The upload is asked for directly, so it does not depend on the write to guest memory
        // being noticed. 0x33 differs from both earlier states, 0x5a and zero.
        textures_->upload_now(texture);
        EXPECT_EQ(read_image(*image, 0, 0)[0], 0x33);
    }
}

TEST_F(TextureSwitches, FrameLogPrintsTheUploadsOfItsFramesOnly) {
    with({.astc_to_bc3 = false, .upload_log = FrameRange{4, 5}});
    // The source lambda holds a reference to this variable, so changing at.frame in upload moves
    // the log's frame without setting a new source.
    DrawPosition at{.frame = 3, .draw = 17};
    textures_->position_source([&at] { return at; });
    const auto upload = [&](std::int64_t frame) {
        at.frame = frame;
        nvn_texture& texture = filled_target();
        testing::internal::CaptureStdout();
        textures_->ensure(texture);
        return testing::internal::GetCapturedStdout();
    };
    // Both ends of the range 4 to 5 belong to it: frame 3 lies just before and prints nothing,
    // frame 5 is the last that prints and frame 6 is past it.
    EXPECT_EQ(upload(3), "");
    const std::string line = upload(5);
    EXPECT_TRUE(line.starts_with("FRU f5 upload 0x")) << line;
    EXPECT_NE(line.find(" fmt 0x25 64x16 levels 1 decode 0 mem 0x"), std::string::npos) << line;
    EXPECT_NE(line.find(" draw 17 "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" ms\n")) << line;
    EXPECT_EQ(upload(6), "");
}

// A texture whose storage runs past its memory pool is not uploaded, copied as it is or converted
// first (RGB8 is made four components), and says so in one line. (The change check finds nothing
// to upload in such memory: the upload is asked for directly.)
TEST_F(TextureSwitches, ATextureBeyondItsMemoryPoolSaysItsMemoryIsNotReadable) {
    // The second format takes the path that converts; its 25 appears as 0x19 in the expected line.
    constexpr std::uint32_t rgb8 = 25;
    for (const std::uint32_t format : {rgba8, rgb8}) {
        TextureDescription description = target_64x16;
        description.format = format;
        nvn_texture& texture = guest_.add(description);
        // Half of the texture's bytes now lie behind the end of the pool, while its address is
        // still inside.
        texture.pool_end = texture.address + texture.data_span / 2;
        testing::internal::CaptureStdout();
        // An image is still returned for such a texture; what is missing is its upload.
        ASSERT_TRUE(textures_->ensure(texture, false));
        textures_->upload_now(texture);
        stream().wait_all();
        // The whole output is compared, so a second line from either ensure or upload_now would
        // fail the test.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  fmt::format("nvn_vk: texture 64x16 format 0x{:x}: its memory is not readable; "
                              "not uploaded\n",
                              format));
    }
}

TEST_F(TextureSwitches, ARefusedImageOfAGameTextureNamesWhatItWasMadeFor) {
    // The threadsafe style starts the test program anew for the child and runs this test again up
    // to EXPECT_EXIT, instead of going on in a plain fork. A fork copies just the calling thread,
    // which is not enough if a graphics driver has threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    nvn_texture& texture = filled_target();
    // The call table is reached through a const reference, so the cast is needed to replace an
    // entry. The replacement happens inside the EXPECT_EXIT statement, that is in the child
    // process, and the parent keeps its real vkCreateImage for the teardown.
    auto& calls = const_cast<DeviceCalls&>(device().calls());
    // EXPECT_EXIT matches its pattern against the child's stderr. The dup2 sends stdout there too,
    // so the text is found whichever of the two it is written to.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            calls.vkCreateImage = [](VkDevice, const VkImageCreateInfo*,
                                     const VkAllocationCallbacks*,
                                     VkImage*) { return VK_ERROR_OUT_OF_DEVICE_MEMORY; };
            textures_->ensure(texture);
        },
        ::testing::ExitedWithCode(6),
        "nvn_vk: FATAL: vkCreateImage \\(NVN format 0x25 -> 37, target 1, 64x16x1, 1 levels, 1 "
        "layers, 1 samples\\): VK_ERROR_OUT_OF_DEVICE_MEMORY");
}

// KS_VK_DEBUG on the device.
class DebugChecks : public TextureSwitches {
protected:
    // Starts from the fixture's validated settings and changes one field, so the tests of this
    // class differ from the others by the debug checks alone.
    DeviceSettings device_settings() const override {
        DeviceSettings settings = test::validated_settings();
        settings.debug_checks = 1;
        return settings;
    }
};

TEST_F(DebugChecks, ALayoutChangeInsideARenderPassEndsTheHost) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    nvn_texture& texture = filled_target();
    Image* image = textures_->ensure(texture);
    ASSERT_TRUE(image);
    // From here to pass_ended the stream counts as being inside a render pass, the state in which
    // a layout change is fatal with the debug checks on.
    stream().pass_began();
    image->change_layout(stream().recording(), image->layout());  // no change: no barrier
    // The forbidden change is made in the child, which ends with code 6. The parent's image keeps
    // its layout, so the same change can be made again below.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            image->change_layout(stream().recording(), ImageLayout::shader_read);
        },
        ::testing::ExitedWithCode(6),
        "nvn_vk: FATAL: debug: an image layout change inside a render pass");
    stream().pass_ended();
    // With the pass ended, the change that ended the child is accepted and the image's recorded
    // layout follows it.
    image->change_layout(stream().outside_pass(), ImageLayout::shader_read);
    EXPECT_EQ(image->layout(), ImageLayout::shader_read);
}

}  // namespace
}  // namespace ks::gfx::vk
