/*
 * Turns the game's draw state into values for Vulkan's dynamic state and records them into the
 * command buffer only where they differ from what was recorded last. core_dynamic_values and
 * blend_dynamic_values build plain value structs and record nothing. The two record methods
 * compare such a struct with the shadow copies core_ and blend_, send the differing fields and
 * then keep the new struct as the shadow. Each shadow counts only while its valid flag is set;
 * otherwise the whole group is sent again. The device's features decide both which values may be
 * filled in and which commands may be recorded, so the two halves must agree on them.
 */
#include "gfx/vulkan/replay/draws/dynamic_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/pipelines/pipeline_state.h"
#include "gfx/vulkan/replay/profile_hooks_wide.h"

namespace ks::gfx::vk {
namespace {

// Lets commands that differ only in the type of their one argument (flags, an enum or a VkBool32,
// each 32 bits wide) share one call path. The cast compiles for any function pointer, so pass only
// commands that take a command buffer and a single 32-bit value.
template <class Function>
Command1 as_command1(Function function) {
    return reinterpret_cast<Command1>(function);
}

// Cuts the scissor to the pass, since Vulkan takes no negative scissor offset and the rectangle
// should stay inside the render area. No scissor means the whole pass. The sums are done in 64
// bits so that offsets and sizes near the 32-bit limits cannot overflow.
VkRect2D clamped_scissor(const std::optional<PixelRectangle>& scissor, AreaSize pass) {
    const std::int64_t width = pass.width, height = pass.height;
    std::int64_t x = 0, y = 0, w = width, h = height;
    if (scissor) {
        x = scissor->x;
        y = scissor->y;
        w = scissor->width;
        h = scissor->height;
    }
    // A negative start is moved to 0 and the size shrinks by as much, so the far edge stays put: x
    // = -10 with w = 100 covers 0 to 90. A rectangle wholly to the left, such as x = -10 with w =
    // 5, gets w = -5, which the clamp below makes 0.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    // The start must be limited before the size: it keeps width - x at 0 or more, and std::clamp
    // needs its upper bound not to be below its lower one. In a pass 50 wide, x = 60 becomes 50
    // and the width 0, so nothing is drawn.
    x = std::min(x, width);
    y = std::min(y, height);
    w = std::clamp<std::int64_t>(w, 0, width - x);
    h = std::clamp<std::int64_t>(h, 0, height - y);
    return {{std::int32_t(x), std::int32_t(y)}, {std::uint32_t(w), std::uint32_t(h)}};
}

}  // namespace

DynamicFeatures dynamic_features(const Device& device) {
    const VkPhysicalDeviceFeatures& core = device.features().core.features;
    const Capabilities& caps = device.caps();
    // The last group of states is used only with dynamic_state3, so its optional members also
    // require that capability; depth clamp needs the core feature as well.
    return {.wide_lines = core.wideLines != VK_FALSE,
            .depth_bias_clamp = core.depthBiasClamp != VK_FALSE,
            .depth_bounds = core.depthBounds != VK_FALSE,
            .state3 = caps.dynamic_state3,
            .dynamic_alpha_to_coverage = caps.dynamic_state3 && caps.dynamic_alpha_to_coverage,
            .depth_clamp = caps.dynamic_state3 && core.depthClamp != VK_FALSE,
            .negative_one_to_one = caps.depth_clip_dynamic,
            .smallest_line_width = device.limits().lineWidthRange[0]};
}

// Decides whether a draw can skip the whole core group, so a field added to the struct must be
// compared here too, or its changes would be left out whenever nothing else differs. Floats are
// compared by value: a NaN never equals itself, and the slower path is then taken.
bool CoreDynamicValues::operator==(const CoreDynamicValues& other) const {
    // Every member is a plain value without padding between them that matters: compare fields.
    const auto viewport_equal = [](const VkViewport& a, const VkViewport& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
               a.minDepth == b.minDepth && a.maxDepth == b.maxDepth;
    };
    return viewport_equal(viewport, other.viewport) &&
           std::memcmp(&scissor, &other.scissor, sizeof scissor) == 0 &&
           line_width == other.line_width && depth_bias_constant == other.depth_bias_constant &&
           depth_bias_clamp == other.depth_bias_clamp &&
           depth_bias_slope == other.depth_bias_slope && blend_constants == other.blend_constants &&
           compare_masks == other.compare_masks && write_masks == other.write_masks &&
           references == other.references && cull == other.cull && front_face == other.front_face &&
           depth_test == other.depth_test && depth_write == other.depth_write &&
           depth_compare == other.depth_compare && stencil_test == other.stencil_test &&
           stencil_ops == other.stencil_ops && depth_bias == other.depth_bias &&
           rasterizer_discard == other.rasterizer_discard && depth_bounds == other.depth_bounds &&
           depth_bounds_min == other.depth_bounds_min &&
           depth_bounds_max == other.depth_bounds_max &&
           negative_one_to_one == other.negative_one_to_one;
}

VkCompareOp compare_op(std::uint32_t function) {
    // The game's functions run from never (1) to always (8) in Vulkan's order.
    if (function == 0)
        return VK_COMPARE_OP_NEVER;
    return VkCompareOp(std::min<std::uint32_t>(function - 1, VK_COMPARE_OP_ALWAYS));
}

VkStencilOp stencil_op(std::uint32_t operation) {
    switch (operation) {
    case 2: return VK_STENCIL_OP_ZERO;
    case 3: return VK_STENCIL_OP_REPLACE;
    case 4: return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case 5: return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case 6: return VK_STENCIL_OP_INVERT;
    case 7: return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case 8: return VK_STENCIL_OP_DECREMENT_AND_WRAP;
    // Takes 1, the game's keep, and every value outside the table.
    default: return VK_STENCIL_OP_KEEP;
    }
}

// Bit 7 wins over bit 8, so with both set only equal_is_less_equal is on. Bit 5 is not excluded
// here; core_dynamic_values tests it first, which gives it precedence over both.
StateTests StateTests::from_bits(std::int64_t bits) {
    const auto bit = [&](int n) { return (bits >> n & 1) != 0; };
    return {.no_cull = bit(0),
            .depth_clamp = bit(1),
            .no_depth_bias = bit(2),
            .equal_is_always = bit(5),
            .log_depth_compares = bit(6),
            .equal_is_less_equal = bit(7),
            .equal_is_greater_equal = bit(8) && !bit(7),
            .alpha_to_coverage = bit(10)};
}

// Works in the pass's texels: the game's rectangles are scaled, while values taken from the pass
// itself are not. With an upper-left origin the viewport starts at its far edge and has a negative
// height: y = 0 and height 720 become y = 720 and height -720, so clip y = 1 lands on row 0. The
// depth range is clamped to 0 to 1 but not sorted, so a reversed range of near 1 and far 0 stays
// reversed.
CoreDynamicValues core_dynamic_values(const DrawState& state, AreaSize pass,
                                      const DynamicFeatures& features, ClipModes modes,
                                      const DrawOverrides& overrides, PassScale scale,
                                      const StateTests& tests) {
    CoreDynamicValues values;
    Viewport viewport = scaled_viewport(state.viewport, scale);
    // Until the game has set a viewport the draw covers the whole pass, whose size needs no
    // scaling. An override is applied after this and so wins over both.
    if (!state.viewport_changed)
        viewport = {0, 0, float(pass.width), float(pass.height)};
    if (overrides.viewport)
        viewport = scaled_viewport(*overrides.viewport, scale);
    // The game's first row is the image's first row either way; with an upper-left origin the
    // picture's top is there, so clip space is turned over.
    values.viewport = {.x = viewport.x,
                       .y = modes.upper_left ? viewport.y + viewport.height : viewport.y,
                       .width = viewport.width,
                       .height = modes.upper_left ? -viewport.height : viewport.height,
                       .minDepth = std::clamp(state.depth_range.near, 0.0f, 1.0f),
                       .maxDepth = std::clamp(state.depth_range.far, 0.0f, 1.0f)};
    // An override comes first, then the game's scissor if it is set, then none, which
    // clamped_scissor turns into the whole pass.
    std::optional<PixelRectangle> scissor =
        overrides.scissor ? overrides.scissor
                          : (state.scissor_set ? std::optional(state.scissor) : std::nullopt);
    if (scissor)
        scissor = scaled_rectangle(*scissor, scale);
    // The pillarboxed picture fills the middle of the pass whatever the game's scissor said.
    if (overrides.pillarbox)
        if (const auto box = pillarbox_of(pass.width, pass.height))
            scissor = box->area;
    // Clamping comes last because scaling, an override or the game's own values can all reach
    // outside the pass.
    values.scissor = clamped_scissor(scissor, pass);
    // Lines are as wide in the picture as the game drew them: a pass at the scale widens them, but
    // never below the narrowest line the device draws.
    values.line_width = !features.wide_lines ? 1.0f
                        : scale.scaled()
                            ? std::max(features.smallest_line_width, state.line_width * scale.x)
                            : std::max(state.line_width, 0.0f);
    values.depth_bias_constant = state.polygon_offset_units;
    // Vulkan requires a clamp of 0 where the depthBiasClamp feature is absent.
    values.depth_bias_clamp = features.depth_bias_clamp ? state.polygon_offset_clamp : 0;
    values.depth_bias_slope = state.polygon_offset_factor;
    values.blend_constants = state.blend_colour;
    // Only the low eight bits matter to an 8-bit stencil. Dropping the rest also keeps the shadow
    // steady: 0xFFFFFFFF and 0xFF give the same value and cause no new command.
    values.compare_masks = {state.stencil_value_mask[0] & 0xFF, state.stencil_value_mask[1] & 0xFF};
    values.write_masks = {state.stencil_write_mask[0] & 0xFF, state.stencil_write_mask[1] & 0xFF};
    values.references = {state.stencil_reference[0] & 0xFF, state.stencil_reference[1] & 0xFF};
    values.cull = state.polygon.cull_face & (VK_CULL_MODE_FRONT_BIT | VK_CULL_MODE_BACK_BIT);
    // Vulkan counts a turn in the image's rows the other way round from OpenGL; turning clip space
    // over with an upper-left origin turns it back.
    const bool clockwise = (state.polygon.front_face == 0) == modes.upper_left;
    values.front_face = clockwise ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
    const DepthStencilState& ds = state.depth_stencil;
    values.depth_test = ds.depth_test;
    values.depth_write = ds.depth_write;
    values.depth_compare = compare_op(ds.depth_function);
    // The tests replace only an exact equal compare, and the first one that is on wins.
    if (values.depth_compare == VK_COMPARE_OP_EQUAL) {
        if (tests.equal_is_always)
            values.depth_compare = VK_COMPARE_OP_ALWAYS;
        else if (tests.equal_is_less_equal)
            values.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
        else if (tests.equal_is_greater_equal)
            values.depth_compare = VK_COMPARE_OP_GREATER_OR_EQUAL;
    }
    values.stencil_test = ds.stencil_test;
    // The entries are positional: fail, pass, depth fail, compare, with the front face first. The
    // recording below relies on index 0 being the front.
    values.stencil_ops = {{{stencil_op(ds.front_fail), stencil_op(ds.front_pass),
                            stencil_op(ds.front_depth_fail), compare_op(ds.front_function)},
                           {stencil_op(ds.back_fail), stencil_op(ds.back_pass),
                            stencil_op(ds.back_depth_fail), compare_op(ds.back_function)}}};
    // The offset enables hold one bit for each polygon mode: 0 points, 1 lines, 2 fill. With
    // enables of 4, fill gets the bias and lines do not. Modes above 2 count as fill, as they do
    // in blend_dynamic_values.
    const std::uint32_t mode = std::min<std::uint32_t>(state.polygon.polygon_mode, 2);
    values.depth_bias = (state.polygon.offset_enables >> mode) & 1;
    values.rasterizer_discard = state.rasterizer_discard;
    // Without the feature these fields keep their initial values, so the game's depth bounds
    // cannot make two draws look different when no command could be recorded for them.
    if (features.depth_bounds) {
        values.depth_bounds = state.depth_bounds;
        values.depth_bounds_min = state.depth_bounds_min;
        values.depth_bounds_max = state.depth_bounds_max;
    }
    values.negative_one_to_one = !modes.zero_to_one;
    // The test switches come last so that they override what the game's state gave. The bias test
    // zeroes the amounts and leaves the enable as it was.
    if (tests.no_cull)
        values.cull = VK_CULL_MODE_NONE;
    if (tests.no_depth_bias)
        values.depth_bias_constant = values.depth_bias_clamp = values.depth_bias_slope = 0;
    return values;
}

BlendDynamicValues blend_dynamic_values(const DrawState& state, std::uint32_t targets,
                                        std::uint32_t samples, const StateTests& tests) {
    BlendDynamicValues values;
    // Limits the count to the arrays' size before the loop indexes them. With no targets the loop
    // fills nothing, and the first entry that record still sends holds its initial values.
    values.targets = std::min(targets, colour_target_count);
    for (std::uint32_t j = 0; j < values.targets; ++j) {
        const BlendState& blend = state.blends[j];
        values.enables[j] = state.colour.blends(j);
        // Positional, in the order of VkColorBlendEquationEXT: source, destination and operation
        // for colour, then the same for alpha.
        values.equations[j] = {
            blend_factor(blend.source_color),      blend_factor(blend.destination_color),
            blend_operation(blend.color_equation), blend_factor(blend.source_alpha),
            blend_factor(blend.destination_alpha), blend_operation(blend.alpha_equation)};
        values.write_masks[j] = state.channel_masks.of(j);
    }
    const std::uint8_t polygon = state.polygon.polygon_mode;
    values.polygon_mode = polygon == 0   ? VK_POLYGON_MODE_POINT
                          : polygon == 1 ? VK_POLYGON_MODE_LINE
                                         : VK_POLYGON_MODE_FILL;
    values.alpha_to_coverage = state.multisample.alpha_to_coverage != 0 || tests.alpha_to_coverage;
    // Vulkan's sample count bits equal the counts themselves, so 4 converts directly to the bit
    // for four samples. Zero is no valid count and becomes 1.
    values.samples = VkSampleCountFlagBits(std::max<std::uint32_t>(samples, 1));
    values.sample_mask = state.sample_mask;
    values.depth_clamp = state.depth_clamp || tests.depth_clamp;
    return values;
}

// The commands of the core group on this device; a value set for each face counts twice.
std::uint64_t DynamicState::core_commands() const {
    // The 21 are five commands from viewport to blend constants, six for the three stencil values
    // on two faces, six from cull mode to stencil test, two for the stencil operations, and two
    // for depth bias enable and rasterizer discard. A command added to the core record belongs in
    // this sum too, or the early return would count differently from the field-by-field path.
    return 21 + (features_.depth_bounds ? 2 : 0) + (features_.negative_one_to_one ? 1 : 0);
}

// Decides and counts in one go, so ask once for each state and record exactly when it returns
// true. valid_now_ must already hold the valid flag of the group being recorded: while that is
// false, or with the shadow off, every state is sent whatever the comparison says.
bool DynamicState::changed(bool differs, std::uint64_t commands) {
    const bool record = !shadow_ || !valid_now_ || differs;
    (record ? counters_.recorded : counters_.left_out) += commands;
    return record;
}

void DynamicState::record(const CoreDynamicValues& v) {
    if (shadow_ && core_valid_ && v == core_) {
        counters_.left_out += core_commands();  // most draws: nothing differs
        return;
    }
    valid_now_ = core_valid_;
    // A reference to the shadow, not a copy, so core_ must not be written until the last
    // comparison is done.
    const CoreDynamicValues& old = core_;
    if (changed(std::memcmp(&v.viewport, &old.viewport, sizeof v.viewport) != 0))
        commands_.set_viewports(0, std::span(&v.viewport, 1));
    if (changed(std::memcmp(&v.scissor, &old.scissor, sizeof v.scissor) != 0))
        commands_.set_scissors(0, std::span(&v.scissor, 1));
    if (changed(v.line_width != old.line_width))
        vk_.vkCmdSetLineWidth(stream_.recording(), v.line_width);
    if (changed(v.depth_bias_constant != old.depth_bias_constant ||
                v.depth_bias_clamp != old.depth_bias_clamp ||
                v.depth_bias_slope != old.depth_bias_slope))
        vk_.vkCmdSetDepthBias(stream_.recording(), v.depth_bias_constant, v.depth_bias_clamp,
                              v.depth_bias_slope);
    if (changed(v.blend_constants != old.blend_constants))
        vk_.vkCmdSetBlendConstants(stream_.recording(), v.blend_constants.data());
    const auto faces = [&](Command2 command, const std::array<std::uint32_t, 2>& now,
                           const std::array<std::uint32_t, 2>& before) {
        // Equal faces need only one call, yet the tally is 2 either way, to match core_commands.
        // Masks of {255, 255} make one call for both faces; {255, 15} make two.
        if (changed(now != before, 2)) {
            if (now[0] == now[1]) {
                commands_.call(command, VK_STENCIL_FACE_FRONT_AND_BACK, now[0]);
            } else {
                commands_.call(command, VK_STENCIL_FACE_FRONT_BIT, now[0]);
                commands_.call(command, VK_STENCIL_FACE_BACK_BIT, now[1]);
            }
        }
    };
    faces(vk_.vkCmdSetStencilCompareMask, v.compare_masks, old.compare_masks);
    faces(vk_.vkCmdSetStencilWriteMask, v.write_masks, old.write_masks);
    faces(vk_.vkCmdSetStencilReference, v.references, old.references);
    if (changed(v.cull != old.cull))
        commands_.call(as_command1(vk_.vkCmdSetCullMode), v.cull);
    if (changed(v.front_face != old.front_face))
        commands_.call(as_command1(vk_.vkCmdSetFrontFace), v.front_face);
    if (changed(v.depth_test != old.depth_test))
        commands_.call(as_command1(vk_.vkCmdSetDepthTestEnable), v.depth_test);
    if (changed(v.depth_write != old.depth_write))
        commands_.call(as_command1(vk_.vkCmdSetDepthWriteEnable), v.depth_write);
    if (changed(v.depth_compare != old.depth_compare))
        commands_.call(as_command1(vk_.vkCmdSetDepthCompareOp), v.depth_compare);
    if (changed(v.stencil_test != old.stencil_test))
        commands_.call(as_command1(vk_.vkCmdSetStencilTestEnable), v.stencil_test);
    // A difference in either face sends both again, which is why this counts as two commands.
    if (changed(v.stencil_ops != old.stencil_ops, 2)) {
        for (const auto face : {VK_STENCIL_FACE_FRONT_BIT, VK_STENCIL_FACE_BACK_BIT}) {
            const auto& ops = v.stencil_ops[face == VK_STENCIL_FACE_FRONT_BIT ? 0 : 1];
            vk_.vkCmdSetStencilOp(stream_.recording(), face, ops.fail, ops.pass, ops.depth_fail,
                                  ops.compare);
        }
    }
    if (changed(v.depth_bias != old.depth_bias))
        commands_.call(as_command1(vk_.vkCmdSetDepthBiasEnable), v.depth_bias);
    if (changed(v.rasterizer_discard != old.rasterizer_discard))
        commands_.call(as_command1(vk_.vkCmdSetRasterizerDiscardEnable), v.rasterizer_discard);
    // Commands of an absent feature must not be recorded. The feature is tested before changed is
    // called, so they are not counted either, as in core_commands.
    if (features_.depth_bounds) {
        if (changed(v.depth_bounds != old.depth_bounds))
            commands_.call(as_command1(vk_.vkCmdSetDepthBoundsTestEnable), v.depth_bounds);
        if (changed(v.depth_bounds_min != old.depth_bounds_min ||
                    v.depth_bounds_max != old.depth_bounds_max))
            vk_.vkCmdSetDepthBounds(stream_.recording(), v.depth_bounds_min, v.depth_bounds_max);
    }
    if (features_.negative_one_to_one && changed(v.negative_one_to_one != old.negative_one_to_one))
        commands_.call(as_command1(vk_.vkCmdSetDepthClipNegativeOneToOneEXT),
                       v.negative_one_to_one);
    core_ = v;
    core_valid_ = true;
}

void DynamicState::record(const BlendDynamicValues& v) {
    // Without this group of dynamic states there is nothing to record, and the blend shadow stays
    // untouched.
    if (!features_.state3)
        return;
    valid_now_ = blend_valid_;
    const BlendDynamicValues& old = blend_;
    // A pass without colour targets still sets the first one's: the pipelines take these states
    // as dynamic, and a command buffer that begins with a depth-only draw must have set them.
    const std::uint32_t n = std::max(v.targets, 1u);
    // Another target count sends all per-target states again. Going from one target to three,
    // entries 1 and 2 of the shadow were never sent, so finding them equal would prove nothing
    // about the command buffer.
    const bool targets_same = v.targets == old.targets;
    if (changed(!targets_same ||
                !std::equal(v.enables.begin(), v.enables.begin() + n, old.enables.begin())))
        vk_.vkCmdSetColorBlendEnableEXT(stream_.recording(), 0, n, v.enables.data());
    // The bytes can be compared because an equation is six 32-bit enums without padding; only the
    // n entries that would be sent are looked at.
    if (changed(!targets_same || std::memcmp(v.equations.data(), old.equations.data(),
                                             n * sizeof v.equations[0]) != 0))
        vk_.vkCmdSetColorBlendEquationEXT(stream_.recording(), 0, n, v.equations.data());
    if (changed(!targets_same || !std::equal(v.write_masks.begin(), v.write_masks.begin() + n,
                                             old.write_masks.begin())))
        vk_.vkCmdSetColorWriteMaskEXT(stream_.recording(), 0, n, v.write_masks.data());
    if (changed(v.polygon_mode != old.polygon_mode))
        commands_.call(as_command1(vk_.vkCmdSetPolygonModeEXT), v.polygon_mode);
    if (features_.dynamic_alpha_to_coverage &&
        changed(v.alpha_to_coverage != old.alpha_to_coverage))
        commands_.call(as_command1(vk_.vkCmdSetAlphaToCoverageEnableEXT), v.alpha_to_coverage);
    // One command carries both the sample count and the mask, so a change in either sends the two
    // together.
    if (changed(v.samples != old.samples || v.sample_mask != old.sample_mask))
        vk_.vkCmdSetSampleMaskEXT(stream_.recording(), v.samples, &v.sample_mask);
    if (features_.depth_clamp && changed(v.depth_clamp != old.depth_clamp))
        commands_.call(as_command1(vk_.vkCmdSetDepthClampEnableEXT), v.depth_clamp);
    // Kept only after every comparison, since old refers to blend_.
    blend_ = v;
    blend_valid_ = true;
}

}  // namespace ks::gfx::vk
