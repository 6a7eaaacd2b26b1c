// What a draw makes of the game's state in Vulkan's terms: dynamic state and vertex input. Pure.
#include <gmock/gmock.h>

#include "gfx/vulkan/replay/draws/dynamic_state.h"
#include "gfx/vulkan/replay/draws/vertex_input.h"

namespace ks::gfx::vk {
namespace {

// This size is exactly 16:9, which the pillarbox test leans on: 720 * 16 / 9 = 1280, so such a
// pass has no sides to cut off.
constexpr AreaSize pass{1280, 720};
constexpr DynamicFeatures features{.wide_lines = true, .depth_bias_clamp = true};

// The recorded scissor is the overlap of the game's rectangle and the pass. Cutting the left edge
// must shorten the width as well as move the offset: x -10 with width 100 ends at 90, so it
// becomes offset 0, width 90. Vulkan doesn't accept a negative scissor offset.
TEST(DynamicState, ScissorsAreCutToThePass) {
    struct Case {
        std::optional<PixelRectangle> scissor;
        VkRect2D recorded;
    };
    for (const auto& [scissor, recorded] : {
             // No scissor gives the whole pass. {1200, 700, 500, 500} would end at 1700 and 1200,
             // and is cut at 1280 and 720 to leave 80x20. The last two rectangles lie wholly
             // outside, to the right and above: they must come out with a width or height of 0,
             // since the extent is unsigned and a negative difference would wrap to a huge area.
             Case{std::nullopt, {{0, 0}, {1280, 720}}},
             Case{PixelRectangle{-10, 0, 100, 720}, {{0, 0}, {90, 720}}},
             Case{PixelRectangle{1200, 700, 500, 500}, {{1200, 700}, {80, 20}}},
             Case{PixelRectangle{2000, 10, 20, 20}, {{1280, 10}, {0, 20}}},
             Case{PixelRectangle{10, -30, 20, 20}, {{10, 0}, {20, 0}}},
         }) {
        DrawState state;
        state.scissor_set = scissor.has_value();
        state.scissor = scissor.value_or(PixelRectangle{});
        const VkRect2D got = core_dynamic_values(state, pass, features, {}).scissor;
        // VkRect2D has no equality operator, so the fields are compared as tuples. The label
        // prints -1,-1 for the case without a scissor.
        EXPECT_EQ(std::tuple(got.offset.x, got.offset.y, got.extent.width, got.extent.height),
                  std::tuple(recorded.offset.x, recorded.offset.y, recorded.extent.width,
                             recorded.extent.height))
            << (scissor ? scissor->x : -1) << "," << (scissor ? scissor->y : -1);
    }
}

// The width of the middle area follows from the height: 720 gives 1280, and (1707 - 1280) / 2 =
// 213.5 is recorded as 213, so the odd pixel falls to the right-hand bar.
TEST(DynamicState, APillarboxedDrawIsScissoredToTheMiddleSixteenByNine) {
    const DrawOverrides pillarbox{.pillarbox = true};
    const auto rect = [](const VkRect2D& r) {
        return std::tuple(r.offset.x, r.offset.y, r.extent.width, r.extent.height);
    };
    DrawState state;
    EXPECT_EQ(rect(core_dynamic_values(state, {1707, 720}, features, {}, pillarbox).scissor),
              std::tuple(213, 0, 1280u, 720u));
    EXPECT_EQ(rect(core_dynamic_values(state, {1707, 720}, features, {}).scissor),
              std::tuple(0, 0, 1707u, 720u));
    // The area takes the place of the game's own scissor; a 16:9 pass keeps the game's.
    state.scissor_set = true;
    // This overlaps the middle area in x 213..400 and y 100..300. Expecting the full 1280x720 area
    // below shows that the two are not intersected: the pillarbox replaces the game's rectangle.
    state.scissor = {0, 100, 400, 200};
    EXPECT_EQ(rect(core_dynamic_values(state, {1707, 720}, features, {}, pillarbox).scissor),
              std::tuple(213, 0, 1280u, 720u));
    EXPECT_EQ(rect(core_dynamic_values(state, pass, features, {}, pillarbox).scissor),
              std::tuple(0, 100, 400u, 200u));
}

// With the lower-left origin the viewport is recorded as given and the winding is swapped. With
// the upper-left origin the viewport is turned over instead, which mirrors the faces once more, so
// the game's winding stands. Height and front face must change together, or culling would drop the
// wrong side.
TEST(DynamicState, AnUpperLeftOriginTurnsClipSpaceAndTheFacesOver) {
    DrawState state;
    state.viewport = {100, 50, 640, 360};
    state.viewport_changed = true;
    state.polygon.front_face = 1;  // counter-clockwise to the game
    const CoreDynamicValues lower = core_dynamic_values(state, pass, features, {});
    EXPECT_EQ(std::tuple(lower.viewport.y, lower.viewport.height), std::tuple(50.0f, 360.0f));
    EXPECT_EQ(lower.front_face, VK_FRONT_FACE_CLOCKWISE);
    const CoreDynamicValues upper =
        core_dynamic_values(state, pass, features, {.upper_left = true, .zero_to_one = true});
    // A negative height makes Vulkan flip y, and the viewport then has to start at its other edge:
    // 50 + 360 = 410.
    EXPECT_EQ(std::tuple(upper.viewport.y, upper.viewport.height), std::tuple(410.0f, -360.0f));
    EXPECT_EQ(upper.front_face, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    // The depth range follows zero_to_one: without it the game's clip space runs from -1 to 1 in
    // z.
    EXPECT_TRUE(lower.negative_one_to_one);
    EXPECT_FALSE(upper.negative_one_to_one);
    // Without a viewport of its own the pass is drawn whole; the override wins over both.
    state.viewport_changed = false;
    // The state still holds a viewport 640 wide, but with viewport_changed off it is ignored and
    // the pass's own width is used.
    EXPECT_EQ(core_dynamic_values(state, pass, features, {}).viewport.width, 1280.0f);
    // Unlike a scissor, a viewport may reach outside the pass and is not cut: this one hangs over
    // by 160 on both sides, so x stays negative.
    const DrawOverrides wider{.viewport = Viewport{-160, 0, 1600, 720}};
    EXPECT_EQ(core_dynamic_values(state, pass, features, {}, wider).viewport.x, -160.0f);
}

// The state stays in the game's texels, while the area handed in is already that of the scaled
// pass. Only the state's rectangles are to be multiplied by the scale.
TEST(DynamicState, APassAtTheResolutionScaleGetsTheViewportAndScissorScaled) {
    DrawState state;
    state.viewport = {100, 50, 640, 360};
    state.viewport_changed = true;
    state.scissor_set = true;
    // The far corner is exactly 1280, 720, so the scaled scissor just touches the edge of the
    // scaled pass. That shows up a cut made before scaling: at half scale, cutting to 640 first
    // would leave 630, recorded as 315 instead of 635.
    state.scissor = {10, 20, 1270, 700};
    struct Case {
        PassScale scale;
        AreaSize area;
        VkViewport viewport;
        VkRect2D scissor;
    };
    for (const auto& [scale, area, viewport, scissor] : {
             Case{{1, 1}, {1280, 720}, {100, 50, 640, 360, 0, 1}, {{10, 20}, {1270, 700}}},
             Case{{2, 2}, {2560, 1440}, {200, 100, 1280, 720, 0, 1}, {{20, 40}, {2540, 1400}}},
             Case{{0.5f, 0.5f}, {640, 360}, {50, 25, 320, 180, 0, 1}, {{5, 10}, {635, 350}}},
             // A widened 16:9 target: only x grows.
             Case{{1.5f, 1}, {1920, 720}, {150, 50, 960, 360, 0, 1}, {{15, 20}, {1905, 700}}},
         }) {
        // The two empty arguments before the scale are the clip space and the overrides, both left
        // at their defaults.
        const CoreDynamicValues got = core_dynamic_values(state, area, features, {}, {}, scale);
        EXPECT_EQ(
            std::tuple(got.viewport.x, got.viewport.y, got.viewport.width, got.viewport.height),
            std::tuple(viewport.x, viewport.y, viewport.width, viewport.height))
            << scale.x;
        EXPECT_EQ(std::tuple(got.scissor.offset.x, got.scissor.offset.y, got.scissor.extent.width,
                             got.scissor.extent.height),
                  std::tuple(scissor.offset.x, scissor.offset.y, scissor.extent.width,
                             scissor.extent.height))
            << scale.x;
    }
    // Lines widen with the pass, down to the device's narrowest; without wide lines they stay 1.
    state.line_width = 3;
    const DynamicFeatures narrowest{.wide_lines = true, .smallest_line_width = 1};
    // The scaled width is held up by smallest_line_width: 3 * 0.25 = 0.75 is raised to 1. With
    // unequal scales the wider one counts here, 3 * 1.5 = 4.5.
    for (const auto& [scale, width] : {std::pair(PassScale{1, 1}, 3.0f),
                                       {{2, 2}, 6.0f},
                                       {{1.5f, 1}, 4.5f},
                                       {{0.25f, 0.25f}, 1.0f}})
        EXPECT_EQ(core_dynamic_values(state, pass, narrowest, {}, {}, scale).line_width, width)
            << scale.x;
    // Vulkan requires a line width of exactly 1 where the wide lines feature is off, so neither
    // the state's 3 nor the scale may get through.
    EXPECT_EQ(core_dynamic_values(state, pass, {}, {}, {}, {2, 2}).line_width, 1.0f);
    // Without a viewport of its own the scaled pass is drawn whole, not twice scaled; an
    // override is given in the game's texels like the state.
    state.viewport_changed = false;
    const PassScale twice{2, 2};
    // The area already carries the scale; applying it to the fallback viewport again would give
    // 5120.
    EXPECT_EQ(core_dynamic_values(state, {2560, 1440}, features, {}, {}, twice).viewport.width,
              2560.0f);
    const DrawOverrides wider{.viewport = Viewport{-160, 0, 1600, 720}};
    EXPECT_EQ(core_dynamic_values(state, {2560, 1440}, features, {}, wider, twice).viewport.x,
              -320.0f);
}

// The game's numbers 1 to 8 run in the order of Vulkan's enums, which start at 0, for depth and
// stencil alike. Numbers outside that range need an answer of their own: depth falls back to
// ALWAYS, stencil to KEEP. For 0, merely subtracting one would leave the enum.
TEST(DynamicState, DepthAndStencilFunctionsAndOperations) {
    EXPECT_EQ(compare_op(1), VK_COMPARE_OP_NEVER);
    EXPECT_EQ(compare_op(2), VK_COMPARE_OP_LESS);
    EXPECT_EQ(compare_op(8), VK_COMPARE_OP_ALWAYS);
    EXPECT_EQ(compare_op(9), VK_COMPARE_OP_ALWAYS);
    EXPECT_EQ(compare_op(15), VK_COMPARE_OP_ALWAYS);
    const std::pair<std::uint32_t, VkStencilOp> operations[] = {
        {1, VK_STENCIL_OP_KEEP},
        {2, VK_STENCIL_OP_ZERO},
        {3, VK_STENCIL_OP_REPLACE},
        {4, VK_STENCIL_OP_INCREMENT_AND_CLAMP},
        {5, VK_STENCIL_OP_DECREMENT_AND_CLAMP},
        {6, VK_STENCIL_OP_INVERT},
        {7, VK_STENCIL_OP_INCREMENT_AND_WRAP},
        {8, VK_STENCIL_OP_DECREMENT_AND_WRAP},
        {0, VK_STENCIL_OP_KEEP},
        {9, VK_STENCIL_OP_KEEP},
    };
    for (const auto& [game, vulkan] : operations)
        EXPECT_EQ(stencil_op(game), vulkan) << game;

    DrawState state;
    state.polygon.polygon_mode = 1;
    // The enables hold a bit for each polygon mode. Mode 1 finds bit 1 set and gets the bias;
    // after the switch to mode 2 the same mask no longer applies, though the mask itself has not
    // changed.
    state.polygon.offset_enables = 0b010;  // lines only
    EXPECT_TRUE(core_dynamic_values(state, pass, features, {}).depth_bias);
    state.polygon.polygon_mode = 2;
    EXPECT_FALSE(core_dynamic_values(state, pass, features, {}).depth_bias);
}

// KS_VK_TEST overrides the game's state bit by bit; its depth-equal rules take the first of
// their bits that is set.
TEST(DynamicState, TestBitsOverrideTheGamesState) {
    // The state gives each override something to change: culling that can be switched off, a bias
    // with both terms non-zero, and a depth test on equal, the function that the depth rules
    // replace.
    DrawState state;
    state.polygon.cull_face = VK_CULL_MODE_BACK_BIT;
    state.polygon_offset_units = 2;
    state.polygon_offset_factor = 3;
    state.depth_stencil.depth_test = 1;
    state.depth_stencil.depth_function = 3;  // equal
    // Each row lists the full outcome, so a bit that disturbs a value it has no business with
    // fails too. Bits 5 | 7 give ALWAYS because 5 is looked at first; 7 | 8 give LESS_OR_EQUAL,
    // and 8 by itself GREATER_OR_EQUAL.
    const struct {
        std::int64_t bits;
        VkCullModeFlags cull;
        float bias;
        VkCompareOp compare;
        bool clamp, alpha_to_coverage;
    } cases[] = {
        {0, VK_CULL_MODE_BACK_BIT, 2, VK_COMPARE_OP_EQUAL, false, false},
        {1 << 0, VK_CULL_MODE_NONE, 2, VK_COMPARE_OP_EQUAL, false, false},
        {1 << 1, VK_CULL_MODE_BACK_BIT, 2, VK_COMPARE_OP_EQUAL, true, false},
        {1 << 2, VK_CULL_MODE_BACK_BIT, 0, VK_COMPARE_OP_EQUAL, false, false},
        {1 << 5 | 1 << 7, VK_CULL_MODE_BACK_BIT, 2, VK_COMPARE_OP_ALWAYS, false, false},
        {1 << 7 | 1 << 8, VK_CULL_MODE_BACK_BIT, 2, VK_COMPARE_OP_LESS_OR_EQUAL, false, false},
        {1 << 8, VK_CULL_MODE_BACK_BIT, 2, VK_COMPARE_OP_GREATER_OR_EQUAL, false, false},
        {1 << 10, VK_CULL_MODE_BACK_BIT, 2, VK_COMPARE_OP_EQUAL, false, true},
    };
    for (const auto& c : cases) {
        const StateTests tests = StateTests::from_bits(c.bits);
        const CoreDynamicValues fixed =
            core_dynamic_values(state, pass, features, {}, {}, {}, tests);
        EXPECT_EQ(fixed.cull, c.cull) << c.bits;
        EXPECT_EQ(fixed.depth_bias_constant, c.bias) << c.bits;
        // Bit 2 must clear both terms of the bias. With the slope of 3 left in, tilted polygons
        // would still be shifted.
        EXPECT_EQ(fixed.depth_bias_slope, c.bias == 0 ? 0 : 3) << c.bits;
        EXPECT_EQ(fixed.depth_compare, c.compare) << c.bits;
        // Depth clamp and alpha to coverage come from the blend values, so the same tests have to
        // be passed to both functions for all the bits to take effect.
        const BlendDynamicValues blend = blend_dynamic_values(state, 1, 1, tests);
        EXPECT_EQ(blend.depth_clamp, c.clamp) << c.bits;
        EXPECT_EQ(blend.alpha_to_coverage, c.alpha_to_coverage) << c.bits;
    }
}

TEST(VertexInput, FormatsOfEveryGroup) {
    // Different numbers may lead to one format: 37 and 109 are both R8G8B8A8_UNORM, 48 and 120
    // both R32G32B32A32_SINT. Vulkan has no scaled formats of 32 bits, hence UNDEFINED for 103. 0,
    // 49 and 121 belong to no format and must not run over into a neighbouring group.
    const std::pair<std::uint32_t, VkFormat> formats[] = {
        {1, VK_FORMAT_R8_UNORM},
        {5, VK_FORMAT_R16_SFLOAT},
        {10, VK_FORMAT_R32_SFLOAT},
        {23, VK_FORMAT_R32G32_UINT},
        {37, VK_FORMAT_R8G8B8A8_UNORM},
        {48, VK_FORMAT_R32G32B32A32_SINT},
        {109, VK_FORMAT_R8G8B8A8_UNORM},
        {120, VK_FORMAT_R32G32B32A32_SINT},
        {81, VK_FORMAT_R8_USCALED},
        {84, VK_FORMAT_R16_SSCALED},
        {102, VK_FORMAT_R16G16B16A16_SSCALED},
        {103, VK_FORMAT_UNDEFINED},  // 32-bit scaled
        {61, VK_FORMAT_A2B10G10R10_UNORM_PACK32},
        {62, VK_FORMAT_A2B10G10R10_UINT_PACK32},
        {106, VK_FORMAT_A2B10G10R10_SINT_PACK32},
        {0, VK_FORMAT_UNDEFINED},
        {49, VK_FORMAT_UNDEFINED},
        {121, VK_FORMAT_UNDEFINED},
    };
    for (const auto& [game, vulkan] : formats)
        EXPECT_EQ(vertex_format_vk(game), vulkan) << game;
}

TEST(VertexInput, IntegerAttributesAndTheStreamsTheyRead) {
    const VertexAttribState attributes[] = {
        {.format = 46, .stream = 0},  // four 32-bit floats
        {.format = 39, .stream = 1},  // four 8-bit unsigned integers
        {.format = 45, .stream = 3},  // four 16-bit signed integers
        {.format = 106, .stream = 3}, {.format = 0, .stream = 5},
    };
    // In the first two masks a bit stands for an attribute's position, in the third for a stream's
    // number. Attributes 1 to 3 are integers (0b1110), of which 2 and 3 are signed (0b1100), the
    // packed format 106 among them. Streams 0, 1 and 3 are read (0b1011); stream 5 is left out
    // because its attribute has format 0 and is off.
    const AttributeMasks masks = attribute_masks(attributes);
    EXPECT_EQ(masks.integer, 0b1110u);
    EXPECT_EQ(masks.is_signed, 0b1100u);
    EXPECT_EQ(masks.streams, 0b1011u);
}

TEST(VertexInput, AttributesWithoutAStreamShareOneConstantBinding) {
    const VertexAttribState attributes[] = {
        {.format = 46, .stream = 0, .offset = 16},
        {.format = 39, .stream = 2},   // no buffer bound there
        {.format = 0, .stream = 0},    // off
        {.format = 46, .stream = 16},  // no such stream
        {.format = 46, .stream = 0, .offset = 4096},
    };
    std::array<VertexStreamState, 16> streams{};
    streams[0] = {.stride = 32, .divisor = 0};
    const AttributeMasks masks = attribute_masks(attributes);
    // The mask 0b1 marks stream 0 as the one with a buffer, and 2047 is the largest offset an
    // attribute may carry. Attribute 4 starts at 4096, so it can't share binding 0: its offset
    // moves into the source of a second binding on the same stream, with the same stride of 32,
    // and the attribute itself is left with offset 0.
    const VertexInputDescription input = vertex_input_build(attributes, streams, 0b1, masks, 2047);
    // Stream 0, stream 0 from 4096 on (past the device's largest offset), and the constants.
    ASSERT_EQ(input.binding_count, 3u);
    EXPECT_EQ(input.attributes[0].binding, 0u);
    EXPECT_EQ(input.attributes[0].offset, 16u);
    EXPECT_EQ(input.sources[0].stream, 0);
    EXPECT_EQ(input.attributes[4].binding, 1u);
    EXPECT_EQ(input.attributes[4].offset, 0u);
    EXPECT_EQ(input.sources[1].offset, 4096u);
    EXPECT_EQ(input.bindings[1].stride, 32u);
    const std::uint32_t constant = 2;
    // A source of -1 stands for the constants instead of a stream. With a stride of 0 each vertex
    // and instance reads the same bytes, which is why attributes with nothing to read can share
    // the binding.
    EXPECT_EQ(input.sources[constant].stream, -1);
    EXPECT_EQ(input.bindings[constant].stride, 0u);
    EXPECT_EQ(input.bindings[constant].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
    // Locations 5 and 15 lie past the five attributes given, yet they are described too and lead
    // to the constants.
    for (const std::uint32_t location : {1u, 2u, 3u, 5u, 15u})
        EXPECT_EQ(input.attributes[location].binding, constant) << location;
    // An integer attribute reads the integer group of the constants.
    EXPECT_EQ(input.attributes[1].format, VK_FORMAT_R32G32B32A32_UINT);
    EXPECT_EQ(input.attributes[1].offset, constant_integer_offset);
    EXPECT_EQ(input.attributes[3].format, VK_FORMAT_R32G32B32A32_SFLOAT);
    EXPECT_EQ(input.attributes[3].offset, 0u);
}

TEST(VertexInput, LayoutsTellStridesAndDivisorsApart) {
    const VertexAttribState attributes[] = {{.format = 46, .stream = 0}};
    std::array<VertexStreamState, 16> streams{};
    // Each call overwrites stream 0 before building, so the calls don't depend on one another's
    // order.
    const auto layout_of = [&](std::uint32_t stride, std::uint32_t divisor) {
        streams[0] = {stride, divisor};
        return vertex_input_build(attributes, streams, 1, attribute_masks(attributes), 2047)
            .layout();
    };
    // Two separate builds from the same state must compare equal: the layout is judged by its
    // contents.
    EXPECT_EQ(layout_of(16, 0), layout_of(16, 0));
    EXPECT_NE(layout_of(16, 0), layout_of(32, 0));
    EXPECT_NE(layout_of(16, 0), layout_of(16, 3));
    EXPECT_EQ(layout_of(16, 0).bindings[0].divisor, 0u);
    EXPECT_EQ(layout_of(16, 3).bindings[0].divisor, 3u);
}

}  // namespace
}  // namespace ks::gfx::vk
