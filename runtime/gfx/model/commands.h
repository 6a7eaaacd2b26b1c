// The commands that a command buffer records, one struct each.
//
// The front end has checked what it can: stages are valid, and `first` plus the length of an array
// stays inside the table that it fills. Guest objects have become their host records, null where
// the game gave none; they may have been finalized since. Addresses are the guest's, which are the
// host's too, and may be 0. Enumerations and draw parameters are as the game gave them.
//
// `payload` names a command's array, which is recorded behind it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "gfx/model/descriptors.h"
#include "gfx/model/draw_texture.h"
#include "gfx/model/program.h"
#include "gfx/model/states.h"
#include "gfx/model/sync.h"
#include "gfx/model/texture.h"

namespace ks::gfx {

// The sizes of the tables that commands fill; the first four are for each stage.
inline constexpr unsigned uniform_buffer_count = 16;
inline constexpr unsigned storage_buffer_count = 32;
inline constexpr unsigned texture_unit_count = 32;
inline constexpr unsigned image_unit_count = 8;
inline constexpr unsigned vertex_stream_count = 32;
inline constexpr unsigned vertex_attribute_count = 32;
inline constexpr unsigned viewport_count = 16;

// (row + 1) | generation << 32 of a command list. 0 is never valid.
using CommandHandle = std::uint64_t;

// Lists that call lists are followed while they are fewer than this many calls deep.
inline constexpr unsigned max_call_depth = 8;

struct BufferRange {
    std::uint64_t address = 0;
    std::uint64_t size = 0;

    bool empty() const { return address == 0 || size == 0; }
    ByteView bytes() const { return {reinterpret_cast<const std::uint8_t*>(address), size}; }
    bool overlaps(const BufferRange& other) const {
        return address < other.address + other.size && other.address < address + size;
    }
    bool operator==(const BufferRange&) const = default;
};

template <class Coordinate>
struct Rectangle {
    Coordinate x{}, y{}, width{}, height{};

