/*
 * Feeds passes and copies to a PassIndex and compares the table it writes, character for
 * character, with the expected rows. A pass or copy of the dumped frame adds a row and captures
 * the targets that match the settings; frame_presented then prints the summary, and the raw files
 * are read after it. Row and capture numbers are separate counts.
 */
#include "gfx/vulkan/images/pass_index.h"

#include <gtest/gtest.h>

#include "core/trace.h"
#include "tests/runtime/gfx/vulkan/images/on_gpu/image_fixture.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using texture::Target;
using PassIndexOnGpu = test::ImageTest;

constexpr std::uint32_t rgba8 = 0x25, d24_s8 = 0x35;

// Passes and copies share one file and one count; the targets of the dump's size (any format,
// with 0) are read back and named in their row.
TEST_F(PassIndexOnGpu, PassesAndCopiesShareOneFileAndTheirCaptures) {
    const ks::test::Scratch folder;
    // Frame 3, targets of 8x4, any format. The 16x8 texture below is therefore listed in the rows
    // but never captured.
    DumpSettings settings = *DumpSettings::parse("3,8x4,0");
    settings.folder = folder.path();
    PassIndex index(device(), allocator(), stream(), settings);
    nvn_texture& colour =
        guest_.add({.target = Target::tex_2d, .format = rgba8, .width = 8, .height = 4});
    // The offsets keep the three textures a megabyte apart in guest memory, so that none overlaps
    // another.
    nvn_texture& depth =
        guest_.add({.target = Target::tex_2d, .format = d24_s8, .width = 8, .height = 4}, 1 << 20);
    nvn_texture& large =
        guest_.add({.target = Target::tex_2d, .format = rgba8, .width = 16, .height = 8}, 2 << 20);
    Image* colour_image = textures_->ensure(colour);
    Image* depth_image = textures_->ensure(depth);
    Image* large_image = textures_->ensure(large);
    const IndexTarget targets[] = {
        {"c0", &colour, colour_image}, {"c1", &large, large_image}, {"d", &depth, depth_image}};

    EXPECT_FALSE(index.on(2));
    index.pass(2, {.targets = targets});  // not the dump frame: no row
    ASSERT_TRUE(index.on(3));
    index.pass(3, {.first_draw = 4,
                   .last_draw = 9,
                   .width = 8,
                   .height = 4,
                   .targets = targets,
                   .scissor_set = true,
                   .scissor = {1, 2, 3, 1},
                   .viewport_set = true,
                   .viewport = {0, 0, 8, 4.5f}});
    index.pass(3, {});  // a pass without targets: no row
    stream().outside_pass();
    // Only the destination has the dump's size, so the row names one capture, dst=2, after the
    // pass took 0 and 1.
    index.copy(3, "copy", 9, IndexTarget{"src", &large, large_image},
               IndexTarget{"dst", &colour, colour_image});
    // A copy may lack a source, and a target may lack an image: its size is then written as 0x0.
    index.copy(3, "cleartex", 9, std::nullopt, IndexTarget{"dst", &large, nullptr});
    EXPECT_EQ(index.rows(), 3);
    // Read before frame_presented, so the rows have to be in the file by then. Frame 2 and the
    // pass without targets used up no number.
    EXPECT_EQ(folder.read("index.tsv"),
              "pass\tkind\tdraws\tpass_w\tpass_h\tscaled\ttargets\tdumps\n"
              "0\tpass\t4-9\t8\t4\t0\tc0:8x4/0x25>8x4 c1:16x8/0x25>16x8 d:8x4/0x35>8x4\tc0=0 d=1\t"
              "scissor 1 1,2,3,1 viewport 1 0,0,8,4.5\n"
              "1\tcopy\t9\t0\t0\t0\tsrc:16x8/0x25>16x8 dst:8x4/0x25>8x4\tdst=2\n"
              "2\tcleartex\t9\t0\t0\t0\tdst:16x8/0x25>0x0\t\n");

    testing::internal::CaptureStdout();
    index.frame_presented(3);
    // The flush has to come before the capture is taken, or a line still held in the buffer would
    // be missing from it.
    core::stdout_buffer_flush();
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_NE(line.find("frame 3: 3 passes / copies listed, 3 images written"), std::string::npos)
        << line;
    EXPECT_EQ(ks::test::must(read_file(folder / "d000.raw")), read_image(*colour_image, 0, 0));
    EXPECT_EQ(ks::test::must(read_file(folder / "d001.raw")).size(), 8u * 4 * 4)
        << "the depth alone, four bytes a texel";
    EXPECT_FALSE(index.on(4)) << "one frame is dumped";
}

// With more than one frame dumped, each has its own file; the pass count goes on.
TEST_F(PassIndexOnGpu, EachDumpedFrameHasItsOwnFile) {
    const ks::test::Scratch folder;
    // The format is read as hexadecimal: 25 matches the texture's 0x25.
    DumpSettings settings = *DumpSettings::parse("5,8x4,25");
    settings.folder = folder.path();
    // More than one frame changes the file's name from index.tsv to index_<frame>.tsv.
    settings.frames = 2;
    PassIndex index(device(), allocator(), stream(), settings);
    nvn_texture& colour =
        guest_.add({.target = Target::tex_2d, .format = rgba8, .width = 8, .height = 4});
    const IndexTarget target{"c0", &colour, textures_->ensure(colour)};
    testing::internal::CaptureStdout();
    for (std::int64_t frame = 5; frame <= 6; ++frame) {
        index.pass(frame, {.width = 8, .height = 4, .targets = std::span(&target, 1)});
        index.frame_presented(frame);
    }
    core::stdout_buffer_flush();
    (void)testing::internal::GetCapturedStdout();
    const std::string header = "pass\tkind\tdraws\tpass_w\tpass_h\tscaled\ttargets\tdumps\n";
    EXPECT_EQ(folder.read("index_5.tsv"),
              header +
                  "0\tpass\t0-0\t8\t4\t0\tc0:8x4/0x25>8x4\tc0=0\tscissor 0 0,0,0,0 viewport "
                  "0 0,0,0,0\n");
    // Neither count starts again with the new file: the row is pass 1 and its capture c0=1.
    EXPECT_EQ(folder.read("index_6.tsv"),
              header +
                  "1\tpass\t0-0\t8\t4\t0\tc0:8x4/0x25>8x4\tc0=1\tscissor 0 0,0,0,0 viewport "
                  "0 0,0,0,0\n");
}

}  // namespace
}  // namespace ks::gfx::vk
