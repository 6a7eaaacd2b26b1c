// The game's draws on Vulkan: DrawArrays and DrawElements prepared and recorded. Preparing a draw
// makes its stages and pipeline (through the pipeline side), collects its buffers, textures and
// storage images (and collects them again when a submission or a restart of the stream ring in
// the middle made them stale), opens the pass, and records the pipeline, the dynamic state, the
// vertex input, the descriptor sets and the push constants, each only when it changed. A draw
// that cannot be prepared records nothing and counts as skipped.
//
// Render thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gfx/common/frame_markers.h"
#include "gfx/vulkan/diagnostics/device_fault.h"
#include "gfx/vulkan/diagnostics/storage_watch.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/pipelines/files/vertex_layouts.h"
#include "gfx/vulkan/pipelines/pipeline_source.h"
#include "gfx/vulkan/replay/bindings/descriptor_bindings.h"
#include "gfx/vulkan/replay/bindings/stage_resources.h"
#include "gfx/vulkan/replay/draw_log.h"
#include "gfx/vulkan/replay/draw_watch.h"
#include "gfx/vulkan/replay/draws/dynamic_state.h"
#include "gfx/vulkan/replay/draws/kept_vertex_buffers.h"
#include "gfx/vulkan/replay/draws/vertex_input.h"
#include "gfx/vulkan/replay/game_hooks.h"
#include "gfx/vulkan/replay/passes.h"

namespace ks::gfx::vk {

struct DrawSettings {
    bool shadow = true;         // KS_VK_DYNSHADOW: 0 records every bind and state every time
    bool prep_time = false;     // KS_VK_PREPTIME: the preparation's steps are timed
    bool restart_lists = true;  // KS_VK_TEST bit 4 clear: lists restart too where they can
    StateTests tests;           // KS_VK_TEST's other bits
    // KS_VK_TESS_ALT, to see what tessellated draws draw: on odd frames 1 leaves them out, 2
    // draws them in magenta.
    int tessellation_test = 0;
    // KS_VK_STOREFULL: a draw whose fragments store into images is drawn a second time over the
    // game's whole viewport when its pass is drawn below the game's size.
    bool store_full = true;
    TagDumps tag_dumps;                  // the draws of a draw-tag frame whose bytes go to files
    StorageWatchSettings storage_watch;  // KS_VK_WATCHFS

    static DrawSettings from_environment();
};

struct DrawParts {
    const Device& device;
    CommandStream& stream;
    Commands& commands;
    PipelineSource& pipelines;
    Passes& passes;
    StageResources& resources;
    DescriptorBindings& descriptors;
    DynamicState& dynamic;
    Coherence& coherence;
    const Buffer& null_buffer;
    const DrawState& state;
    const TextureBindings& texture_bindings;
    GameHooks& hooks;
    // The game's device modes, read at each draw: the game sets them long after the start.
    std::function<ClipModes()> modes;
    // Numbers vertex layouts where the device lacks dynamic vertex input.
    VertexLayoutTable* vertex_layouts = nullptr;
    // Vertex and index ranges kept on the GPU; none streams every range.
    KeptVertexBuffers* kept = nullptr;
    // The draw log's lines and primitive counts; its frame numbers the draws' checkpoints.
    DrawLog& log;
    // KS_VK_CHECKPOINTS on a device with checkpoints: the markers of each draw.
    CheckpointRing* checkpoints = nullptr;
    // The draw-tag frames: each draw of one is described, and none reads a kept vertex buffer.
    FrameMarkers* markers = nullptr;
    // Where the draw's bytes go: room is made in it before anything is bound, and the bytes of a
    // described draw's streams are read back from it.
    StreamRing* ring = nullptr;
    DrawWatch* watch = nullptr;
};

// The steps of a draw's preparation, in their order.
enum class PrepStep : std::uint8_t {
    state,        // the game's hooks, the primitive type and the attribute masks
    stages,       // the stages of the bound programs
    bindings,     // the buffers and textures collected, the vertex input built
    pass,         // the render pass begun
    pipeline,     // the pipeline looked up or made
    dynamic,      // the dynamic state recorded
    descriptors,  // vertex buffers, descriptor sets, push constants and the index buffer bound
    count
};

// The time spent in each step, kept with KS_VK_PREPTIME.
using PrepTimes = std::array<std::chrono::nanoseconds, std::size_t(PrepStep::count)>;

// A bound state's commands: recorded, or left out because the shadow held the same.
struct ShadowTally {
    std::uint64_t recorded = 0, left_out = 0;
    bool count(bool record) {
        ++(record ? recorded : left_out);
        return record;
    }
};

struct DrawCounters {
    std::uint64_t draws = 0;    // recorded
    std::uint64_t skipped = 0;  // left out
    std::uint64_t collected_again = 0;
    std::uint64_t stale_bindings = 0;  // left out: stale after the last collection
    ShadowTally pipeline_binds, topologies, vertex_inputs, vertex_buffer_binds, index_binds;
    std::uint64_t storage_writing_draws = 0;
    std::uint64_t computed_vertex_draws = 0;  // with a vertex stream a dispatch of the batch wrote
    std::uint64_t frame_draws = 0;            // recorded in the frame being built
    std::uint64_t tessellated = 0, tessellated_pipelines = 0;
    std::uint64_t store_full = 0;
    PrepTimes prep{};
};

class Draws final : public FrameListener {
public:
    Draws(DrawParts parts, DrawSettings settings);
    ~Draws() override;

