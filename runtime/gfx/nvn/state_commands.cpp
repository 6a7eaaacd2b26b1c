// The commands that set fixed-function state.
#include "gfx/nvn/command_buffer.h"
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

using namespace gfx;
using std::int32_t;
using std::uint32_t;

// The command type is named in the table, and its state member decides which pointer the entry
// point takes, so one body serves all six bind calls. The command holds the state by value, not
// the game's pointer, so the game may change or drop its object after recording.
template <class Command>
void bind_state(Ctx& c, CommandBufferObject& object, const decltype(Command::state)* state) {
    nvn_cmd_append(c, object, Command{copy_of(state)});
}

// These take a first index, a count and an array. The calls for a single viewport, scissor or
// depth range below go through them with first 0 and count 1, so both forms record the same
// command.
constexpr auto set_viewports = record_table<cmd::SetViewports, viewport_count, Viewport>;
constexpr auto set_scissors = record_table<cmd::SetScissors, viewport_count, PixelRectangle>;
constexpr auto set_depth_ranges = record_table<cmd::SetDepthRanges, viewport_count, DepthRange>;
constexpr auto set_viewport_swizzles =
    record_table<cmd::SetViewportSwizzles, viewport_count, ViewportSwizzle>;

// set_all is a template argument, so the viewport and the scissor entry points share this body and
// differ in the list they fill and in the coordinate type.
template <auto set_all, class Coordinate>
void set_first_rectangle(Ctx& c, CommandBufferObject& object, int32_t x, int32_t y, int32_t width,
                         int32_t height) {
    // The game passes integers in both cases; a viewport's width of 1280 becomes 1280.0f here,
    // while a scissor's stays an integer.
    const Rectangle<Coordinate> rectangle(x, y, width, height);
    // The rectangle is a local, so set_all has to be done with the pointer when it returns.
    set_all(c, object, 0, 1, &rectangle);
}

// near and far are passed on as they come, so a reversed range such as 1 to 0 is not reordered
// here.
void set_depth_range(Ctx& c, CommandBufferObject& object, float near, float far) {
    const DepthRange range = {near, far};
    set_depth_ranges(c, object, 0, 1, &range);
}

void set_blend_color(Ctx& c, CommandBufferObject& object, const std::array<float, 4>* color) {
    // The last argument is the size in bytes of the array that the game passed, here four floats
    // or 16 bytes.
    nvn_cmd_append(c, object, cmd::SetBlendColor{copy_of(color)}, sizeof *color);
}

// Outer levels come as four floats and inner ones as two, so the flag sets the array type that is
// read from the game and is also stored in the command.
template <bool outer>
void set_tessellation_levels(Ctx& c, CommandBufferObject& object,
                             const std::array<float, outer ? 4 : 2>* levels) {
    cmd::SetTessellationLevels command{.outer = outer};
    // Fills the front of levels, which must have room for four. For inner levels the elements
    // after the second keep their initial value.
    std::ranges::copy(copy_of(levels), command.levels.begin());
    // The size is that of the command's own array, the same for both forms, and not that of the
    // game's array.
    nvn_cmd_append(c, object, command, sizeof command.levels);
}

void bind_coverage_modulation_table(Ctx& c, CommandBufferObject& object,
                                    const std::array<float, 16>* table) {
    // A null table is valid input and is recorded as false in the first field, which tells it from
    // a table of zeros. copy_of is called for it as well and so has to accept null. sizeof does
    // not evaluate its operand, so the 64 bytes are known without touching the pointer.
    nvn_cmd_append(c, object, cmd::BindCoverageModulationTable{table != nullptr, copy_of(table)},
                   sizeof *table);
}

// The condition and the report address keep the command's defaults; the conditional form below
// sets them and leaves enable at its default instead.
void set_render_enable(Ctx& c, CommandBufferObject& object, Boolean enable) {
    nvn_cmd_append(c, object, cmd::SetRenderEnable{.enable = enable});
}

void set_render_enable_conditional(Ctx& c, CommandBufferObject& object, uint32_t mode,
                                   GuestAddress reports) {
    using enum cmd::SetRenderEnable::Condition;
    // Any mode other than 0 counts as if_not_equal, so an unknown value is not refused. The report
    // address goes into the command as it is, and nothing is read from it here.
    nvn_cmd_append(
        c, object,
        cmd::SetRenderEnable{.condition = mode == 0 ? if_equal : if_not_equal, .reports = reports});
}

