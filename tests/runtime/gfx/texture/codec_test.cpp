/*
 * Checks the block decoders and encoders in three ways: against fixed bytes, against astcenc as
 * the reference for ASTC, and by encoding and decoding again. Hand-made blocks cover the rounding
 * and special modes, while random ones cover the wide range of ASTC encodings. Decoded pictures
 * hold four bytes per texel, so an index modulo four gives the channel, and failures print the
 * block or index to reproduce them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "gfx/texture/decode.h"
#include "gfx/texture/encode.h"
#include "gfx/texture/format.h"
#include "tests/support/textures/images.h"

namespace ks::texture {
namespace {

TEST(TextureDecode, RoundingAndSpecialBlocks) {
    struct Case {
        std::uint32_t format;
        std::array<std::uint64_t, 2> block;
        std::string first_texels;
        DecodeCounts counts = {};
    };
    // In the first rows the index byte 0xE4 is 11 10 01 00 in binary, so the first four texels use
    // palette entries 0, 1, 2 and 3 in turn. Endpoints 0 and 0xFFFF, the smaller first, select the
    // mode with one midpoint (7f) and black, which is transparent in format 66; swapped, they give
    // the thirds aa and 55.
    const Case cases[] = {
        {65,
         {0xE4'FFFF0000},
         "000000ff"
         "ffffffff"
         "7f7f7fff"
         "000000ff"},
        {66,
         {0xE4'FFFF0000},
         "000000ff"
         "ffffffff"
         "7f7f7fff"
         "00000000"},
        {66,
         {0xE4'0000FFFF},
         "ffffffff"
         "000000ff"
         "aaaaaaff"
         "555555ff"},
        {73,
         {0xFAC688'00FF},
         "ff0000ff"
         "000000ff"
         "db0000ff"
         "b60000ff"
         "920000ff"
         "6d0000ff"},
        {74,
         {0xFAC688'807F},
         "ff8080ff"
         "008080ff"
         "db8080ff"
         "b68080ff"
         "928080ff"
         "6d8080ff"},
        {74,
         {0x3E'7F80},
         "008080ff"
         "ff8080ff"},
        {77, {0xFF00, ~0ull}, "00000000"},
        {80, {0xFF, ~0ull}, "000000ff"},
        {121, {0xFDFC, 0xDEF0'9ABC'5678'1234}, "12569ade"},
        {121, {0xF5FC, 0xDEF0'9ABC'5678'1234}, "00000000", {.rejected = 1}},
        {121, {0xFFFC, 0xBC00'4000'3800'3C00}, "ff80ff00", {.hdr = 1}},
        {121, {}, "00000000", {.rejected = 1}},
        {121,
         {0xE03DB82990150042, 0x2700000000000001},
         "0a141eff"
         "485663ff"
         "8a9aabff"
         "c8dcf0ff"},
    };
    for (const Case& c : cases) {
        // One 4x4 block takes 16 texels of four bytes, with 16 bytes to a row. The 0xEE fill makes
        // a texel that was never written show up as "ee".
        Bytes texels(64, 0xEE);
        const auto counts =
            tex_decode_block(c.format, record_bytes(c.block).data(), texels.data(), 16);
        // Rows may list fewer than 16 texels: just the prefix given, eight hex digits per texel,
        // is compared.
        EXPECT_EQ(hex(texels).substr(0, c.first_texels.size()), c.first_texels) << &c - cases;
        EXPECT_EQ(counts->rejected, c.counts.rejected) << &c - cases;
        EXPECT_EQ(counts->hdr, c.counts.hdr) << &c - cases;
    }
    // The pointers are null, so both calls have to refuse the format before they touch any data.
    EXPECT_FALSE(tex_decode(format_rgba8, nullptr, 4, 4, nullptr));
    EXPECT_FALSE(tex_decode_block(200, nullptr, nullptr, 16));
}

// Void-extent blocks get no extent, which only astcenc looks at, and colours of eight bits.
Bytes random_astc_blocks(std::size_t count, unsigned seed) {
    Bytes blocks = test::random_bytes(count * 16, seed);
    // Nine low bits of 0x1FC mark a void-extent block, which random data hits about once in 512
    // blocks.
    for (std::size_t at = 0; at < blocks.size(); at += 16)
        if (bits(load<std::uint32_t>(&blocks[at]), 0, 9) == 0x1FC) {
            store<std::uint64_t>(&blocks[at], 0xFFFF'FFFF'FFFF'FDFC);
            // Keeps the low byte of each 16-bit channel and doubles it, 0x00AB becoming 0xABAB.
            // That is exactly 0xAB / 255, so the way a decoder rounds to eight bits cannot matter.
            store(&blocks[at + 8],
                  (load<std::uint64_t>(&blocks[at + 8]) & 0x00FF'00FF'00FF'00FF) * 257);
        }
    return blocks;
}

class AstcFootprint : public testing::TestWithParam<std::uint32_t> {};
INSTANTIATE_TEST_SUITE_P(All, AstcFootprint,
                         testing::Range(first_astc_format,
                                        first_astc_format + astc_footprint_count));

TEST_P(AstcFootprint, RandomBlocksAgreeWithAstcenc) {
    constexpr std::size_t count = 20000;
    const tex_format& format = *tex_format_info(GetParam());
    // The picture is one block wide and `count` blocks high, so the texels of a block lie together
    // in the output and `at / block_values` is the block's number.
    const std::uint32_t width = format.block_width, height = format.block_height * count;
    const Bytes blocks = random_astc_blocks(count, GetParam());
    Bytes ours(width * height * texel_bytes);
    std::vector<float> theirs(ours.size());
    const DecodeCounts counts = *tex_decode(GetParam(), blocks.data(), width, height, ours.data());
    test::ReferenceAstc(GetParam(), true).decode(blocks, width, height, theirs.data());

    const std::size_t block_values = ours.size() / count;
    std::size_t rejected = 0;
    for (std::size_t at = 0; at < ours.size(); ++at) {
        const bool damaged = std::isnan(theirs[at]);
        // The reference gives NaN for a damaged block; looking at the first value of each block
        // counts it once.
        rejected += damaged && at % block_values == 0;
        // astcenc cuts LDR values down to halves, which loses up to an eighth of a step.
        const float expected = damaged ? 0 : std::clamp(theirs[at], 0.f, 1.f) * 255;
        // Half a step for rounding to a byte plus the eighth above makes 0.625, just under this
        // limit.
        if (std::abs(ours[at] - expected) > 0.64f)
            FAIL() << +ours[at] << " for " << expected << " at " << at % block_values << " of "
                   << hex(ByteView(blocks).subspan(at / block_values * 16, 16));
    }
    EXPECT_EQ(counts.rejected, rejected);
    // Makes sure that the random blocks held enough HDR and enough valid LDR ones for the
    // comparison to mean something.
    EXPECT_GT(counts.hdr, 200u);
    EXPECT_GT(count - rejected - counts.hdr, 200u);
}

TEST_P(AstcFootprint, AnSrgbPictureWithClippedBlocksAgreesWithAstcenc) {
    // Both sizes are primes larger than a footprint, so blocks are cut off at the right and bottom
    // edges for each footprint.
    constexpr std::uint32_t width = 67, height = 61;
    const std::uint32_t format = GetParam() + astc_footprint_count;
    test::ReferenceAstc reference(format);
    const Bytes blocks = reference.encode(test::picture(width, height), width, height);
    Bytes ours(width * height * texel_bytes), theirs(ours.size());
    tex_decode(format, blocks.data(), width, height, ours.data());
    reference.decode(blocks, width, height, theirs.data());
    for (std::size_t at = 0; at < ours.size(); ++at)
        ASSERT_NEAR(ours[at], theirs[at], at % 4 == 3 ? 1 : 0) << at;
}

using Encoder = decltype(&tex_encode_bc3);

Bytes encoded(Encoder encode, const Bytes& texels, std::uint32_t width, std::uint32_t height) {
    // The BC3 size serves the BC7 encoder too, as both store 16 bytes per 4x4 block.
    Bytes blocks(tex_format_info(format_bc3)->image_bytes(width, height));
    encode(texels.data(), width, height, blocks.data());
    return blocks;
}

TEST(TextureEncode, KnownBlocks) {
    Bytes ramp;
    // Sixteen greys from 0 to 255 in steps of 17. The loop ends by size, since `grey` wraps after
    // 255.
    for (std::uint8_t grey = 0; ramp.size() < 64; grey += 17)
        ramp.insert(ramp.end(), {grey, grey, grey, 255});
    // In BC3 the alpha 77 is stored as 4d twice, and the colour as 12, 37, 24 in 5, 6 and 5 bits,
    // which is 0x64B8 or "b864" in byte order.
    const Bytes one_texel{100, 151, 200, 77};
    EXPECT_EQ(hex(encoded(tex_encode_bc3, one_texel, 1, 1)), "4d4d000000000000b864b86400000000");
    EXPECT_EQ(hex(encoded(tex_encode_bc3, ramp, 4, 4)), "ffff0000000000007def821055ffaa00");
    EXPECT_EQ(hex(encoded(tex_encode_bc7, one_texel, 1, 1)), "40996cb924934da60100000000000000");
    EXPECT_EQ(hex(encoded(tex_encode_bc7, ramp, 4, 4)), "40c01ff007fcff7f1132547698badcfe");
}

TEST(TextureEncode, ChannelsThatFallAsGreenRisesSurviveARoundTrip) {
    constexpr std::uint32_t width = 7, height = 5;
    Bytes texels;
    for (unsigned index = 0; index < width * height; ++index) {
        // `up` runs over 60, 75 to 150 and `down` over 195 to 105. Red and alpha always oppose
        // green, and blue does so from the fifth column on, so an encoder that took each channel's
        // minimum and maximum as the endpoints would lose the slope.
        const std::uint8_t up = 60 + index * 5 % 7 * 15, down = 255 - up;
        texels.insert(texels.end(), {down, up, index % width < 4 ? up : down, down});
    }
    for (const auto& [encode, format, tolerance] :
         {std::tuple<Encoder, std::uint32_t, int>{tex_encode_bc3, format_bc3, 17},
          {tex_encode_bc7, format_bc7, 4}}) {
        Bytes back(texels.size());
        tex_decode(format, encoded(encode, texels, width, height).data(), width, height,
                   back.data());
        for (std::size_t at = 0; at < back.size(); ++at)
            ASSERT_NEAR(back[at], texels[at], tolerance) << format << " at " << at;
    }
}

}  // namespace
}  // namespace ks::texture
