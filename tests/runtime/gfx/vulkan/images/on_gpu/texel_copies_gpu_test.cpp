/*
 * Copies texels between plain memory and Vulkan images in both directions and compares the bytes
 * with positions the tests work out themselves. A test adds a texture to the fixture's guest
 * memory, calls write_texels or read_texels, and looks at the image through read_image. Strides,
 * compressed blocks, decoded ASTC, three-component texels and depth are covered in turn, then the
 * release of a finalized texture's image, the write-back into the game's layout and image-to-image
 * copies. Tests that make their own Textures wait for the stream before it is destroyed, since
 * recorded work may still use its images.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "gfx/common/textures/upload_plan.h"
#include "gfx/texture/decode.h"
#include "gfx/texture/swizzle.h"
#include "gfx/vulkan/images/framebuffers.h"
#include "gfx/vulkan/images/textures.h"
#include "platform/virtual_memory.h"
#include "tests/runtime/gfx/common/textures/guest_textures.h"
#include "tests/runtime/gfx/vulkan/images/on_gpu/image_fixture.h"

namespace ks::gfx::vk {
namespace {

using texture::Target;
using TexelCopies = test::ImageTest;

constexpr std::uint32_t rgba8 = 37, bc1 = 65, rgb8 = 25, astc_4x4 = 121;

// A view that starts at layer `base`; a region's z is counted from there. The layer count of 1
// does not limit a copy: the array case below writes two layers through such a view.
nvn_texture_view layers_from(int base) {
    nvn_texture_view view;
    view.flags = nvn_texture_view::initialized | nvn_texture_view::sets_layers;
    view.base_layer = std::int16_t(base);
    view.layer_count = 1;
    return view;
}

struct Write {
    const char* name;
    TextureDescription description;
    nvn_texture_view view;
    CopyRegion region;
    // Zero means tight: rows follow each other without a gap, and so do slices.
    std::uint64_t row_stride, image_stride;
    // Slice s is looked for in layer first_layer + s, so the view's base and the region's z are
    // both in it already: 2 + 1 = 3. For a 3D texture it is not used.
    std::uint32_t first_layer;  // where region.z = 0 lands
};

// Where a region's byte lands in the read-back of a level: rows of blocks of `texel` bytes.
struct Grid {
    std::uint32_t texel, block, row_bytes, rows;  // of the level, in blocks
};

// Every stride holds, for compressed formats and for a row stride that is no whole number of
// texels too: those rows lie where the stride puts them (as the scene `CopiesKeepTheirStrides`
// shows on every renderer), and read as tight they would take the bytes between them.
TEST_F(TexelCopies, WritesTakeEveryRowAndSliceFromWhereTheStridesSay) {
    // The strides are chosen so that a tight read would go wrong. In the array case four rows of
    // 40 bytes make 160 and the next layer starts at 200; in the 3D case three rows of 32 make 96
    // and the next slice starts at 120.
    const Write writes[] = {
        {"tight rows",
         {.target = Target::tex_2d, .format = rgba8, .width = 64, .height = 16},
         {},
         {3, 2, 0, 10, 5, 1},
         0,
         0,
         0},
        {"a row stride of 256 bytes: 64 texels",
         {.target = Target::tex_2d, .format = rgba8, .width = 64, .height = 16},
         {},
         {0, 1, 0, 20, 5, 1},
         256,
         0,
         0},
        {"a row stride that is no multiple of the texel: rows 30 bytes apart, not 28",
         {.target = Target::tex_2d, .format = rgba8, .width = 64, .height = 16},
         {},
         {5, 0, 0, 7, 3, 1},
         30,
         0,
         0},
        {"two layers of an array through a view from layer 2",
         {.target = Target::array_2d, .format = rgba8, .width = 16, .height = 16, .depth = 6},
         layers_from(2),
         {1, 1, 1, 8, 4, 2},
         40,
         200,
         3},
        {"slices of a 3D texture, an image stride with a gap",
         {.target = Target::tex_3d, .format = rgba8, .width = 16, .height = 8, .depth = 4},
         {},
         {2, 2, 1, 6, 3, 2},
         32,
         120,
         0},
        {"BC1: whole blocks, tight",
         {.target = Target::tex_2d, .format = bc1, .width = 16, .height = 16},
         {},
         {4, 4, 0, 8, 8, 1},
         0,
         0,
         0},
        {"BC1 with a row stride: rows of blocks 64 bytes apart, not 32",
         {.target = Target::tex_2d, .format = bc1, .width = 16, .height = 16},
         {},
         {0, 8, 0, 16, 8, 1},
         64,
         0,
         0},
    };
    for (const Write& w : writes) {
        nvn_texture& texture = guest_.add(w.description);
        const bool bc = w.description.format == bc1;
        // A BC1 block is 4x4 texels in 8 bytes; for the other format a block is one texel of 4
        // bytes.
        const Grid grid{bc ? 8u : 4u, bc ? 4u : 1u, 0, 0};
        // Texels become blocks before they become bytes: a BC1 region 8 wide is 8 / 4 * 8 = 16
        // bytes a row, and its height of 8 is two rows.
        const std::uint64_t row_bytes = w.region.width / grid.block * grid.texel;
        const std::uint32_t rows = std::uint32_t(w.region.height) / grid.block;
        const std::uint64_t row_stride = w.row_stride ? w.row_stride : row_bytes;
        const std::uint64_t image_stride = w.image_stride ? w.image_stride : row_stride * rows;
        const std::uint32_t slices = std::uint32_t(std::max(w.region.depth, 1));

        // The source ends where the readable memory does: a byte read past it faults.
        const std::uint64_t span =
            image_stride * (slices - 1) + row_stride * (rows - 1) + row_bytes;
        // The span stops at the last byte of the last row and leaves out the gaps after it. The 3D
        // case has 120 * 1 + 32 * 2 + 24 = 208 bytes.
        const std::uint64_t page = 4096;
        // Two pages more than the span leave room for rounding the span up to a page and for the
        // closed page behind it.
        platform::Mapping memory = ks::test::must(platform::Mapping::allocate(2 * page + span));
        // The first page boundary at or after the span: 208 bytes round up to 4096.
        const std::uint64_t end = memory.address() + (span + page - 1) / page * page;
        // Protection works on whole pages, so the source is pushed up against the boundary and not
        // placed at the mapping's start.
        ASSERT_TRUE(platform::protect(end, page, platform::Access::none));
        std::uint8_t* source = reinterpret_cast<std::uint8_t*>(end - span);
        for (std::uint64_t i = 0; i < span; ++i)
            source[i] = std::uint8_t(i * 13 + 1);

        textures_->write_texels(
            {.target = {&texture, w.view},
             .region = w.region,
             .memory = {reinterpret_cast<std::uint64_t>(source), w.row_stride, w.image_stride}});
        // The write made the image itself; no ensure came before it.
        Image& image = *Textures::image_of(texture);
        const bool three_d = w.description.target == Target::tex_3d;
        const VkExtent3D level = image.info().level_extent(0);
        const std::uint64_t level_row = level.width / grid.block * grid.texel;
        const std::uint64_t level_slice = level_row * (level.height / grid.block);
        for (std::uint32_t s = 0; s < slices; ++s) {
            // A 3D image comes back with its slices one after another, an array one layer at a
            // time. That is why only the 3D case adds an offset for the slice: slice 1 of 16x8
            // texels starts at 16 * 4 * 8 = 512.
            const Bytes got = read_image(image, 0, three_d ? 0 : w.first_layer + s);
            const std::uint64_t slice_at = three_d ? (w.region.z + s) * level_slice : 0;
            for (std::uint32_t row = 0; row < rows; ++row) {
                // The place is counted in blocks: BC1 at y = 8 is row 8 / 4 = 2 of the level, 64
                // bytes in.
                const std::uint64_t at = slice_at + (w.region.y / grid.block + row) * level_row +
                                         w.region.x / grid.block * grid.texel;
                EXPECT_EQ(std::memcmp(got.data() + at, source + s * image_stride + row * row_stride,
                                      row_bytes),
                          0)
                    << w.name << ": slice " << s << " row " << row;
            }
        }
    }
}

TEST_F(TexelCopies, ReadsWriteOnlyTheRowsAndLeaveTheGapsAlone) {
    const TextureDescription d{
        .target = Target::tex_3d, .format = rgba8, .width = 16, .height = 8, .depth = 4};
    nvn_texture& texture = guest_.add(d);
    // Written straight into guest memory, in no particular layout: the expected bytes come from
    // the image and not from this pattern, so the order of the texels does not matter here.
    for (std::uint64_t i = 0; i < texture.data_span; ++i)
        guest_[i] = std::uint8_t(i * 7 + 3);
    const CopyRegion region{1, 2, 1, 5, 3, 2};
    // Rows of 20 bytes lie 30 apart and slices 128 apart, so the last byte written is at 128 + 60
    // + 19 = 207. The rest of the 512 must keep its 0xEE, as must each gap.
    constexpr std::uint64_t row_stride = 30, image_stride = 128, size = 512;
    Bytes destination(size, 0xEE);
    textures_->read_texels({.target = {&texture, {}},
                            .region = region,
                            .memory = {reinterpret_cast<std::uint64_t>(destination.data()),
                                       row_stride, image_stride}});

    Image& image = *Textures::image_of(texture);
    const Bytes whole = read_image(image, 0, 0);
    Bytes expected(size, 0xEE);
    for (int z = 0; z < region.depth; ++z) {
        for (int y = 0; y < region.height; ++y) {
            // Texels before this one in the tight 16x8x4 image: the region's first, at 1,2,1, is
            // (1 * 8 + 2) * 16 + 1 = 161, so byte 644.
            const std::size_t from =
                ((std::size_t(region.z + z) * 8 + region.y + y) * 16 + region.x) * 4;
            std::memcpy(&expected[z * image_stride + y * row_stride], &whole[from],
                        region.width * 4);
        }
    }
    EXPECT_TRUE(destination == expected);
    // Two slices in one call count as one read-back.
    EXPECT_EQ(textures_->counters().read_backs, 1u);
}

TEST_F(TexelCopies, AReadOfAMegabyteOrMoreSaysWhatItCost) {
    // With rows of 2048 bytes, 511 of them are 2048 bytes short of a megabyte and 512 are exactly
    // one, so the two calls stand on either side of the limit. The offset puts the textures 4 and
    // 8 MB into guest memory, apart from each other.
    const auto read = [&](std::int32_t height) {
        nvn_texture& texture = guest_.add({.format = rgba8, .width = 512, .height = height},
                                          std::size_t(height - 510) << 22);
        Bytes destination(std::size_t{512} * height * 4);
        testing::internal::CaptureStdout();
        textures_->read_texels(
            {.target = {&texture, {}},
             .region = {0, 0, 0, 512, height, 1},
             .memory = {reinterpret_cast<std::uint64_t>(destination.data()), 512 * 4, 0}});
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(read(511), "");
    const std::string line = read(512);
    EXPECT_TRUE(line.starts_with("nvn_vk: read-back of 1024 KB: GPU wait ")) << line;
    EXPECT_NE(line.find(" ms, copy "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" ms\n")) << line;
}

// ASTC on a GPU without it is decoded on the CPU: written blocks land decoded where the region
// says, whether the image keeps the texels as they are or as BC3, and the rest stays.
TEST_F(TexelCopies, WrittenBlocksOfADecodedTextureLandDecoded) {
    // Blocks of one colour each (void extent, 16-bit channels): red and green, which BC3 keeps.
    const auto block = [](std::uint16_t r, std::uint16_t g) {
        // The last four words are red, green, blue and alpha. The cast keeps the host's order of
        // bytes, so on a little-endian host each word goes low byte first, as ASTC stores it.
        const std::uint16_t words[8] = {0xFDFC, 0xFFFF, 0xFFFF, 0xFFFF, r, g, 0, 0xFFFF};
        return std::bit_cast<std::array<std::uint8_t, 16>>(words);
    };
    const auto red = block(0xFFFF, 0), green = block(0, 0xFFFF);
    for (const bool bc3 : {false, true}) {
        SCOPED_TRACE(bc3 ? "kept as BC3" : "kept as RGBA8");
        Textures textures(device(), allocator(), stream(), *ring_, *framebuffers_,
                          {.astc_to_bc3 = bc3});
        const std::size_t at = bc3 ? 1 << 20 : 2 << 20;
        // Four blocks of 16 bytes would do for 8x8 texels. Filling a whole 4096 bytes with one
        // block makes the texture red wherever the game's layout puts its blocks.
        for (std::size_t i = 0; i < 4096; i += red.size())
            std::memcpy(&guest_[at + i], red.data(), red.size());
        nvn_texture& texture =
            guest_.add({.target = Target::tex_2d, .format = astc_4x4, .width = 8, .height = 8}, at);
        // One block, the bottom right one, from 16 bytes of source. The three others come from
        // guest memory, so the write must not keep them from being uploaded.
        textures.write_texels({{&texture, {}},
                               {4, 4, 0, 4, 4, 1},
                               {reinterpret_cast<std::uint64_t>(green.data()), 0, 0}});
        Bytes held = read_image(*Textures::image_of(texture), 0, 0);
        // The image then holds four blocks of 16 bytes, which are decoded here so that both cases
        // compare the same 256 bytes of RGBA.
        if (bc3) {
            Bytes decoded(8 * 8 * 4);
            ASSERT_TRUE(texture::tex_decode(68, held.data(), 8, 8, decoded.data()));
            held = decoded;
        }
        ASSERT_EQ(held.size(), 8u * 8 * 4);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const std::uint8_t* texel = &held[std::size_t(y * 8 + x) * 4];
                const bool written = x >= 4 && y >= 4;
                EXPECT_EQ(std::to_array({texel[0], texel[1], texel[2], texel[3]}),
                          (std::array<std::uint8_t, 4>{std::uint8_t(written ? 0 : 255),
                                                       std::uint8_t(written ? 255 : 0), 0, 255}))
                    << x << ", " << y;
            }
        // `textures` is destroyed at the end of each round, so work that uses its images has to be
        // finished by then.
        stream().wait_all();
    }
}

TEST_F(TexelCopies, WhatTheRendererCannotCopyIsAMissingFeature) {
    // With this style the child runs the test binary anew and does not go on from a bare fork,
    // which would carry over only the calling thread and leave out those a Vulkan driver may have
    // started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    nvn_texture& astc = guest_.add(
        {.target = Target::tex_2d, .format = astc_4x4, .width = 8, .height = 8}, 1 << 20);
    nvn_texture& samples = guest_.add(
        {.target = Target::multisample_2d, .format = rgba8, .width = 8, .height = 8, .samples = 4});
    std::uint8_t bytes[256] = {};
    const TexelBuffer memory{reinterpret_cast<std::uint64_t>(bytes), 0, 0};
    // EXPECT_EXIT matches the child's stderr alone, so stdout is sent there first for a message
    // printed on either to be found. The exit code is checked as well.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            textures_->write_texels({{&samples, {}}, {0, 0, 0, 4, 4, 1}, memory});
        },
        ::testing::ExitedWithCode(7),
        "NOT IMPLEMENTED in the Vulkan back end: CopyBufferToTexture / WriteTexels into a "
        "scaled ASTC-decoded or a multisample texture");
    // For ASTC it is the read that is refused; a write into a decoded texture of the game's size
    // works, as the test above shows.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            textures_->read_texels({{&astc, {}}, {0, 0, 0, 4, 4, 1}, memory});
        },
        ::testing::ExitedWithCode(7),
        "ReadTexels / CopyTextureToBuffer of an ASTC-decoded or multisample texture");
}

// The image holds four components, the game's memory three: a write adds the fourth, one, and a
// read drops it again, each row where the game's stride puts it.
TEST_F(TexelCopies, ThreeComponentTexelsGainAndLoseTheirFourth) {
    nvn_texture& texture =
        guest_.add({.target = Target::tex_2d, .format = rgb8, .width = 8, .height = 4});
    constexpr std::size_t stride = 16;  // five texels of three bytes, and one spare
    // Two rows, each with its spare byte at the end.
    Bytes source(2 * stride);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = std::uint8_t(i * 7 + 1);
    const CopyRegion region = {2, 1, 0, 5, 2, 1};
    textures_->write_texels(
        {.target = {&texture, {}},
         .region = region,
         .memory = {reinterpret_cast<std::uint64_t>(source.data()), stride, 0}});
    const Bytes image = read_image(*Textures::image_of(texture), 0, 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            // The image's rows are 8 texels of 4 bytes: the region's first texel, at 2,1, starts
            // at (1 * 8 + 2) * 4 = 40, while in the source it is at 0 and the next at 3.
            const std::uint8_t* texel = &image[((1 + y) * 8 + 2 + x) * 4];
            EXPECT_EQ(Bytes(texel, texel + 4),
                      (Bytes{source[y * stride + x * 3], source[y * stride + x * 3 + 1],
                             source[y * stride + x * 3 + 2], 0xFF}))
                << x << "," << y;
        }
    }
    // The spare bytes of the source are 15 * 7 + 1 = 106 and 31 * 7 + 1 = 218, so one copied along
    // with its row would not pass for 0xEE.
    Bytes back(source.size(), 0xEE);
    textures_->read_texels({.target = {&texture, {}},
                            .region = region,
                            .memory = {reinterpret_cast<std::uint64_t>(back.data()), stride, 0}});
    for (std::size_t row = 0; row < 2; ++row) {
        EXPECT_TRUE(
            std::equal(&back[row * stride], &back[row * stride + 15], &source[row * stride]));
        EXPECT_EQ(back[row * stride + 15], 0xEE) << "the spare byte is the game's";
    }
}

// Depth goes in and comes out as the game lays it out, whether the GPU holds 24-bit depth or a
// float in its place: 24 bits in the high ones of a word, with the stencil in the low byte or
// not, or a float and a word whose low byte is the stencil. Sixteen and 32-bit float depth, and
// stencil alone, are copied as they are.
TEST_F(TexelCopies, DepthAndStencilGoInAndComeOutAsTheGameLaysThemOut) {
    struct Case {
        std::uint32_t format;
        std::size_t texel;
    };
    // The number beside each format is the size of its texel in the game's memory: 8 for a float
    // and its stencil word, 1 for stencil alone.
    constexpr Case cases[] = {{51, 4}, {53, 4}, {54, 8}, {50, 2}, {52, 4}, {49, 1}};
    // Each format goes through both ways of holding it, and the expected bytes are the same, so
    // the game cannot tell which one the GPU uses.
    for (const bool no_24_bit_depth : {false, true}) {
        SCOPED_TRACE(no_24_bit_depth ? "without 24-bit depth" : "with it");
        Textures textures(device(), allocator(), stream(), *ring_, *framebuffers_,
                          {.astc_to_bc3 = false, .no_24_bit_depth = no_24_bit_depth});
        // Moves on by a megabyte for each texture, so those of one round never share memory.
        std::uint64_t at = 0;
        for (const auto [format, texel] : cases) {
            SCOPED_TRACE(format);
            nvn_texture& texture = guest_.add(
                {.target = Target::tex_2d, .format = format, .width = 8, .height = 4}, at);
            at += 1 << 20;
            Bytes given(32 * texel), wanted;
            for (std::uint32_t i = 0; i < 32; ++i) {
                // The first word is 0x89ABCDEF and each later one differs in all its bytes'
                // sources; formats with smaller texels take its low bytes.
                const std::uint32_t word = i * 0x01234567u + 0x89ABCDEFu;
                // Runs from 0 to 1 with both ends included, the range a depth may have.
                const float unit = float(i) / 31;
                if (format == 54) {
                    std::memcpy(&given[8 * i], &unit, 4);
                    // The stencil is the low byte, from 3 up to 31 * 7 + 3 = 220. The bits above
                    // it are filled on purpose, to see that they do not come back.
                    store(&given[8 * i + 4], 0xABCD00u | (i * 7 + 3));
                } else if (format == 52) {
                    std::memcpy(&given[4 * i], &unit, 4);
                } else {
                    std::memcpy(&given[texel * i], &word, texel);
                }
            }
            wanted = given;
            // For the first word, 0x89ABCDEF, the depth is 0x89ABCD and 0x89ABCD89 comes back.
            if (format == 51) {
                // A fraction of 32 bits: the low byte, no part of the 24-bit depth, repeats the
                // high one.
                for (std::uint32_t i = 0; i < 32; ++i)
                    wanted[4 * i] = wanted[4 * i + 3];
            }
            // The word returns with its stencil alone: 0x00ABCD03 becomes 3.
            if (format == 54) {
                for (std::uint32_t i = 0; i < 32; ++i)
                    store(&wanted[8 * i + 4], load<std::uint32_t>(&given[8 * i + 4]) & 0xFF);
            }
            const CopyRegion region = {0, 0, 0, 8, 4, 1};
            textures.write_texels(
                {.target = {&texture, {}},
                 .region = region,
                 .memory = {reinterpret_cast<std::uint64_t>(given.data()), 0, 0}});
            Bytes back(given.size());
            textures.read_texels({.target = {&texture, {}},
                                  .region = region,
                                  .memory = {reinterpret_cast<std::uint64_t>(back.data()), 0, 0}});
            EXPECT_TRUE(back == wanted);

            // The same texels from the texture's own memory, when asked for.
            if (format == 53 || format == 54) {
                const std::uint64_t offset = at;
                at += 1 << 20;
                nvn_texture& stored = guest_.add(
                    {.target = Target::tex_2d, .format = format, .width = 8, .height = 4}, offset);
                const UploadPlan plan(stored.description.shape());
                texture::tex_level_swizzle(plan.piece(0), given.data(),
                                           &guest_[offset + plan.piece(0).start]);
                textures.upload_now(stored);
                Bytes uploaded(given.size());
                textures.read_texels(
                    {.target = {&stored, {}},
                     .region = region,
                     .memory = {reinterpret_cast<std::uint64_t>(uploaded.data()), 0, 0}});
                EXPECT_TRUE(uploaded == wanted) << "uploaded";
            }
        }
        stream().wait_all();
    }
}

TEST_F(TexelCopies, AFinalizedTextureLetsGoOfItsImageOnceTheGpuIsDone) {
    nvn_texture& texture =
        guest_.add({.target = Target::tex_2d, .format = rgba8, .width = 8, .height = 8});
    ASSERT_TRUE(textures_->ensure(texture));
    // The count so far is kept, as the fixture may have retired other objects already.
    const std::uint64_t destroyed = stream().counters().retired_destroyed;
    textures_->finalize(texture);
    EXPECT_EQ(Textures::image_of(texture), nullptr) << "the owner's handle is cleared at once";
    EXPECT_EQ(stream().counters().retired_destroyed, destroyed) << "recorded work may use it";
    // The image may only go after the GPU is done with the recording that could use it. After two
    // waits with a fresh recording between them it must be gone, and counted exactly once.
    stream().wait_all();
    stream().recording();
    stream().wait_all();
    EXPECT_EQ(stream().counters().retired_destroyed, destroyed + 1);
    // A texture marked as finalized gets no new image: ensure returns null, which callers have to
    // expect.
    texture.finalized = true;
    EXPECT_EQ(textures_->ensure(texture), nullptr);
}

}  // namespace
}  // namespace ks::gfx::vk

namespace ks::gfx::vk {
namespace {

TEST_F(TexelCopies, WhatTheGpuWroteGoesBackIntoTheGamesLayout) {
    const TextureDescription d{.target = texture::Target::array_2d,
                               .format = rgba8,
                               .width = 40,
                               .height = 24,
                               .depth = 2,
                               .levels = 2};
    nvn_texture& texture = guest_.add(d);
    Bytes source(40 * 24 * 4);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = std::uint8_t(i * 5 + 1);
    // The view puts the region's z = 0 in layer 1, so only the second layer's first level is
    // written; its 40 texels a row are no power of two, which makes the game's layout pad them.
    textures_->write_texels({.target = {&texture, layers_from(1)},
                             .region = {0, 0, 0, 40, 24, 1},
                             .memory = {reinterpret_cast<std::uint64_t>(source.data()), 0, 0}});
    // No region and no memory are given: with invalidate set, the image's texels go to the
    // texture's own guest memory.
    textures_->read_texels({.target = {&texture, {}}, .invalidate = true});

    const UploadPlan plan(d.shape());
    // Pieces are ordered by layer, then by level: layer 1, level 0 of a texture with two levels is
    // piece 2.
    const UploadPiece piece = plan.piece(1 * plan.levels + 0);
    Bytes written(piece.tight_size());
    texture::tex_level_unswizzle(piece, &guest_[piece.start], written.data());
    EXPECT_TRUE(written == source) << "layer 1, laid out as the game lays it out";
    // Guest memory has just changed under the texture. If the write-back were taken for a write by
    // the game, this ensure would upload it all again and the count would be 2.
    EXPECT_EQ(textures_->ensure(texture), Textures::image_of(texture));
    EXPECT_EQ(textures_->counters().uploads, 1u) << "what went back is no change to upload";
}

TEST_F(TexelCopies, AnImageCopyTakesEveryLevelAndLayer) {
    const TextureDescription d{.target = texture::Target::array_2d,
                               .format = rgba8,
                               .width = 16,
                               .height = 8,
                               .depth = 3,
                               .levels = 2};
    nvn_texture& from = guest_.add(d);
    // Its memory is a megabyte on and is left unfilled, so the images can only become equal
    // through the copy.
    nvn_texture& to = guest_.add(d, 1 << 20);
    // The pattern covers the whole span of the first texture, which lies at the start of guest
    // memory, so its levels and layers all get texels.
    for (std::uint64_t i = 0; i < from.data_span; ++i)
        guest_[i] = std::uint8_t(i * 3 + 7);
    // Both images have to be made, and uploaded, before the copy is recorded; an upload of the
    // second one after it would overwrite the result.
    Image& a = *textures_->ensure(from);
    Image& b = *textures_->ensure(to);
    image_copy(stream().outside_pass(), device(), a, b);
    // Each of the six pairs of level and layer is read by itself, so a failure names the one that
    // was left out.
    for (std::uint32_t layer = 0; layer < 3; ++layer) {
        for (std::uint32_t level = 0; level < 2; ++level)
            EXPECT_TRUE(read_image(a, level, layer) == read_image(b, level, layer))
                << layer << " " << level;
    }
}

}  // namespace
}  // namespace ks::gfx::vk
