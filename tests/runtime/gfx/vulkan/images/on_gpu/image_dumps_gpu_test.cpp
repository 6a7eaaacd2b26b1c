/*
 * Checks how the dump switch is parsed and how render targets of a chosen frame, size and format
 * end up as files. A target is first asked about with wanted, then listed with add, and write at
 * the frame's present makes the raw files, the index and a line on stdout. The frame number given
 * to each call decides whether it does anything.
 */
#include "gfx/vulkan/images/image_dumps.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/trace.h"
#include "tests/runtime/gfx/vulkan/images/on_gpu/image_fixture.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using texture::Target;
using ImageDumpsOnGpu = test::ImageTest;

TEST(DumpSettings, ReadFromTheSwitch) {
    const auto full = DumpSettings::parse("120,1280x720,25,16");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->frame, 120);
    EXPECT_EQ(full->width, 1280u);
    EXPECT_EQ(full->height, 720u);
    // The format is read as hexadecimal without a prefix, while the frame and the size are
    // decimal.
    EXPECT_EQ(full->format, 0x25u);
    EXPECT_EQ(full->most, 16);
    EXPECT_EQ(DumpSettings::parse("5,64x32,3a")->most, 512) << "the default and the largest";
    EXPECT_EQ(DumpSettings::parse("5,64x32,3a,9999")->most, 512);
    // A missing part, a format that is not hexadecimal, an empty last number and text left after a
    // number each refuse the whole switch.
    for (const char* wrong : {"", "5", "5,64x32", "5,64x32,zz", "5,64x32,25,", "5,64x32,25x"})
        EXPECT_FALSE(DumpSettings::parse(wrong)) << wrong;
}

// The targets of the dump frame's size and format are read back as they are when listed; at the
// frame's present each becomes a raw file with a row of the index.
TEST_F(ImageDumpsOnGpu, ListedTargetsAreWrittenAtTheFramesPresent) {
    const ks::test::Scratch folder;
    DumpSettings settings = *DumpSettings::parse("7,8x4,25");
    settings.folder = folder.path();
    // Two frames from the first one on: 7 and 8 are dumped and 9 is not.
    settings.frames = 2;
    ImageDumps dumps(device(), allocator(), stream(), settings);
    constexpr std::uint32_t rgba8 = 0x25;
    nvn_texture& target =
        guest_.add({.target = Target::tex_2d, .format = rgba8, .width = 8, .height = 4});
    // Neighbouring bytes differ, so texels that were shifted or swapped would show in the file.
    for (std::uint64_t i = 0; i < target.data_span; ++i)
        guest_[i] = std::uint8_t(i * 3 + 1);
    Image& image = *textures_->ensure(target);
    nvn_texture& other =
        guest_.add({.target = Target::tex_2d, .format = rgba8, .width = 16, .height = 4}, 1 << 20);
    EXPECT_FALSE(dumps.wanted(6, image, rgba8)) << "another frame";
    EXPECT_FALSE(dumps.wanted(7, image, 0x26)) << "another format";
    EXPECT_FALSE(dumps.wanted(7, *textures_->ensure(other), rgba8)) << "another size";
    ASSERT_TRUE(dumps.wanted(7, image, rgba8));
    EXPECT_EQ(dumps.add(image, rgba8, {1, 2, 3, 4}), 0);

    testing::internal::CaptureStdout();
    dumps.write(6);  // an earlier frame's present: nothing yet
    dumps.write(7);
    // The line passes through a buffer of the program's own, which must be emptied before the
    // capture ends.
    core::stdout_buffer_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              fmt::format("nvn_vk_dump: TEST: frame 7: 1 passes / copies listed, 1 images "
                          "written to {}\n",
                          folder.path().string()));
    // The file holds the bare texels without a header: 8 x 4 texels of 4 bytes are 128 bytes.
    EXPECT_EQ(ks::test::must(read_file(folder / "d000.raw")), read_image(image, 0, 0));
    // The four numbers given to add are carried into the row unchanged, ahead of the format.
    EXPECT_EQ(folder.read("index_7.txt"), "#dump\t0\t8\t4\t4\t1\t2\t3\t4\t0x25\n");
    EXPECT_TRUE(dumps.wanted(8, image, rgba8)) << "a second frame";
    testing::internal::CaptureStdout();
    // A frame with nothing listed still reports itself.
    dumps.write(8);
    dumps.write(9);
    core::stdout_buffer_flush();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("frame 8: 0 passes"), std::string::npos);
    EXPECT_FALSE(dumps.wanted(9, image, rgba8)) << "no frames left";
}

}  // namespace
}  // namespace ks::gfx::vk
