/*
 * Checks that PanelCapture reads a window picture back from the GPU and writes it as a numbered
 * bitmap. picture() uploads a known pattern, frame_of() describes it as a settled, readable panel,
 * and present() records a capture and submits it. Files come after write_captured(), and a test
 * reads them only after wait() or the end of the capture object. No overlay is drawn here; the
 * PanelFrame just says that one is shown.
 */
#include "gfx/vulkan/present/panel_capture.h"

#include <gtest/gtest.h>

#include "gfx/vulkan/images/image.h"
#include "tests/runtime/gfx/vulkan/memory/on_gpu/gpu_fixture.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using display::OverlayMode;

// Three bytes for each of 37 pixels make 111, and a bitmap's rows are filled up to a multiple of
// four, here 112.
constexpr std::uint32_t width = 37, height = 11;  // rows that need padding in the file

std::uint8_t byte_at(std::uint32_t x, std::uint32_t y, int channel) {
    // Sums wrap at 256: x 36, y 10, channel 3 gives 252 + 230 + 183 = 665, stored as 153. The step
    // of 61 between channels makes a wrong channel order show.
    return std::uint8_t(x * 7 + y * 23 + std::uint32_t(channel) * 61);
}

class PanelCaptureTest : public test::GpuTest {
protected:
    // A window picture of `format` in the layout the present leaves for the overlays.
    std::unique_ptr<Image> picture(VkFormat format) {
        auto image = std::make_unique<Image>(
            device(), allocator(),
            ImageInfo{.format = format,
                      .extent = {width, height, 1},
                      .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT});
        Buffer bytes = Buffer::create(device(), allocator(), width * height * 4,
                                      VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        auto* to = reinterpret_cast<std::uint8_t*>(bytes.mapped());
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    to[(y * width + x) * 4 + std::uint32_t(c)] = byte_at(x, y, c);
        const VkCommandBuffer cmd = stream().outside_pass();
        image->change_layout(cmd, ImageLayout::transfer_destination);
        const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                       .imageExtent = {width, height, 1}};
        device().calls().vkCmdCopyBufferToImage(cmd, bytes.handle(), image->handle(),
                                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        image->barrier(cmd, ImageLayout::transfer_destination);
        // `bytes` is destroyed on return, so the copy out of it has to be finished.
        stream().wait_all();
        return image;
    }

    // A frame that the capture accepts; tests change one field to have it refused. `version`
    // stands for the panel's content, so the same number again means nothing new.
    PanelFrame frame_of(const Image& image, std::uint64_t version) {
        return {.target = image.handle(),
                .format = image.info().format,
                .extent = {width, height},
                .readable = true,
                .mode = OverlayMode::panel,
                .version = version,
                .settled = true};
    }

    // One present's part: the capture after the overlays, then the submission.
    void present(PanelCapture& capture, const PanelFrame& frame) {
        capture.capture(stream().outside_pass(), frame);
        // Submits without waiting; finishing the read-back is left to the capture.
        stream().submit();
    }

    // The file as the writer makes it from the picture's bytes, read as `format` stores them.
    Bytes expected_file(bool bgr) {
        // The pixel bytes are the same for either value of `bgr`; only the order they are read in
        // differs.
        Shot shot{.width = int(width), .height = int(height), .bgr = bgr};
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    shot.pixels.push_back(byte_at(x, y, c));
        return bitmap_of(shot, 1);
    }

    // gtest makes a new fixture object for each test, so each has its own folder and its numbers
    // start at 000.
    ks::test::Scratch folder_;
};

// The picture is read as the window holds it, in either order of its channels, once for each new
// content of the settled panel, and written under the next number.
TEST_F(PanelCaptureTest, WritesTheWindowsPictureOncePerContent) {
    PanelCapture capture(device(), allocator(), stream(), display::PanelShots(folder_.path()),
                         {.renderer = "nvn_vk"});
    const std::unique_ptr<Image> blue_first = picture(VK_FORMAT_B8G8R8A8_UNORM);
    const std::unique_ptr<Image> red_first = picture(VK_FORMAT_R8G8B8A8_UNORM);

    // Has the same version as the next frame: being passed over while unsettled must not mark that
    // content as captured.
    PanelFrame unsettled = frame_of(*blue_first, 1);
    unsettled.settled = false;
    present(capture, unsettled);
    present(capture, frame_of(*blue_first, 1));
    present(capture, frame_of(*blue_first, 1));  // unchanged
    capture.write_captured();
    // Both the content and the channel order change here; the same bytes must now be read with red
    // first.
    present(capture, frame_of(*red_first, 2));
    capture.write_captured();
    capture.wait();

    // Four presents, two captures: the unsettled and the unchanged one add nothing.
    EXPECT_EQ(capture.captured(), 2u);
    EXPECT_EQ(ks::test::must(read_file(folder_.path() / "pcmenu_000.bmp")), expected_file(true));
    EXPECT_EQ(ks::test::must(read_file(folder_.path() / "pcmenu_001.bmp")), expected_file(false));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "pcmenu_002.bmp"));
}

// A picture written by a present not yet submitted is submitted and waited for first.
TEST_F(PanelCaptureTest, WaitsForAPictureStillBeingRecorded) {
    // A copy from image to buffer does no sRGB conversion, so the uploaded bytes are expected
    // unchanged.
    const std::unique_ptr<Image> image = picture(VK_FORMAT_B8G8R8A8_SRGB);
    {
        PanelCapture capture(device(), allocator(), stream(), display::PanelShots(folder_.path()),
                             {.renderer = "nvn_vk"});
        // Recorded but not submitted, unlike in present(), so write_captured() meets a picture the
        // GPU has not been given yet.
        capture.capture(stream().outside_pass(), frame_of(*image, 7));
        capture.write_captured();
    }
    // Read after the block without a call to wait(): the capture's destructor has to see the file
    // finished.
    EXPECT_EQ(ks::test::must(read_file(folder_.path() / "pcmenu_000.bmp")), expected_file(true));
}

TEST_F(PanelCaptureTest, RefusesAPictureItCannotRead) {
    const std::unique_ptr<Image> image = picture(VK_FORMAT_B8G8R8A8_UNORM);
    PanelCapture capture(device(), allocator(), stream(), display::PanelShots(folder_.path()),
                         {.renderer = "nvn_vk"});
    // Each has its own version, so none can be passed over merely as content already seen.
    PanelFrame unreadable = frame_of(*image, 1), hdr = frame_of(*image, 2),
               wide = frame_of(*image, 3);
    unreadable.readable = false;
    hdr.hdr = true;
    // Also four bytes a texel, so the size alone would not tell it from the 8-bit formats.
    wide.format = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    for (const PanelFrame& frame : {unreadable, hdr, wide})
        present(capture, frame);
    // With nothing captured, both calls must simply return and leave no file.
    capture.write_captured();
    capture.wait();
    EXPECT_EQ(capture.captured(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "pcmenu_000.bmp"));
}

}  // namespace
}  // namespace ks::gfx::vk