// Rows with handler name a function, whose parameters give the guest's arguments. Rows with
// records need no function: the types after the command are the arguments, so they must follow the
// entry point's signature in order, as in a Boolean and two floats for the depth bounds.
constexpr host_handler_entry rows[] = {
    {"nvnCommandBufferBindBlendState", handler<bind_state<cmd::BindBlendState>>},
    {"nvnCommandBufferBindColorState", handler<bind_state<cmd::BindColorState>>},
    {"nvnCommandBufferBindChannelMaskState", handler<bind_state<cmd::BindChannelMaskState>>},
    {"nvnCommandBufferBindMultisampleState", handler<bind_state<cmd::BindMultisampleState>>},
    {"nvnCommandBufferBindPolygonState", handler<bind_state<cmd::BindPolygonState>>},
    {"nvnCommandBufferBindDepthStencilState", handler<bind_state<cmd::BindDepthStencilState>>},

    {"nvnCommandBufferSetViewport", handler<set_first_rectangle<set_viewports, float>>},
    {"nvnCommandBufferSetViewports", handler<set_viewports>},
    {"nvnCommandBufferSetScissor", handler<set_first_rectangle<set_scissors, int32_t>>},
    {"nvnCommandBufferSetScissors", handler<set_scissors>},
    {"nvnCommandBufferSetDepthRange", handler<set_depth_range>},
    {"nvnCommandBufferSetDepthRanges", handler<set_depth_ranges>},
    {"nvnCommandBufferSetViewportSwizzles", handler<set_viewport_swizzles>},

    {"nvnCommandBufferSetStencilRef", records<cmd::SetStencilRef, uint32_t, int32_t>},
    {"nvnCommandBufferSetStencilValueMask", records<cmd::SetStencilValueMask, uint32_t, uint32_t>},
    {"nvnCommandBufferSetStencilMask", records<cmd::SetStencilMask, uint32_t, uint32_t>},
    {"nvnCommandBufferSetBlendColor", handler<set_blend_color>},
    {"nvnCommandBufferSetAlphaRef", records<cmd::SetAlphaRef, float>},
    {"nvnCommandBufferSetPointSize", records<cmd::SetPointSize, float>},
    {"nvnCommandBufferSetLineWidth", records<cmd::SetLineWidth, float>},
    {"nvnCommandBufferSetPolygonOffsetClamp",
     records<cmd::SetPolygonOffsetClamp, float, float, float>},
    {"nvnCommandBufferSetSampleMask", records<cmd::SetSampleMask, uint32_t>},
    {"nvnCommandBufferSetRasterizerDiscard", records<cmd::SetRasterizerDiscard, Boolean>},
    {"nvnCommandBufferSetDepthClamp", records<cmd::SetDepthClamp, Boolean>},
    {"nvnCommandBufferSetPrimitiveRestart", records<cmd::SetPrimitiveRestart, Boolean, uint32_t>},
    {"nvnCommandBufferSetPatchSize", records<cmd::SetPatchSize, int32_t>},
    {"nvnCommandBufferSetDepthBounds", records<cmd::SetDepthBounds, Boolean, float, float>},
    {"nvnCommandBufferSetConservativeRasterEnable",
     records<cmd::SetConservativeRasterEnable, Boolean>},
    {"nvnCommandBufferSetConservativeRasterDilate",
     records<cmd::SetConservativeRasterDilate, float>},
    {"nvnCommandBufferSetSubpixelPrecisionBias",
     records<cmd::SetSubpixelPrecisionBias, int32_t, int32_t>},
    {"nvnCommandBufferSetInnerTessellationLevels", handler<set_tessellation_levels<false>>},
    {"nvnCommandBufferSetOuterTessellationLevels", handler<set_tessellation_levels<true>>},
    {"nvnCommandBufferBindCoverageModulationTable", handler<bind_coverage_modulation_table>},
    {"nvnCommandBufferSetRenderEnable", handler<set_render_enable>},
    {"nvnCommandBufferSetRenderEnableConditional", handler<set_render_enable_conditional>},
};

}  // namespace

// A const at namespace scope is private to its file unless declared extern before, so other files
// reach this table through such a declaration. rows has static storage and lives as long as the
// program.
const core::HandlerTable state_commands = rows;

}  // namespace ks::nvn