    Draws(const Draws&) = delete;
    Draws& operator=(const Draws&) = delete;

    void draw(const cmd::DrawArrays& command);
    void draw(const cmd::DrawElements& command);

    // Everything of a draw but the draw command, for the draw paths that record their own (the
    // indirect ones). `indices`: the index range of an indexed draw, bound when it is ready.
    struct Indices {
        BufferRange range;
        std::uint32_t type = 1;  // log2 of an index's size
    };
    bool prepare(const DrawView& draw, const std::optional<Indices>& indices = std::nullopt);

    // Counts a draw command recorded after `prepare`: `amount` vertices or indices of each
    // instance; and leaves the checkpoint of its end.
    void recorded(bool indexed, std::uint64_t amount, std::int32_t instances);
    // An indirect draw of `draws` draws was recorded after `prepare`: its checkpoint of the end.
    void recorded_indirect(std::uint64_t draws) {
        counters_.draws += draws;
        counters_.frame_draws += draws;
        counters_.computed_vertex_draws += streams_from_compute_ ? draws : 0;
        checkpoint(CheckpointKind::end, last_stages_);
    }
    // The draws of an indirect draw that could not be prepared.
    void left_out(std::uint64_t draws) { counters_.skipped += draws; }

    // Whether the draw just recorded is drawn again over the game's whole viewport: its fragments
    // store into images and no buffers, and its pass is drawn below the game's size.
    bool store_full_wanted() const;
    // That draw again, without targets: the game's draw was counted and described already, so
    // this one is neither, and only its draw is made again (no side bars, no motion record).
    void draw_again(const cmd::DrawArrays& command) { again(command); }
    void draw_again(const cmd::DrawElements& command) { again(command); }

    // The present ended the frame.
    void frame_ended();

    // Inside the open pass: the depth target's stencil set to `value` under the write mask `mask`
    // in `area` (of the pass's texels), by a triangle over the area that writes nothing else.
    // Clear commands write every bit of the stencil. False when no pipeline could be made for it.
    bool stencil_clear(std::uint32_t mask, std::uint32_t value, const PixelRectangle& area);
    // Likewise for colour target `clear.target`: its channels of the clear's mask set to its
    // value, the others kept, which no clear command of Vulkan can do.
    bool masked_clear(const cmd::ClearColor& clear, const PixelRectangle& area);

    // The renderer recorded commands of its own: nothing is known to be bound.
    void forget();
    void slot_opening(int) override { forget(); }

    const DrawCounters& counters() const { return counters_; }

private:
    struct Stages {
        const Stage* vertex = nullptr;
        const Stage* fragment = nullptr;
        const Stage* control = nullptr;
        const Stage* evaluation = nullptr;
    };

