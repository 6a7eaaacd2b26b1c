/*
 * Checks how NVN state objects pack their settings into bits, and how setters and getters treat
 * values that are out of range. Each test starts from an object with defaults, changes it through
 * named NVN calls, and compares either the raw words in guest memory or what the getters return.
 * Since whole words are compared, a setter that disturbs a neighbouring field fails as well.
 * Samplers and texture views are checked through their getters and compare calls.
 */
#include "tests/runtime/gfx/nvn/fixture.h"

namespace ks::test {
namespace {

std::uint64_t first_word(NvnObject object) {
    return load<std::uint64_t>(core::guest_pointer(object));
}

// Each row starts from a fresh default state, so packed is the defaults with one field changed.
// AdvancedMode 21, for example, puts 0x15 into the top byte.
TEST(NvnStates, SettersChangeTheirBitsAndGettersFindThem) {
    constexpr struct {
        const char *kind, *property;
        // These differ where the field is narrower than the value: a BlendTarget of 13 keeps three
        // bits and reads 5, a StreamIndex of 33 keeps five and reads 1, and a MultisampleEnable of
        // 2 keeps one and reads 0.
        std::uint32_t value, read_back;
        std::uint64_t packed;
    } cases[] = {
        {"BlendState", "BlendTarget", 13, 5, 0x0001'0101'0201'0225},
        {"BlendState", "AdvancedOverlap", 2, 2, 0x0001'0101'0201'0230},
        {"BlendState", "AdvancedPremultipliedSrc", 0, 0, 0x0001'0101'0201'0200},
        {"BlendState", "AdvancedMode", 21, 21, 0x1501'0101'0201'0220},
        {"ColorState", "AlphaTest", 5, 5, 0x0005'0300},
        {"PolygonState", "CullFace", 2, 2, 0x0002'0102},
        {"PolygonState", "PolygonOffsetEnables", 4, 4, 0x0402'0100},
        {"DepthStencilState", "DepthFunc", 0x17, 7, 0x11'1111'8872},
        {"DepthStencilState", "StencilTestEnable", 1, 1, 0x11'1111'8826},
        {"MultisampleState", "MultisampleEnable", 2, 0, 0x01'0000},
        {"MultisampleState", "CoverageToColorOutput", 5, 5, 0xA001'0001},
        {"MultisampleState", "RasterSamples", 8, 8, 0x0800'0001'0001},
        {"VertexAttribState", "StreamIndex", 33, 1, 0x100},
        {"VertexStreamState", "Divisor", 3, 3, 0x3'0000'0000},
    };
    Nvn nvn;
    for (const auto& [kind, property, value, read_back, packed] : cases) {
        const NvnObject state = nvn.defaults(kind);
        nvn.call(fmt::format("nvn{}Set{}", kind, property), state, value);
        EXPECT_EQ(first_word(state), packed) << property;
        EXPECT_EQ(nvn.call<std::uint32_t>(fmt::format("nvn{}Get{}", kind, property), state),
                  read_back)
            << property;
    }
}

TEST(NvnStates, FacesAndTargetsChooseTheBits) {
    Nvn nvn;
    const NvnObject stencil = nvn.defaults("DepthStencilState");
    // Face 3 means both faces, and the next call changes face 2 alone. That leaves 6 in bits 12 to
    // 15 and 5 in bits 8 to 11. The operations 2, 3 and 4 for face 2 fill the nibbles from bit 28
    // upwards.
    nvn.call("nvnDepthStencilStateSetStencilFunc", stencil, 3, 5);
    nvn.call("nvnDepthStencilStateSetStencilFunc", stencil, 2, 6);
    nvn.call("nvnDepthStencilStateSetStencilOp", stencil, 2, 2, 3, 4);
    EXPECT_EQ(first_word(stencil), 0x43'2111'6522u);
    // The faces differ now, and a query for both gets the value of the face that is not 2.
    EXPECT_EQ(nvn.call<int>("nvnDepthStencilStateGetStencilFunc", stencil, 3), 5);
    int fail = 0, pass = 0;
    // A null output pointer is skipped, and the others are still filled.
    nvn.call("nvnDepthStencilStateGetStencilOp", stencil, 2, &fail, nullptr, &pass);
    EXPECT_THAT(std::pair(fail, pass), Pair(2, 4));

    const NvnObject mask = nvn.defaults("ChannelMaskState");
    // The target is cut to 32 bits, so the last one is target 6, while 8 and ~0 match none of the
    // eight and change nothing. Of each channel value the low bit counts: 1, 0, 2, 1 becomes 1, 0,
    // 0, 1, the nibble 9, for targets 7 and 6.
    for (const std::uint64_t target : {7ull, 8ull, ~0ull, (1ull << 32) + 6})
        nvn.call("nvnChannelMaskStateSetChannelMask", mask, target, 1, 0, 2, 1);
    EXPECT_EQ(first_word(mask), 0x99FF'FFFFu);

    const NvnObject color = nvn.defaults("ColorState");
    // Here the target wraps instead of being ignored: 9 & 7 = 1, so bit 1 is set.
    nvn.call("nvnColorStateSetBlendEnable", color, 9, true);
    EXPECT_EQ(first_word(color), 0x0008'0302u);

    const NvnObject attribute = nvn.defaults("VertexAttribState");
    nvn.call("nvnVertexAttribStateSetStreamIndex", attribute, 3);
    // Setting the format must keep the stream index set before it: 0x22, 3 << 8 = 0x300 and 12 <<
    // 14 = 0x30000 together give 0x30322.
    nvn.call("nvnVertexAttribStateSetFormat", attribute, 0x122, 12);
    EXPECT_EQ(first_word(attribute), 0x3'0322u);
}

TEST(NvnStates, SampleLocationsAreClampedAndTheGridIsTheRenderers) {
    Nvn nvn;
    const NvnObject state = nvn.defaults("MultisampleState");
    // Two x, y pairs, stored as sixteenths in one byte each with x in the low nibble. 0.99 becomes
    // 15, -0.5 is clamped to 0 and 2 to 15, so the bytes are 0x0F and 0xF0. The default 0x88 is
    // the centre.
    const float positions[] = {0.99f, 0, -0.5f, 2};
    // Nine locations from 14 on would pass the end of the sixteen, so just 14 and 15 are written;
    // the array holds no more than those two.
    nvn.call("nvnMultisampleStateSetSampleLocations", state, 14, 9, &positions);
    nvn.call("nvnMultisampleStateSetSampleLocations", state, -8, 2, &positions);
    // Start and count are cut to 32 bits, which makes this one location at index 0. The negative
    // start before it and the negative count after it write nothing.
    nvn.call("nvnMultisampleStateSetSampleLocations", state, 1ull << 32, ~0ull << 32 | 1,
             &positions);
    nvn.call("nvnMultisampleStateSetSampleLocations", state, 1, -1, &positions);
    EXPECT_EQ(first_word(state), 0x01'0001u);
    EXPECT_EQ(first_word(state + 8), 0x8888'8888'8888'880Fu);
    EXPECT_EQ(first_word(state + 16), 0xF00F'8888'8888'8888u);
    // The word after the sixteen locations shows that nothing was written past them.
    EXPECT_EQ(first_word(state + 24), 0u);

    for (const auto& [enabled, expected] : {std::pair{false, 1}, {true, 4}}) {
        int width = 0;
        nvn.call("nvnMultisampleStateSetSampleLocationsGridEnable", state, enabled);
        nvn.call("nvnMultisampleStateGetSampleLocationsGrid", state, &width, nullptr);
        EXPECT_EQ(width, expected);
    }
}

TEST(NvnSamplers, EachBorderColourHasItsKind) {
    Nvn nvn;
    // The same bits go through all three setters, so the recorded kind is what tells the colours
    // apart.
    const ColorBits color = {1, 2, 3, 4};
    for (const auto& [suffix, kind] : {std::pair{"", ColorKind::floating},
                                       {"i", ColorKind::signed_integer},
                                       {"ui", ColorKind::unsigned_integer}}) {
        const NvnObject builder = nvn.defaults("SamplerBuilder");
        nvn.call(std::string("nvnSamplerBuilderSetBorderColor") + suffix, builder, &color);
        nvn.call("nvnSamplerBuilderSetLodBias", builder, 1.5f);
        const NvnObject sampler = nvn.initialized("Sampler", builder);
        EXPECT_EQ(core::guest_pointer<nvn_sampler_desc>(sampler)->border_kind, kind) << suffix;
        EXPECT_EQ(nvn.call<float>("nvnSamplerGetLodBias", sampler), 1.5f);
        EXPECT_TRUE(nvn.call<bool>("nvnSamplerCompare", sampler, builder));
    }
}

TEST(NvnViews, AViewKnowsWhatWasSetAndEndsAfterEighteenBytes) {
    Nvn nvn;
    // Byte 18 is the first one past the view, so changing it must not make the two views unequal.
    const NvnObject view = nvn.defaults("TextureView"), other = nvn.defaults("TextureView");
    *core::guest_pointer<char>(other + 18) = 1;
    EXPECT_TRUE(nvn.call<bool>("nvnTextureViewCompare", view, other));

    int base = -1, count = -1;
    // Until layers are set, the getter returns false, which tells a view without a layer range
    // from one that has it.
    EXPECT_FALSE(nvn.call<bool>("nvnTextureViewGetLayers", view, &base, &count));
    nvn.call("nvnTextureViewSetLayers", view, 3, 2);
    EXPECT_TRUE(nvn.call<bool>("nvnTextureViewGetLayers", view, &base, &count));
    EXPECT_THAT(std::pair(base, count), Pair(3, 2));
    EXPECT_FALSE(nvn.call<bool>("nvnTextureViewCompare", view, other));
}

}  // namespace
}  // namespace ks::test
