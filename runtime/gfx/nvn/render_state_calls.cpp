// The render-state and vertex-state objects, whose setters and getters work on the game's storage.
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"

// No member pointer reaches a bit-field. A value is cut to the field's width.
#define KS_SETS_BITS(State, field) \
    handler<[](State& state, std::uint32_t value) { state.field = value; }>
// The explicit conversion fixes the lambda's return type, so each of these getters returns 32 bits
// whatever type the field is declared with.
#define KS_GETS_BITS(State, field) \
    handler<[](const State& state) { return std::uint32_t(state.field); }>

namespace ks::nvn {
namespace {

using namespace gfx;
using std::int32_t;
using std::uint32_t;

// An index past the last target wraps around instead of being refused. The target's bit is cleared
// and then set from the flag, so the other targets keep theirs: enabling target 2 turns 0b0001
// into 0b0101. The flag passes through bool before the shift, so a value such as 2 cannot spill
// into the next target's bit.
void set_blend_enable(ColorState& state, uint32_t index, Boolean enable) {
    const unsigned target = index % color_target_count;
    state.blend_enables = (state.blend_enables & ~(1u << target)) | bool(enable) << target;
}

// The index wraps just as in set_blend_enable, so reading with the index used for writing finds
// the same bit.
bool get_blend_enable(const ColorState& state, uint32_t index) {
    return state.blends(index % color_target_count);
}

// Each target owns four bits of one packed word. Here a target out of range is ignored, not
// wrapped as in set_blend_enable, so a bad index cannot overwrite another target's mask.
void set_channel_mask(ChannelMaskState& state, uint32_t target, Boolean red, Boolean green,
                      Boolean blue, Boolean alpha) {
    if (target >= color_target_count)
        return;
    // Red is bit 0 and alpha bit 3, so red and alpha alone give 9. get_channel_mask depends on
    // this order.
    const uint32_t mask = red | green << 1 | blue << 2 | alpha << 3;
    // The inner XOR leaves the bits in which the old and new masks differ, and the outer one flips
    // just those in place. With masks 0xff, target 1 and a new mask of 9, the difference is 6,
    // shifted to 0x60, and the word becomes 0x9f.
    state.masks ^= (state.of(target) ^ mask) << 4 * target;
}

// For a target out of range the four outputs are left as they were, so the caller sees its own
// earlier values.
void get_channel_mask(const ChannelMaskState& state, uint32_t target, bool* red, bool* green,
                      bool* blue, bool* alpha) {
    if (target >= color_target_count)
        return;
    // The position in this array is the bit number tested below, so the order must match the way
    // set_channel_mask packs the bits.
    const std::array places = {red, green, blue, alpha};
    for (unsigned channel = 0; channel < places.size(); ++channel)
        write_out(places[channel], bits(state.of(target), channel, 1));
}

// The faces argument is a set of bits, not a choice of one: with both bits the function goes to
// both faces, and with neither the state stays unchanged.
void set_stencil_function(DepthStencilState& state, uint32_t faces, uint32_t function) {
    if (faces & face_front)
        state.front_function = function;
    if (faces & face_back)
        state.back_function = function;
}

// Each chosen face gets all three operations together; a face that is not named keeps its old
// three.
void set_stencil_operations(DepthStencilState& state, uint32_t faces, uint32_t fail,
                            uint32_t depth_fail, uint32_t pass) {
    if (faces & face_front) {
        state.front_fail = fail;
        state.front_depth_fail = depth_fail;
        state.front_pass = pass;
    }
    if (faces & face_back) {
        state.back_fail = fail;
        state.back_depth_fail = depth_fail;
        state.back_pass = pass;
    }
}

// A getter can report one face only. Back is chosen when it is the sole face named; both faces, or
// neither, fall to the front. Other bits in the argument are masked off first.
bool is_back_only(uint32_t faces) { return (faces & (face_front | face_back)) == face_back; }

uint32_t get_stencil_function(const DepthStencilState& state, uint32_t faces) {
    return is_back_only(faces) ? state.back_function : state.front_function;
}

// The face is decided once, so the three values written belong to the same face even when front
// and back differ.
void get_stencil_operations(const DepthStencilState& state, uint32_t faces, int32_t* fail,
                            int32_t* depth_fail, int32_t* pass) {
    const bool back = is_back_only(faces);
    write_out(fail, back ? state.back_fail : state.front_fail);
    write_out(depth_fail, back ? state.back_depth_fail : state.front_depth_fail);
    write_out(pass, back ? state.back_pass : state.front_pass);
}

// The conversion to bool reduces any nonzero argument to true, so the getter never returns the raw
// value that was passed. It takes a member pointer, so it cannot serve the bit-field switches,
// which go through KS_SETS_BITS.
template <auto field>
void set_switch(MultisampleState& state, Boolean on) {
    state.*field = bool(on);
}

std::uint8_t in_sixteenths(float position) {
    const float scaled = position * 16;
    // The range is settled before the conversion to an integer, since converting a float that does
    // not fit is undefined. Anything below one sixteenth, a negative or a NaN fails the comparison
    // and gives 0; 1.0 scales to 16 and is held at 15.
    return scaled >= 1 ? std::min(scaled, 15.0f) : 0;
}

// Positions land in consecutive slots beginning at first, so two positions with first = 3 fill
// slots 3 and 4.
void set_sample_locations(MultisampleState& state, uint32_t first, int32_t count,
                          const std::array<float, 2>* positions) {
    // The bound is read from the array's own type, so resizing the array in the state carries over
    // to the check.
    constexpr std::size_t location_count = std::tuple_size_v<decltype(state.locations)>;
    // The index advances in step with the loop, so it stays in range only as long as the positions
    // have been fitted to the array beforehand.
    for (const auto& [x, y] : fitted<location_count>(first, count, positions))
        state.locations[first++] = {in_sixteenths(x), in_sixteenths(y)};
}

// The grid's size is known to the renderer, which belongs to the render thread. That thread is
// asked, and the caller waits for its answer, only if the state has the grid switched on.
void get_sample_locations_grid(const MultisampleState& state, int32_t* width, int32_t* height) {
    // With the grid switched off, this default-constructed value is what the game receives.
    SampleGrid grid;
    if (state.sample_locations_grid) {
        grid = device().render_thread.ask(JobKind::sample_locations,
                                          [] { return device().renderer().sample_locations(); });
    }
    write_out(width, grid.width);
    write_out(height, grid.height);
}

void set_attribute_format(VertexAttribState& state, uint32_t format, uint32_t offset) {
    state.format = format;
    state.offset = offset;
}

// The two outputs differ in width: the format is written as 32 bits and the offset as 64, although
// the setter takes the offset as 32. Changing either pointer type would change how many bytes of
// the game's memory are written.
void get_attribute_format(const VertexAttribState& state, int32_t* format, std::int64_t* offset) {
    write_out(format, state.format);
    write_out(offset, state.offset);
}

using Blend = BlendState;
using Depth = DepthStencilState;
using Multisample = MultisampleState;

// Ordinary members go through sets, gets or writes, with writes handing back several values
// through pointers. Bit-fields need the two macros, and a row names a function of its own where
// one argument selects a target or face, or a value is converted. Turning a member into a
// bit-field therefore means changing its rows as well.
constexpr host_handler_entry rows[] = {
    {"nvnBlendStateSetDefaults", sets_defaults<Blend>},
    {"nvnBlendStateSetBlendTarget", KS_SETS_BITS(Blend, target)},
    {"nvnBlendStateGetBlendTarget", KS_GETS_BITS(Blend, target)},
    {"nvnBlendStateSetBlendFunc", sets<&Blend::source_color, &Blend::destination_color,
                                       &Blend::source_alpha, &Blend::destination_alpha>},
    {"nvnBlendStateGetBlendFunc", writes<&Blend::source_color, &Blend::destination_color,
                                         &Blend::source_alpha, &Blend::destination_alpha>},
    {"nvnBlendStateSetBlendEquation", sets<&Blend::color_equation, &Blend::alpha_equation>},
    {"nvnBlendStateGetBlendEquation", writes<&Blend::color_equation, &Blend::alpha_equation>},
    {"nvnBlendStateSetAdvancedMode", sets<&Blend::advanced_mode>},
    {"nvnBlendStateGetAdvancedMode", gets<&Blend::advanced_mode>},
    {"nvnBlendStateSetAdvancedOverlap", KS_SETS_BITS(Blend, advanced_overlap)},
    {"nvnBlendStateGetAdvancedOverlap", KS_GETS_BITS(Blend, advanced_overlap)},
    {"nvnBlendStateSetAdvancedPremultipliedSrc",
     KS_SETS_BITS(Blend, advanced_premultiplied_source)},
    {"nvnBlendStateGetAdvancedPremultipliedSrc",
     KS_GETS_BITS(Blend, advanced_premultiplied_source)},
    {"nvnBlendStateSetAdvancedNormalizedDst", KS_SETS_BITS(Blend, advanced_normalized_destination)},
    {"nvnBlendStateGetAdvancedNormalizedDst", KS_GETS_BITS(Blend, advanced_normalized_destination)},

    {"nvnColorStateSetDefaults", sets_defaults<ColorState>},
    {"nvnColorStateSetBlendEnable", handler<set_blend_enable>},
    {"nvnColorStateGetBlendEnable", handler<get_blend_enable>},
    {"nvnColorStateSetLogicOp", sets<&ColorState::logic_op>},
    {"nvnColorStateGetLogicOp", gets<&ColorState::logic_op>},
    {"nvnColorStateSetAlphaTest", sets<&ColorState::alpha_test>},
    {"nvnColorStateGetAlphaTest", gets<&ColorState::alpha_test>},

    {"nvnChannelMaskStateSetDefaults", sets_defaults<ChannelMaskState>},
    {"nvnChannelMaskStateSetChannelMask", handler<set_channel_mask>},
    {"nvnChannelMaskStateGetChannelMask", handler<get_channel_mask>},

    {"nvnPolygonStateSetDefaults", sets_defaults<PolygonState>},
    {"nvnPolygonStateSetCullFace", sets<&PolygonState::cull_face>},
    {"nvnPolygonStateGetCullFace", gets<&PolygonState::cull_face>},
    {"nvnPolygonStateSetFrontFace", sets<&PolygonState::front_face>},
    {"nvnPolygonStateGetFrontFace", gets<&PolygonState::front_face>},
    {"nvnPolygonStateSetPolygonMode", sets<&PolygonState::polygon_mode>},
    {"nvnPolygonStateGetPolygonMode", gets<&PolygonState::polygon_mode>},
    {"nvnPolygonStateSetPolygonOffsetEnables", sets<&PolygonState::offset_enables>},
    {"nvnPolygonStateGetPolygonOffsetEnables", gets<&PolygonState::offset_enables>},

    {"nvnDepthStencilStateSetDefaults", sets_defaults<Depth>},
    {"nvnDepthStencilStateSetDepthTestEnable", KS_SETS_BITS(Depth, depth_test)},
    {"nvnDepthStencilStateGetDepthTestEnable", KS_GETS_BITS(Depth, depth_test)},
    {"nvnDepthStencilStateSetDepthWriteEnable", KS_SETS_BITS(Depth, depth_write)},
    {"nvnDepthStencilStateGetDepthWriteEnable", KS_GETS_BITS(Depth, depth_write)},
    {"nvnDepthStencilStateSetStencilTestEnable", KS_SETS_BITS(Depth, stencil_test)},
    {"nvnDepthStencilStateGetStencilTestEnable", KS_GETS_BITS(Depth, stencil_test)},
    {"nvnDepthStencilStateSetDepthFunc", KS_SETS_BITS(Depth, depth_function)},
    {"nvnDepthStencilStateGetDepthFunc", KS_GETS_BITS(Depth, depth_function)},
    {"nvnDepthStencilStateSetStencilFunc", handler<set_stencil_function>},
    {"nvnDepthStencilStateGetStencilFunc", handler<get_stencil_function>},
    {"nvnDepthStencilStateSetStencilOp", handler<set_stencil_operations>},
    {"nvnDepthStencilStateGetStencilOp", handler<get_stencil_operations>},

    {"nvnMultisampleStateSetDefaults", sets_defaults<Multisample>},
    {"nvnMultisampleStateSetMultisampleEnable", handler<set_switch<&Multisample::enable>>},
    {"nvnMultisampleStateGetMultisampleEnable", gets<&Multisample::enable>},
    {"nvnMultisampleStateSetAlphaToCoverageEnable",
     handler<set_switch<&Multisample::alpha_to_coverage>>},
    {"nvnMultisampleStateGetAlphaToCoverageEnable", gets<&Multisample::alpha_to_coverage>},
    {"nvnMultisampleStateSetAlphaToCoverageDither",
     handler<set_switch<&Multisample::alpha_to_coverage_dither>>},
    {"nvnMultisampleStateGetAlphaToCoverageDither", gets<&Multisample::alpha_to_coverage_dither>},
    {"nvnMultisampleStateSetSamples", sets<&Multisample::samples>},
    {"nvnMultisampleStateGetSamples", gets<&Multisample::samples>},
    {"nvnMultisampleStateSetRasterSamples", sets<&Multisample::raster_samples>},
    {"nvnMultisampleStateGetRasterSamples", gets<&Multisample::raster_samples>},
    {"nvnMultisampleStateSetCoverageToColorEnable", KS_SETS_BITS(Multisample, coverage_to_color)},
    {"nvnMultisampleStateGetCoverageToColorEnable", KS_GETS_BITS(Multisample, coverage_to_color)},
    {"nvnMultisampleStateSetCoverageToColorOutput",
     KS_SETS_BITS(Multisample, coverage_to_color_output)},
    {"nvnMultisampleStateGetCoverageToColorOutput",
     KS_GETS_BITS(Multisample, coverage_to_color_output)},
    {"nvnMultisampleStateSetCoverageModulationMode",
     KS_SETS_BITS(Multisample, coverage_modulation_mode)},
    {"nvnMultisampleStateGetCoverageModulationMode",
     KS_GETS_BITS(Multisample, coverage_modulation_mode)},
    {"nvnMultisampleStateSetSampleLocationsEnable",
     KS_SETS_BITS(Multisample, sample_locations_enable)},
    {"nvnMultisampleStateGetSampleLocationsEnable",
     KS_GETS_BITS(Multisample, sample_locations_enable)},
    {"nvnMultisampleStateSetSampleLocationsGridEnable",
     KS_SETS_BITS(Multisample, sample_locations_grid)},
    {"nvnMultisampleStateGetSampleLocationsGridEnable",
     KS_GETS_BITS(Multisample, sample_locations_grid)},
    {"nvnMultisampleStateSetSampleLocations", handler<set_sample_locations>},
    {"nvnMultisampleStateGetSampleLocationsGrid", handler<get_sample_locations_grid>},

    {"nvnVertexAttribStateSetDefaults", sets_defaults<VertexAttribState>},
    {"nvnVertexAttribStateSetFormat", handler<set_attribute_format>},
    {"nvnVertexAttribStateGetFormat", handler<get_attribute_format>},
    {"nvnVertexAttribStateSetStreamIndex", KS_SETS_BITS(VertexAttribState, stream)},
    {"nvnVertexAttribStateGetStreamIndex", KS_GETS_BITS(VertexAttribState, stream)},

    {"nvnVertexStreamStateSetDefaults", sets_defaults<VertexStreamState>},
    {"nvnVertexStreamStateSetStride", sets<&VertexStreamState::stride>},
    {"nvnVertexStreamStateGetStride", gets<&VertexStreamState::stride>},
    {"nvnVertexStreamStateSetDivisor", sets<&VertexStreamState::divisor>},
    {"nvnVertexStreamStateGetDivisor", gets<&VertexStreamState::divisor>},
};

}  // namespace

// The rows have static storage, so they stay valid for the whole run, however the table refers to
// them.
const core::HandlerTable render_state_calls = rows;

}  // namespace ks::nvn