    std::optional<Stages> stages(const AttributeMasks& masks, std::uint32_t mode);
    // Of our own: the control stage of a program without one, and the test's magenta stage.
    const Stage* default_control(const Stage& evaluation);
    const Stage* magenta_fragment();
    // The stage of a program slot made with the key word it was made with last, then again when
    // the next stage reads outputs that its code does not write.
    const Stage* stage_for(nvn_program& program, StageKind kind, DrawKey key, const Stage* next);
    const Stage* refuse_unmade();
    void refuse_tessellated(std::uint32_t mode);
    bool collect(const Stages& stages, const AttributeMasks& masks,
                 const std::optional<Indices>& indices);
    BufferDescriptor vertex_range(std::uint32_t binding, BufferRange range, VkDeviceSize alignment,
                                  bool kept);
    std::optional<PipeKey> pipeline_key(const Stages& stages, std::uint32_t mode,
                                        const VertexInputDescription& input);
    // Made again only when the vertex state has changed since (with the shadow on).
    const AttributeMasks& attribute_masks_now();
    const VertexInputDescription& vertex_input_now(std::uint32_t bound,
                                                   const AttributeMasks& masks);
    void bind_vertex_input(const VertexInputDescription& input);
    void again(const auto& command) {
        again_ = true;
        draw(command);
        again_ = false;
        ++counters_.store_full;
    }
    void skip();
    // The reasons a draw is left out that the draw log names.
    void log_skip(const char* reason);
    void note_tessellated(const Pipeline& pipeline);
    // Writes the run's line when `frame` was drawn without tessellated draws.
    void end_tessellated_run(std::int64_t frame);
    void checkpoint(CheckpointKind kind, const Stages& stages);
    void log_draw(const DrawView& draw, const Stages& stages);
    bool tagging() const { return parts_.markers && parts_.markers->nvn_drawtag_frame() != 0; }
    void tag(TaggedDraw draw);
    void shadow_log(const ShadowDraw& draw);
    DrawPushConstants push_constants() const;
    BoundBytes bound_bytes(const BufferDescriptor& descriptor, std::uint64_t size) const;
    // Where the moved copy of stream 0 begins, for the draw command; 0 without one.
    std::int32_t rebase() const;
    void clear_side_bars();
    // One triangle of the back end's own stages over `area` of the open pass, writing the colour
    // channels of `write_masks` (four bits a target) and, with a stencil test in `core`, the
    // stencil. Everything it sets is forgotten after it.
    bool own_triangle(const Stage* fragment, std::uint32_t write_masks, CoreDynamicValues core,
                      const PixelRectangle& area);

    DrawParts parts_;
    const DrawSettings settings_;
    const DynamicFeatures& features_;
    const std::uint32_t attribute_offset_limit_;

    // What the game's rules changed for the draw being prepared.
    DrawOverrides overrides_;
    // What the last collection holds.
    BindingList list_;
    std::array<BufferDescriptor, most_streams> streams_{};
    BufferDescriptor index_{};
    // Where the last vertex range came from, and what that made of the draw's streams and indices.
    bool range_from_compute_ = false, range_kept_ = false;
    bool streams_from_compute_ = false, index_kept_ = false;
    std::uint32_t streams_kept_ = 0;  // bit n: stream n is bound from a kept buffer
    std::vector<GuestRange> written_;
    // Of the stages' storage ranges bound below their offsets, by program slot.
    std::array<StorageShifts, 5> shifts_{};

    // The attribute masks and the vertex input of the vertex state they were made from; `number`
    // counts the descriptions made.
    struct BuiltInput {
        std::optional<std::uint64_t> masks_serial, input_serial;
        std::uint32_t bound = 0;
        AttributeMasks masks;
        VertexInputDescription input;
        std::uint64_t number = 0;
    };
    BuiltInput built_;

    // The key word each program slot was last made with.
    struct SlotHash {
        std::size_t operator()(const std::pair<const nvn_program*, StageKind>& slot) const {
            return std::hash<const void*>()(slot.first) ^ std::size_t(slot.second);
        }
    };
    std::unordered_map<std::pair<const nvn_program*, StageKind>, std::uint32_t, SlotHash>
        stage_words_;

    // Shadows of the command buffer.
    VkPipeline bound_pipeline_ = VK_NULL_HANDLE;
    std::optional<std::uint32_t> topology_, restart_;
    bool input_valid_ = false;
    VertexInputDescription input_{};
    std::uint64_t input_number_ = 0;  // the made description that `input_` is
    std::vector<VkBuffer> vertex_buffers_;
    std::vector<VkDeviceSize> vertex_offsets_;
    std::optional<BufferDescriptor> bound_index_;
    VkIndexType bound_index_type_ = VK_INDEX_TYPE_UINT16;

    // What the draw just prepared was.
    Stages last_stages_{};
    bool last_stores_images_ = false;
    // The fragment stage made last is the alpha form (asked with the alpha key word).
    bool fragment_alpha_form_ = false;
    bool again_ = false;  // the draw being made is a store-full draw

    // The run of frames with tessellated draws, and the tessellated pipelines seen.
    std::int64_t tessellated_first_ = -1, tessellated_last_ = -1;
    std::uint64_t tessellated_run_ = 0;
    std::unordered_map<VkPipeline, std::uint64_t> tessellated_pipelines_;

    // KS_VK_TEST bit 6: the draws with a depth test under each compare op.
    std::array<std::uint64_t, 8> depth_compares_{};

    DrawCounters counters_;
    StorageWriteWatch storage_watch_{settings_.storage_watch};
};

}  // namespace ks::gfx::vk