    bool operator==(const Rectangle&) const = default;
};

using Viewport = Rectangle<float>;
using PixelRectangle = Rectangle<std::int32_t>;

struct DepthRange {
    float near, far;
};

using ViewportSwizzle = std::array<std::uint32_t, 4>;

// How texels lie in a buffer; a stride of 0 is tight.
struct TexelBuffer {
    std::uint64_t address = 0;
    std::uint64_t row_stride = 0;
    std::uint64_t image_stride = 0;
};

namespace cmd {

// Bindings

struct SetTexturePool {
    const nvn_texture_pool* pool;
};

struct SetSamplerPool {
    const nvn_sampler_pool* pool;
};

struct BindProgram {
    nvn_program* program;
    std::uint32_t stage_mask;  // a bit for each nvn_shader_stage
};

struct BindUniformBuffer {
    nvn_shader_stage stage;
    std::uint32_t first;
    std::span<const BufferRange> ranges;
    static constexpr auto payload = &BindUniformBuffer::ranges;
};

struct BindStorageBuffer {
    nvn_shader_stage stage;
    std::uint32_t first;
    std::span<const BufferRange> ranges;
    static constexpr auto payload = &BindStorageBuffer::ranges;
};

struct BindTexture {
    nvn_shader_stage stage;
    std::uint32_t first;
    std::span<const nvn_texture_handle> handles;
    static constexpr auto payload = &BindTexture::handles;
};

struct BindImage {
    nvn_shader_stage stage;
    std::uint32_t first;
    std::span<const nvn_texture_handle> handles;
    static constexpr auto payload = &BindImage::handles;
};

struct BindVertexBuffer {
    std::uint32_t first;
    std::span<const BufferRange> ranges;
    static constexpr auto payload = &BindVertexBuffer::ranges;
};

// Replaces all the attributes.
struct BindVertexAttribState {
    std::span<const VertexAttribState> attributes;
    static constexpr auto payload = &BindVertexAttribState::attributes;
};

// Replaces the first streams.
struct BindVertexStreamState {
    std::span<const VertexStreamState> streams;
    static constexpr auto payload = &BindVertexStreamState::streams;
};

struct SetRenderTargets {
    ViewedTexture depth;
    std::span<const ViewedTexture> colors;
    static constexpr auto payload = &SetRenderTargets::colors;
};

// Fixed-function state

struct BindBlendState {
    BlendState state;
};

struct BindColorState {
    ColorState state;
};

struct BindChannelMaskState {
    ChannelMaskState state;
};

struct BindMultisampleState {
    MultisampleState state;
};

struct BindPolygonState {
    PolygonState state;
};

struct BindDepthStencilState {
    DepthStencilState state;
};

struct SetViewports {
    std::uint32_t first;
    std::span<const Viewport> viewports;
    static constexpr auto payload = &SetViewports::viewports;
};

struct SetScissors {
    std::uint32_t first;
    std::span<const PixelRectangle> scissors;
    static constexpr auto payload = &SetScissors::scissors;
};

struct SetDepthRanges {
    std::uint32_t first;
    std::span<const DepthRange> ranges;
    static constexpr auto payload = &SetDepthRanges::ranges;
};

struct SetViewportSwizzles {
    std::uint32_t first;
    std::span<const ViewportSwizzle> swizzles;
    static constexpr auto payload = &SetViewportSwizzles::swizzles;
};

struct SetStencilRef {
    std::uint32_t faces;  // face_front, face_back
    std::int32_t value;
};

struct SetStencilValueMask {
    std::uint32_t faces;
    std::uint32_t value;
};

struct SetStencilMask {
    std::uint32_t faces;
    std::uint32_t value;
};

struct SetBlendColor {
    std::array<float, 4> color;
};

struct SetAlphaRef {
    float reference;
};

struct SetPointSize {
    float size;
};

struct SetLineWidth {
    float width;
};

struct SetPolygonOffsetClamp {
    float factor, units, clamp;
};

struct SetSampleMask {
    std::uint32_t mask;
};

struct SetRasterizerDiscard {
    bool enable;
};

struct SetDepthClamp {
    bool enable;
};

struct SetPrimitiveRestart {
    bool enable;
    std::uint32_t index;
};

struct SetPatchSize {
    std::int32_t vertices;
};

struct SetDepthBounds {
    bool enable;
    float minimum, maximum;
};

struct SetConservativeRasterEnable {
    bool enable;
};

struct SetConservativeRasterDilate {
    float dilate;
};

struct SetSubpixelPrecisionBias {
    std::int32_t x_bits, y_bits;
};

struct SetTessellationLevels {
    bool outer;
    std::array<float, 4> levels;  // inner: the first two
};

struct BindCoverageModulationTable {
    bool enable;
    std::array<float, 16> table;
};

// Rendering is on or off outright, or depends on the two CounterReports at `reports`.
struct SetRenderEnable {
    enum class Condition : std::uint32_t { none, if_equal, if_not_equal };

