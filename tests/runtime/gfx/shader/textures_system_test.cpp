// The texture instructions, run on software Vulkan against textures whose texels say where they
// are.
#include <gtest/gtest.h>

#include "tests/runtime/gfx/shader/rig.h"

namespace ks::gfx::test {
namespace {

using Texel = std::array<float, 4>;

// 8 texels a side in 3 levels. A texel is {x, y, depth or layer, level}; as a depth, (x + 1) / 10.
Picture picture(VkImageViewType type, VkExtent3D size, std::uint32_t layers = 1,
                VkFormat format = VK_FORMAT_R32G32B32A32_SFLOAT) {
    Picture made{type, format, size, layers, std::vector<Words>(3)};
    for (unsigned level = 0; level < 3; ++level) {
        const auto side = [&](std::uint32_t full) { return std::max(1u, full >> level); };
        Words& words = made.levels[level];
        // z counts depth slices, which shrink with the level, or layers, which do not: a depth of
        // 8 is 4 at level 1, while 3 layers stay 3.
        for (unsigned z = 0; z < side(size.depth) * layers; ++z)
            for (unsigned y = 0; y < side(size.height); ++y)
                for (unsigned x = 0; x < side(size.width); ++x) {
                    // Depth takes one word a texel, the others four. In the integer format -x
                    // wraps to the bits of a negative int, which shows whether the sign is kept.
                    if (format == VK_FORMAT_D32_SFLOAT)
                        words.push_back(U((x + 1) / 10.f));
                    else if (format == VK_FORMAT_R32G32B32A32_SINT)
                        words.insert(words.end(), {-x, y, z, level});
                    else
                        words.insert(words.end(), {U(x), U(y), U(z), U(level)});
                }
    }
    return made;
}

// Keyed by unit. Units 4 and 5 hold one and two cubes of 6 faces; unit 31 must match the integer
// masks in check().
const std::map<unsigned, Picture> textures = {
    {0, picture(VK_IMAGE_VIEW_TYPE_2D, {8, 8, 1})},
    {1, picture(VK_IMAGE_VIEW_TYPE_1D, {8, 1, 1})},
    {2, picture(VK_IMAGE_VIEW_TYPE_2D_ARRAY, {8, 8, 1}, 3)},
    {3, picture(VK_IMAGE_VIEW_TYPE_3D, {8, 8, 8})},
    {4, picture(VK_IMAGE_VIEW_TYPE_CUBE, {8, 8, 1}, 6)},
    {5, picture(VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, {8, 8, 1}, 12)},
    {6, picture(VK_IMAGE_VIEW_TYPE_1D_ARRAY, {8, 1, 1}, 3)},
    {7, picture(VK_IMAGE_VIEW_TYPE_2D, {8, 8, 1}, 1, VK_FORMAT_D32_SFLOAT)},
    {8, picture(VK_IMAGE_VIEW_TYPE_2D_ARRAY, {8, 8, 1}, 2, VK_FORMAT_D32_SFLOAT)},
    {31, picture(VK_IMAGE_VIEW_TYPE_2D, {8, 8, 1}, 1, VK_FORMAT_R32G32B32A32_SINT)},
};

// R4 and up keep what earlier rows left there, so a row must list each operand that its code
// reads.
struct Row {
    const char* code;
    std::vector<const char*> a;  // R4 on
    std::vector<const char*> b;  // R8 on
    Texel expected;              // R0 to R3, which start as 0
};

// All in one fragment stage; the first pixel reports. R20 and R21 are its position over 4.
void check(const std::vector<Row>& rows, bool scaled = false) {
    // P5 holds only for the pixel at (0.5, 0.5), whose sum 1 is below 1.5; its neighbours reach 2
    // or more. They run the rows too, which gives derivatives: R20 grows by 0.25 a pixel, which is
    // 2 texels of 8, hence level 1 in the rows that sample there.
    std::string source = R"(.stage fragment; MOV R16, sb0
        IPA R20, position.x; IPA R21, position.y; FADD R22, R20, R21; FSETP.LT P5, R22, 1.5; FMUL R20, R20, 0.25; FMUL R21, R21, 0.25
    )";
    for (unsigned n = 0; n < rows.size(); ++n) {
        for (const auto& [first, values] : {std::pair{4, rows[n].a}, {8, rows[n].b}})
            for (unsigned k = 0; k < values.size(); ++k)
                source += fmt::format("MOV R{}, {}; ", first + k, values[k]);
        // R0 to R3 are cleared so that components the code leaves alone compare as 0. Row n stores
        // at byte 16n, which is word 4n below.
        source += fmt::format(
            "MOV R0, 0; MOV R1, 0; MOV R2, 0; MOV R3, 0; {}; @P5 STG.128 [R16+{}], R0\n",
            rows[n].code, 16 * n);
    }
    // Four words a unit, so the last four are unit 3. In the TXQ rows, level 3 turns the 4 by 16
    // of unit 0 into 1 by 2 and leaves its 3 alone, while unit 3, with bit 16 set in its fourth
    // word, has its 6 halved at level 1.
    Words sizes(256);
    std::ranges::copy(Words{4, 16, 3, 5, 0, 0, 0, 0, 0, 0, 0, 0, 20, 10, 6, 1 << 16 | 4},
                      &sizes[mx_texture_size_word(0)]);
    const Words results = run({.stages{std::string(covering_triangle) + "EXIT", source + "EXIT"},
                               .adjust =
                                   [&](mx_stage_input& input) {
                                       input.tex_int_mask = input.tex_signed_mask = 1u << 31;
                                       input.scaled_fragcoord = scaled;
                                   },
                               .constants{{mx_texture_buffer, sizes}},
                               .storage{{0, Words(4 * rows.size())}},
                               .textures = textures,
                               .push_constants{0, 0, 0, U(1), U(1)}})
                              .storage[0];
    // Exact comparison works because the sampler picks whole texels. The words are read as floats,
    // so rows with integer results convert them with I2F.
    for (unsigned n = 0; n < rows.size(); ++n)
        EXPECT_EQ(load<Texel>(&results[4 * n]), rows[n].expected) << rows[n].code;
}

TEST(ShaderTextures, Sampling) {
    // 0.3 and 0.7 of 8 texels are 2.4 and 5.6, so texels 2 and 5; at level 1 they are 1 and 2.
    // Offsets are signed 4-bit fields, x lowest: 0xf2 adds 2 to x and takes 1 from y, giving 3 and
    // 1. Masked components are packed, so "a" alone puts the level in R0. In a depth test 0.25
    // passes against 0.3, the texel at x = 2.
    check({
        {"TEX R0, R4, t0", {"0.3", "0.7"}, {}, {2, 5, 0, 0}},
        {"TEX R0, R20, t0, a", {}, {}, {1}},
        {"TEX.LB R0, R20, R8, t0, a", {}, {"1.0"}, {2}},
        {"TEX.LZ R0, R20, t0, ra", {}, {}, {1, 0}},
        {"TEX.LL.AOFFI R0, R4, R8, t0", {"0.3", "0.7"}, {"1.0", "0xf2"}, {3, 1, 0, 1}},
        {"TEX.1D.AOFFI R0, R4, R8, t1", {"0.3"}, {"3"}, {5, 0, 0, 0}},
        {"TEX.ARRAY_1D.AOFFI R0, R4, R8, t6", {"0x50002", "0.3"}, {"15"}, {1, 0, 2, 0}},
        {"TEX.ARRAY_2D.AOFFI R0, R4, R8, t2", {"1", "0.3", "0.7"}, {"0x11"}, {3, 6, 1, 0}},
        {"TEX.3D.AOFFI R0, R4, R8, t3", {"0.3", "0.7", "0.9"}, {"0xe00"}, {2, 5, 5, 0}},
        {"TEX.CUBE R0, R4, t4, b", {"0.1", "-1.0", "0.2"}, {}, {3}},
        {"TEX.ARRAY_CUBE R0, R4, t5, b", {"1", "0.1", "0.2", "1.0"}, {}, {10}},
        {"TEX.DC R0, R4, R8, t7", {"0.3", "0.7"}, {"0.25"}, {1, 1, 1, 1}},
        {"TEX.LL.AOFFI.DC R0, R4, R8, t7", {"0.3", "0.7"}, {"0", "15", "0.25"}, {0, 0, 0, 1}},
        {"TEX R0, R4, t31, rg; I2F R0, R0; I2F R1, R1", {"0.3", "0.7"}, {}, {-2, 5}},
        {"TXD.ARRAY_2D R0, R4, R8, t2", {"0.3", "0.7", "2"}, {"0", "0", "0", "0.5"}, {0, 1, 2, 2}},
        {"TXD.AOFFI R0, R4, R8, t0",
         {"0.3", "0.7", "0x1f0000"},
         {"0", "0", "0", "0"},
         {1, 6, 0, 0}},
        {"TMML R0, R20, t0, g; I2F R0, R0", {}, {}, {256}},
        {"TEXS R2, R0, R4, R8, t0", {"0.3"}, {"0.7"}, {0, 0, 2, 5}},
        {"TEXS.2D_LL R0, RZ, R4, R8, t0, ga", {"0.3", "0.7"}, {"1.0"}, {2, 1}},
        {"TEXS.1D_LZ R0, RZ, R4, RZ, t1, r", {"0.3"}, {}, {2}},
        {"TEXS.2D_LL_DC R0, RZ, R4, R8, t7, r", {"0.7", "0.3"}, {"1.0", "0.25"}, {1}},
        {"TEXS.ARRAY_2D R0, R2, R4, R8, t2, rgb", {"2", "0.3"}, {"0.7"}, {2, 5, 2}},
        {"TEXS.ARRAY_2D_LZ_DC R0, RZ, R4, R8, t8, r", {"1", "0.7"}, {"0.1", "0.5"}, {1}},
        {"TEXS.3D_LZ R0, R2, R4, R8, t3, gba", {"0.3", "0.7"}, {"0.9"}, {5, 7, 0}},
        {"TEXS.CUBE_LL R0, RZ, R4, R8, t4, ba", {"-1.0", "0.1"}, {"0.1", "2.0"}, {1, 2}},
        {"TEXS.3D.F16 R4, R5, R4, R8, t3, rgb; F2F.F32.F16 R0, R4; F2F.F32.F16 R1, R4.H1; "
         "F2F.F32.F16 R2, R5",
         {"0.3", "0.7"},
         {"0.9"},
         {2, 5, 7}},
    });
}

TEST(ShaderTextures, FetchesGathersAndSizes) {
    // A gather at 0.25, 0.5 meets columns 1 and 2 and rows 3 and 4, and goes round from column 1,
    // row 4: x is 1, 2, 2, 1 and y is 4, 4, 3, 3. Its offsets are signed 6-bit fields, one a byte,
    // so 0x3e00 moves y by -2. PTP gives each result its own offset from column 1: 1, 3, -1 and 5
    // lead to 2, 4, 0 and 6.
    check({
        {"TLD.LL.AOFFI R0, R4, R8, t0", {"1", "2"}, {"1", "0xf1"}, {2, 1, 0, 1}},
        {"TLD.ARRAY_2D.AOFFI R0, R4, R8, t2", {"2", "3", "4"}, {"0x10"}, {3, 5, 2, 0}},
        {"TLD.ARRAY_1D R0, R4, t6", {"1", "6"}, {}, {6, 0, 1, 0}},
        {"TLD.3D R0, R4, t3, rb", {"1", "2", "3"}, {}, {1, 3}},
        {"TLDS R0, R2, R4, R8, t0", {"6"}, {"7"}, {6, 7, 0, 0}},
        {"TLDS.1D_LL R0, RZ, R4, R8, t1, ra", {"3"}, {"1"}, {3, 1}},
        {"TLDS.2D_LL_AOFFI R0, R2, R4, R8, t0", {"1", "1"}, {"1", "0x21"}, {2, 3, 0, 1}},
        {"TLDS.ARRAY_2D R0, R2, R4, R8, t2", {"1"}, {"4", "5"}, {4, 5, 1, 0}},
        {"TLD4.R R0, R4, t0", {"0.25", "0.5"}, {}, {1, 2, 2, 1}},
        {"TLD4.G.AOFFI.ARRAY_2D R0, R4, R8, t2", {"0", "0.25", "0.5"}, {"0x3e00"}, {2, 2, 1, 1}},
        {"TLD4.R.PTP R0, R4, R8, t0", {"0.25", "0.5"}, {"0x00030001", "0x0005003f"}, {2, 4, 0, 6}},
        {"TLD4.DC R0, R4, R8, t7", {"0.25", "0.5"}, {"0.25"}, {0, 1, 1, 0}},
        {"TLD4S.G R0, R2, R4, R8, t0", {"0.25"}, {"0.5"}, {4, 4, 3, 3}},
        {"TLD4S.AOFFI.DC R0, R2, R4, R8, t7", {"0.25", "0.5"}, {"2", "0.45"}, {0, 1, 1, 0}},
        {"TXQ R0, R4, t0; I2F R0, R0; I2F R1, R1; I2F R2, R2; I2F R3, R3", {"3"}, {}, {1, 2, 3, 5}},
        {"TXQ R0, R4, t3, ba; I2F R0, R0; I2F R1, R1", {"1"}, {}, {3, 4}},
    });
}

// The game believes that unit 0 is 4 by 16.
TEST(ShaderTextures, FetchesFollowAScaledTexture) {
    // The texture is really 8 by 8, so texel centres are scaled: 2.5 * 8 / 4 = 5, and 13.5 * 8 /
    // 16 = 6.75, which is texel 6. An offset is added before that: 3.5 * 2 = 7. Unit 2 has sizes
    // of 0, and its coordinates stay.
    check({{"TLD R0, R4, t0", {"2", "13"}, {}, {5, 6, 0, 0}},
           {"TLDS.2D_AOFFI R0, R2, R4, R8, t0", {"2", "13"}, {"0x11"}, {7, 7, 0, 0}},
           {"TLD.ARRAY_2D R0, R4, t2", {"0", "2", "3"}, {}, {2, 3, 0, 0}}},
          true);
}

TEST(ShaderTextures, TheOtherCallsCompile) {
    // These are not drawn, so no textures are given. Each unit keeps one kind of texture across
    // the calls: t6 is a 2D depth texture in both TLD4.PTP.DC and TEXS.2D_DC.
    const std::string calls = R"(
        TLD.MS.AOFFI R0, R4, R8, t0; TLD.MS.ARRAY_2D R0, R4, R8, t1; TLDS.2D_MS R0, R2, R4, R8, t0
        TEX.1D.DC.LB R0, R4, R8, t2; TEX.ARRAY_1D.DC.AOFFI R0, R4, R8, t3; TEX.CUBE.DC.LL R0, R4, R8, t4
        TLD4.ARRAY_CUBE.DC R0, R4, R8, t5; TLD4.PTP.DC R0, R4, R8, t6; TXD.ARRAY_1D.AOFFI R0, R4, R8, t7
        TEXS.2D_DC R0, R2, R4, R8, t6; TEXS.CUBE R0, R2, R4, R8, t8; TLD4S.F16 R0, R1, R4, R8, t9
        TEX.ARRAY_2D.DC.LB R0, R4, R8, t11
    )";
    compile({.stages{".stage vertex" + calls + "EXIT",
                     ".stage fragment" + calls +
                         "TEX.ARRAY_CUBE.DC R0, R4, R8, t5; TMML.ARRAY_CUBE R0, R4, t10; EXIT"}});
}

}  // namespace
}  // namespace ks::gfx::test
