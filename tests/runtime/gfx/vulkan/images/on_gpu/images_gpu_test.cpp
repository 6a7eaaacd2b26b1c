/*
 * Uploads textures from guest memory to a real device and compares what the GPU holds, byte for
 * byte, with levels deswizzled on the CPU. Each test places a texture in guest memory, fills it,
 * has the texture table make the image and reads levels back through the fixture. Together they
 * cover the formats, ASTC decoding, the texture pack with its fallbacks, and the shapes with
 * layers, slices and mip levels. The expected bytes come from the same upload plan that describes
 * where each level lies in guest memory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "gfx/common/textures/upload_plan.h"
#include "gfx/texture/decode.h"
#include "gfx/texture/format.h"
#include "gfx/texture/format_desc.h"
#include "gfx/texture/swizzle.h"
#include "gfx/vulkan/images/framebuffers.h"
#include "gfx/vulkan/images/null_images.h"
#include "gfx/vulkan/images/textures.h"
#include "tests/runtime/gfx/common/textures/guest_textures.h"
#include "tests/runtime/gfx/vulkan/images/on_gpu/image_fixture.h"
#include "tests/support/support.h"
#include "tests/support/textures/images.h"
#include "tests/support/textures/pack_writer.h"

namespace ks::gfx::vk {
namespace {

using texture::Target;

constexpr std::uint32_t d24 = 51, d32 = 52;

using ImagesOnGpu = test::ImageTest;

// Guest bytes that every format keeps as they are: depth in [0, 1] where the format is a float.
void fill_guest(GuestTextures& guest, const nvn_texture& texture, unsigned seed) {
    // The seed fixes the bytes, so a failure comes back the same on the next run.
    std::mt19937 random(seed);
    auto* bytes = reinterpret_cast<std::uint8_t*>(texture.address);
    if (texture.description.format == d32) {
        std::uniform_real_distribution<float> unit(0, 1);
        // Stops before a last value that would reach past the texture's span.
        for (std::uint64_t i = 0; i + 4 <= texture.data_span; i += 4) {
            const float value = unit(random);
            std::memcpy(bytes + i, &value, 4);
        }
        return;
    }
    for (std::uint64_t i = 0; i < texture.data_span; ++i)
        bytes[i] = std::uint8_t(random());
    (void)guest;
}

// What the image should hold: the level deswizzled, with three components made four.
Bytes expected_level(const nvn_texture& texture, const ImageInfo& info, std::uint32_t level,
                     std::uint32_t layer) {
    // The plan's pieces run through all levels of one layer before the next layer: with 2 levels,
    // level 1 of layer 3 is piece 3 * 2 + 1 = 7. A piece's start is counted from the texture's
    // address.
    const UploadPlan plan(texture.description.shape());
    const UploadPiece piece = plan.piece(std::uint64_t{layer} * plan.levels + level);
    Bytes tight(piece.tight_size());
    texture::tex_level_unswizzle(
        piece, reinterpret_cast<const std::uint8_t*>(texture.address) + piece.start, tight.data());
    if (!info.expand)
        return tight;
    const ExpandFill fill = expand_fill(info.expand);
    Bytes out;
    // Each turn copies three components and appends the fill. With components of 4 bytes it reads
    // 12 bytes and writes 16.
    for (std::size_t i = 0; i < tight.size(); i += 3u * fill.bytes) {
        out.insert(out.end(), tight.begin() + std::ptrdiff_t(i),
                   tight.begin() + std::ptrdiff_t(i + 3u * fill.bytes));
        // Takes the value's first bytes in memory, which are its low ones on a little-endian
        // machine: a half-float fill of 0x3C00 is appended as 00 3C.
        const auto* value = reinterpret_cast<const std::uint8_t*>(&fill.value);
        out.insert(out.end(), value, value + fill.bytes);
    }
    return out;
}

// The padding byte of X8_D24 is not the texture's.
void drop_padding(Bytes& bytes) {
    // The 24 bits of depth are the low ones of each 32-bit texel, so the unused byte is the fourth
    // in memory.
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        bytes[i] = 0;
}

TEST_F(ImagesOnGpu, EveryFormatUploadsMipmappedAndReadsBackDeswizzled) {
    int formats = 0;
    std::vector<std::uint32_t> lacking;
    for (std::uint32_t nvn = 1; nvn <= texture::last_format; ++nvn) {
        const auto described = texture::nvn_format_info(nvn);
        // ASTC is left to the next test, because its decoded texels cannot be compared with the
        // guest's blocks.
        if (!described || (nvn >= texture::first_astc_format && nvn <= 148))
            continue;
        if (!device_can_hold(device(), vulkan_format(nvn, format_support(device(), {})))) {
            lacking.push_back(nvn);
            continue;
        }
        // The levels are 37x21, 18x10 and 9x5. None is a whole number of 4x4 blocks, so the
        // rounding up is tried at each level: the first takes 10x6 blocks.
        const TextureDescription d{
            .target = Target::tex_2d, .format = nvn, .width = 37, .height = 21, .levels = 3};
        nvn_texture& texture = guest_.add(d);
        fill_guest(guest_, texture, nvn);
        Image* image = textures_->ensure(texture);
        ASSERT_TRUE(image) << nvn;
        for (std::uint32_t level = 0; level < 3; ++level) {
            Bytes got = read_image(*image, level, 0);
            Bytes want = expected_level(texture, image->info(), level, 0);
            // Only the GPU writes depth and stencil: the image starts cleared.
            if (described->has_depth_or_stencil())
                want.assign(got.size(), 0);
            if (nvn == d24) {
                drop_padding(got);
                drop_padding(want);
            }
            // The sizes must agree before the bytes are compared, since the message below looks
            // for the first difference in both.
            ASSERT_EQ(got.size(), want.size()) << "format " << nvn << " level " << level;
            EXPECT_TRUE(got == want)
                << "format " << nvn << " level " << level << " first difference at "
                << (std::ranges::mismatch(got, want).in1 - got.begin()) << " of " << got.size();
        }
        textures_->finalize(texture);
        ++formats;
    }
    // Guards against a loop that passes because it skipped nearly everything.
    EXPECT_GT(formats, 90);
    EXPECT_LE(lacking.size(), 2u) << "formats the software GPU cannot hold: "
                                  << ::testing::PrintToString(lacking);
}

// ASTC on a GPU without it: decoded on the CPU, from blocks that the reference encoder made.
TEST_F(ImagesOnGpu, AstcIsDecodedAsTheReferenceDecodes) {
    // A device with ASTC would take the blocks as they are, and the decoder would not be tried.
    ASSERT_FALSE(device().features().core.features.textureCompressionASTC_LDR)
        << "the software GPU decodes no ASTC";
    constexpr std::uint32_t width = 40, height = 24;
    const Bytes picture = ks::test::picture(width, height);
    // Steps of three keep the test short and still reach both the UNORM formats, up to 134, and
    // the sRGB ones from 135 on.
    for (std::uint32_t nvn = texture::first_astc_format; nvn <= 148; nvn += 3) {
        ks::test::ReferenceAstc reference(nvn);
        const Bytes blocks = reference.encode(picture, width, height);
        const TextureDescription d{
            .target = Target::tex_2d, .format = nvn, .width = width, .height = height};
        nvn_texture& texture = guest_.add(d);
        const UploadPlan plan(d.shape());
        const UploadPiece piece = plan.piece(0);
        // The swizzle below reads as many bytes as the piece calls for, so a shorter encoding
        // would be read past its end.
        ASSERT_EQ(piece.tight_size(), blocks.size()) << nvn;
        texture::tex_level_swizzle(piece, blocks.data(),
                                   reinterpret_cast<std::uint8_t*>(texture.address));
        Image* image = textures_->ensure(texture);
        // The fixture turns BC3 off, so the decoded texels stay RGBA8 and can be compared exactly.
        // BC3 would lose detail.
        ASSERT_TRUE(image && image->info().decode) << nvn;
        Bytes want(std::size_t(width) * height * 4);
        texture::tex_decode(nvn, blocks.data(), width, height, want.data());
        EXPECT_TRUE(read_image(*image, 0, 0) == want) << "format " << nvn;
        textures_->finalize(texture);
    }
}

// ASTC decoded for BC3 asks the texture pack first: a texture it holds is BC7 with the pack's
// blocks, one it lacks is RGBA8 while the budget lasts, and BC3 after that.
TEST_F(ImagesOnGpu, AnAstcTextureIsMadeInTheFormatThePackAnswers) {
    ASSERT_TRUE(device_can_hold(device(), {VK_FORMAT_BC7_UNORM_BLOCK}));
    constexpr std::uint32_t astc_6x5 = 124;
    const TextureDescription d{
        .target = Target::tex_2d, .format = astc_6x5, .width = 40, .height = 24};
    std::size_t offset = 0;
    auto add = [&] {
        nvn_texture& texture = guest_.add(d, offset);
        // The offset is rounded up to 64 KB, so its upper bits differ for each texture and go into
        // the fill. With equal bytes all three would have the same hash, and the pack would answer
        // for each of them.
        for (std::size_t i = 0; i < texture.data_span; ++i)
            reinterpret_cast<std::uint8_t*>(texture.address)[i] =
                std::uint8_t(i * 7 + (offset >> 16));
        offset += (texture.data_span + 0xFFFF) & ~std::size_t{0xFFFF};
        return &texture;
    };
    nvn_texture* packed = add();
    nvn_texture* absent = add();
    nvn_texture* beyond = add();
    const UploadPlan plan(d.shape());
    // Blocks are read back undecoded, so one repeated byte is enough to recognise them.
    const Bytes blocks(plan.size(UploadMode::bc7), 0x40);
    const ks::test::Scratch folder;
    // The entry is keyed by the hash of the guest's bytes as they lie in memory, still swizzled,
    // along with their length, format and size.
    ks::test::write_texture_pack(
        folder.path(),
        {{{texture::tex_key_hash(
               {reinterpret_cast<const std::uint8_t*>(packed->address), packed->data_span}),
           packed->data_span, astc_6x5, 40, 24, 1, 1},
          blocks}});
    // A table of its own, because the fixture's has no preparation settings. The budget is exactly
    // one texture's size in RGBA8.
    Textures textures(
        device(), allocator(), stream(), *ring_, *framebuffers_,
        {.preparation = PreparationSettings{.use_pack = true,
                                            .pack_folder = folder.path(),
                                            .rgba8_budget = plan.size(UploadMode::rgba8)}});
    Image* bc7 = textures.ensure(*packed);
    ASSERT_TRUE(bc7);
    EXPECT_EQ(bc7->info().format, VK_FORMAT_BC7_UNORM_BLOCK);
    EXPECT_TRUE(read_image(*bc7, 0, 0) == blocks) << "the pack's blocks";
    // The order matters: this texture uses up the whole budget, which leaves BC3 for the next.
    EXPECT_EQ(textures.ensure(*absent)->info().format, VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(textures.ensure(*beyond)->info().format, VK_FORMAT_BC3_UNORM_BLOCK)
        << "the budget is spent";
    // The local table and its images are destroyed at the end of the test, before the fixture's
    // own wait, so the GPU has to be done with them here.
    stream().wait_all();
}

TEST_F(ImagesOnGpu, ShapesTakeTheirLayersAndSlices) {
    struct Case {
        const char* name;
        TextureDescription description;
        VkImageType type;
        std::uint32_t layers;
    };
    // The depth means layers for the arrays but slices for the 3D texture, which has a single
    // layer. A cube of depth 1 has six layers.
    const Case cases[] = {
        {"3D",
         {.target = Target::tex_3d,
          .format = 37,
          .width = 16,
          .height = 8,
          .depth = 5,
          .levels = 2},
         VK_IMAGE_TYPE_3D,
         1},
        {"2D array",
         {.target = Target::array_2d,
          .format = 37,
          .width = 20,
          .height = 10,
          .depth = 4,
          .levels = 2},
         VK_IMAGE_TYPE_2D,
         4},
        {"cube",
         {.target = Target::cube, .format = 68, .width = 16, .height = 16, .depth = 1},
         VK_IMAGE_TYPE_2D,
         6},
        {"1D array: its layers as the OpenGL renderer counts them",
         {.target = Target::array_1d, .format = 37, .width = 64, .height = 1, .depth = 3},
         VK_IMAGE_TYPE_1D,
         3},
        {"a large level goes in bands, the last one short",
         {.target = Target::tex_2d, .format = 37, .width = 2048, .height = 2100, .levels = 2},
         VK_IMAGE_TYPE_2D,
         1},
        {"1D",
         {.target = Target::tex_1d, .format = 37, .width = 100, .height = 1},
         VK_IMAGE_TYPE_1D,
         1},
    };
    for (const Case& c : cases) {
        nvn_texture& texture = guest_.add(c.description);
        fill_guest(guest_, texture, 5);
        Image* image = textures_->ensure(texture);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->info().type, c.type) << c.name;
        EXPECT_EQ(image->info().layers, c.layers) << c.name;
        for (std::uint32_t layer = 0; layer < c.layers; ++layer) {
            for (std::uint32_t level = 0; level < image->info().levels; ++level) {
                // For the 3D texture one comparison covers all slices of a level: 16x8x5 texels at
                // level 0 and 8x4x2 at level 1.
                EXPECT_TRUE(read_image(*image, level, layer) ==
                            expected_level(texture, image->info(), level, layer))
                    << c.name << " layer " << layer << " level " << level;
            }
        }
    }
}

}  // namespace
}  // namespace ks::gfx::vk