    bool enable;  // without a condition
    Condition condition;
    std::uint64_t reports;
};

// Draws and dispatches

struct DrawArrays {
    std::uint32_t mode;
    std::int32_t first;
    std::int32_t count;
    std::int32_t base_instance = 0;
    std::int32_t instances = 1;
};

struct DrawElements {
    std::uint32_t mode;
    std::uint32_t index_type;  // log2 of an index's size
    std::int32_t count;
    std::uint64_t indices;
    std::int32_t base_vertex = 0;
    std::int32_t base_instance = 0;
    std::int32_t instances = 1;
};

struct DrawIndirect {
    std::uint32_t mode;
    bool indexed = false;
    bool count_in_memory = false;  // the 32-bit count at `count_address`, at most `draw_count`
    std::uint32_t index_type = 0;
    std::uint64_t indices = 0;
    std::uint64_t parameters;
    std::uint64_t count_address = 0;
    std::uint32_t draw_count = 1;
    std::uint64_t stride = 0;  // between parameters; 0 is tight
};

struct DrawTexture {
    nvn_texture_handle handle;
    DrawTextureWords words;
};

struct DispatchCompute {
    std::array<std::uint32_t, 3> groups;
};

struct DispatchComputeIndirect {
    std::uint64_t groups_address;
};

// Clears and copies. A channel mask has red in bit 0 to alpha in bit 3.

struct ClearColor {
    std::uint32_t target;  // below color_target_count
    std::uint32_t channel_mask;
    ColorKind kind;
    ColorBits color;
};

struct ClearDepthStencil {
    bool clear_depth;
    float depth;
    std::int32_t stencil;
    std::uint32_t stencil_mask;  // 0 leaves the stencil alone
};

struct ClearTexture {
    ViewedTexture target;
    bool whole_level;  // instead of `region`
    CopyRegion region;
    std::uint32_t channel_mask;
    ColorKind kind;
    ColorBits color;
};

struct Discard {
    bool depth_stencil;
    std::uint32_t color_target;  // otherwise; below color_target_count
};

struct CopyBufferToTexture {
    TexelBuffer source;
    ViewedTexture destination;
    CopyRegion region;
};

struct CopyTextureToBuffer {
    ViewedTexture source;
    CopyRegion region;
    TexelBuffer destination;
};

struct CopyTextureToTexture {
    enum Flag : std::uint32_t { linear_filter = 1, mirror_x = 4, mirror_y = 8 };

    ViewedTexture source;
    CopyRegion source_region;
    ViewedTexture destination;
    CopyRegion destination_region;
    std::uint32_t flags;
};

struct Downsample {
    nvn_texture* source;
    nvn_texture* destination;
};

struct DownsampleTextureView {
    ViewedTexture source;
    ViewedTexture destination;
};

// Copies carry their own strides, so a replay has no need of these two.
struct SetCopyRowStride {
    std::uint64_t stride;
};

struct SetCopyImageStride {
    std::uint64_t stride;
};

struct CopyBufferToBuffer {
    std::uint64_t source;
    std::uint64_t destination;
    std::uint64_t size;
};

// `data` has been cut to the end of the buffer.
struct UpdateUniformBuffer {
    std::uint64_t buffer;
    std::uint64_t offset;
    std::span<const std::uint8_t> data;
    static constexpr auto payload = &UpdateUniformBuffer::data;
};

struct ClearBuffer {
    BufferRange range;
    std::uint32_t value;
};

// Ordering, counters and debugging

struct CallCommands {
    std::span<const CommandHandle> handles;
    static constexpr auto payload = &CallCommands::handles;
};

struct Barrier {
    enum Bit : std::uint32_t {
        order_fragments = 0x02,
        order_fragments_tiled = 0x04,
        order_indirect_data = 0x08,
        invalidate_textures = 0x10,
    };

    std::uint32_t bits;
};

struct ResetCounter {
    std::uint32_t counter;
};

struct ReportCounter {
    std::uint32_t counter;
    std::uint64_t report;  // the address of a CounterReport
};

struct ReportValue {
    std::uint32_t value;
    std::uint64_t report;
};

struct FenceSync {
    static constexpr std::uint32_t flush_for_cpu = 1;

    nvn_sync* sync;
    std::uint32_t flags;
};

struct WaitSync {
    nvn_sync* sync;
};

struct SignalEvent {
    std::uint64_t address;
    std::uint32_t mode;  // for signal_event
    std::uint32_t value;
};

struct WaitEvent {
    std::uint64_t address;
    bool at_least;  // by the signed difference; otherwise the event must equal the value
    std::uint32_t value;
};

struct DebugGroup {
    enum class Action : std::uint32_t { push, pop, marker };

    Action action;
    std::uint32_t domain;
    std::string_view text;  // not zero-terminated
    static constexpr auto payload = &DebugGroup::text;
};

}  // namespace cmd
}  // namespace ks::gfx
