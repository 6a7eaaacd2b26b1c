// The opcode of each command, in order from 1, and whether the command is on the chain that a
// look-ahead for pipelines follows.
#pragma once

#include <cstdint>
#include <string_view>

#include "gfx/model/commands.h"

// A row's position is its opcode: SetTexturePool is 1, SetSamplerPool 2, BindProgram 3. A row
// inserted in the middle renumbers all that follow. Each name must be a struct in cmd, and its
// spelling is the text that nvn_command_name returns. The same row also makes the enumerator, the
// traits and a case in nvn_cmd_record::visit, so a visitor must accept every struct listed here. A
// command marked true is linked to by CommandWriter::append. One marked false can still turn up in
// a chain walk, as the first record or where a link is missing, so a walker must cope with it.
#define KS_NVN_COMMANDS(X)                \
    X(SetTexturePool, false)              \
    X(SetSamplerPool, false)              \
    X(BindProgram, true)                  \
    X(BindUniformBuffer, false)           \
    X(BindStorageBuffer, false)           \
    X(BindTexture, false)                 \
    X(BindVertexBuffer, true)             \
    X(BindVertexAttribState, true)        \
    X(BindVertexStreamState, true)        \
    X(BindBlendState, false)              \
    X(BindColorState, true)               \
    X(BindChannelMaskState, false)        \
    X(BindMultisampleState, false)        \
    X(BindPolygonState, false)            \
    X(BindDepthStencilState, false)       \
    X(SetViewports, false)                \
    X(SetScissors, false)                 \
    X(SetDepthRanges, false)              \
    X(SetRenderTargets, true)             \
    X(SetStencilRef, false)               \
    X(SetStencilValueMask, false)         \
    X(SetStencilMask, false)              \
    X(SetBlendColor, false)               \
    X(SetAlphaRef, false)                 \
    X(SetPointSize, false)                \
    X(SetLineWidth, false)                \
    X(SetPolygonOffsetClamp, false)       \
    X(SetSampleMask, false)               \
    X(SetRasterizerDiscard, false)        \
    X(SetDepthClamp, false)               \
    X(SetPrimitiveRestart, false)         \
    X(SetPatchSize, false)                \
    X(ClearColor, false)                  \
    X(ClearDepthStencil, false)           \
    X(DrawArrays, true)                   \
    X(DrawElements, true)                 \
    X(CopyBufferToTexture, false)         \
    X(CopyTextureToTexture, false)        \
    X(Downsample, false)                  \
    X(CopyBufferToBuffer, false)          \
    X(UpdateUniformBuffer, false)         \
    X(ClearBuffer, false)                 \
    X(CallCommands, true)                 \
    X(SetCopyRowStride, false)            \
    X(CopyTextureToBuffer, false)         \
    X(DispatchCompute, false)             \
    X(BindImage, false)                   \
    X(SetCopyImageStride, false)          \
    X(SetDepthBounds, false)              \
    X(SetConservativeRasterEnable, false) \
    X(SetConservativeRasterDilate, false) \
    X(SetSubpixelPrecisionBias, false)    \
    X(SetViewportSwizzles, false)         \
    X(SetTessellationLevels, false)       \
    X(Barrier, false)                     \
    X(Discard, false)                     \
    X(ClearTexture, false)                \
    X(DownsampleTextureView, false)       \
    X(DrawIndirect, false)                \
    X(DispatchComputeIndirect, false)     \
    X(SetRenderEnable, false)             \
    X(ResetCounter, false)                \
    X(ReportCounter, false)               \
    X(ReportValue, false)                 \
    X(FenceSync, false)                   \
    X(WaitSync, false)                    \
    X(SignalEvent, false)                 \
    X(WaitEvent, false)                   \
    X(BindCoverageModulationTable, false) \
    X(DebugGroup, false)                  \
    X(DrawTexture, false)

namespace ks::gfx {

// One byte wide because it sits in the record header, which must stay at 8 bytes: 1 + 1 + 2 + 4.
// That leaves values for 255 commands besides nop.
enum class Opcode : std::uint8_t {
    // Takes 0, which makes the listed commands start at 1. It has no struct and no traits, so it
    // cannot be appended as a command, and visit passes over it without calling the visitor.
    nop,
#define KS_ENUMERATOR(name, chained) name,
    KS_NVN_COMMANDS(KS_ENUMERATOR)
#undef KS_ENUMERATOR
};

// Declared without a body, so that append or as with a type that is not in the list fails to
// compile.
template <class Command>
struct CommandTraits;

// Ties a struct to its opcode at compile time: append writes the opcode into the header and as
// compares it before reading the body. Since on_chain is a constant too, append contains the
// linking step only for commands that are on the chain.
#define KS_TRAITS(name, chained)                       \
    template <>                                        \
    struct CommandTraits<cmd::name> {                  \
        static constexpr Opcode opcode = Opcode::name; \
        static constexpr bool on_chain = chained;      \
    };
// Has to come after Opcode, whose enumerators the specialisations use.
KS_NVN_COMMANDS(KS_TRAITS)
#undef KS_TRAITS

template <class Command>
concept HasPayload = requires { Command::payload; };

// "nop" for a value that is no command.
std::string_view nvn_command_name(Opcode opcode);

}  // namespace ks::gfx
