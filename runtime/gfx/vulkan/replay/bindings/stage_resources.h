// Collects what one made stage reads into a draw's or dispatch's binding list: its buffers
// (the program's constants c1, the support block c2, uniform bindings c3 to c17, storage slots),
// its textures with their samplers, and its storage images. Guest ranges are bound straight from a
// compute-written buffer when the coherence says so, else copied into the stream ring; unbound
// slots get the null buffer or a placeholder image.
//
// Storage slots that the stage writes are the caller's: a draw or dispatch binds them through the
// coherence's `gpu_write` and adds them to the list itself.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/images/null_images.h"
#include "gfx/vulkan/images/textures.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/replay/bindings/binding_list.h"
#include "gfx/vulkan/replay/bindings/dither_phases.h"
#include "gfx/vulkan/replay/bindings/feedback_copies.h"
#include "gfx/vulkan/replay/bindings/ring_copies.h"
#include "gfx/vulkan/replay/bindings/samplers.h"
#include "gfx/vulkan/replay/draw_log.h"
#include "gfx/vulkan/replay/draw_state.h"
#include "gfx/vulkan/replay/draw_watch.h"
#include "gfx/vulkan/replay/texture_bindings.h"
#include "gfx/vulkan/stages/stage.h"

namespace ks::gfx::vk {

// The null buffer: an unbound buffer binding reads zeros through `range` bytes from offset 0.
inline constexpr VkDeviceSize null_buffer_range = 65536;

struct StageResourceParts {
    const Device& device;
    CommandStream& stream;
    StreamRing& ring;
    Coherence& coherence;
    Textures& textures;
    NullImages& null_images;
    Samplers& samplers;
    const Buffer& null_buffer;
    const DrawState& state;
    TextureBindings& texture_bindings;
    const Descriptors& descriptors;
    // The Vulkan buffer of a compute buffer that the coherence names.
    std::function<VkBuffer(GpuBuffer)> compute_buffer;
    // Makes a pending copy's bytes into a ring copy (at `offset` in the ring), ahead of the
    // command buffer being recorded. None: pending copies land before the range is copied.
    std::function<void(const RingPatch&, VkBuffer ring, VkDeviceSize offset)> patch_ring;
    // Whether a texture's image is a target of the pass that the draw opens (sampled in the
    // general layout).
    std::function<bool(const Image&)> attached;
    bool copies_by_range = true;  // KS_VK_RING_RANGE: see RingCopies
    DrawWatch* watch = nullptr;   // may name an image to sample in place of a texture's
    // With render-pass objects: where a draw samples the colour targets it draws into.
    FeedbackCopies* feedback = nullptr;
    DrawLog* log = nullptr;  // the DLT and SHS lines of the bindings
    // KS_VK_MISTDEPTH: the mist texture sampled as its companion through a min filter; 0 off,
    // 1 on, 2 ("alt") in odd frames only.
    int mist_depth = 1;
    // The phases that the depth pre-pass's dither pattern is sampled as while an upscaler runs;
    // none leaves it as the game has it.
    DitherPhases* dither = nullptr;
    // KS_VK_C2KEEP: a stage's support block is streamed again only when it or the ring changed.
    bool keep_support_copies = true;
    // KS_VK_CUTC_ALT: that reuse is off in every second window of 300 frames (301 to 600, ...).
    bool alternate_support_copies = false;
};

struct StageResourceCounters {
    std::uint64_t streamed = 0, streamed_bytes = 0;
    std::uint64_t copies_reused = 0;
    std::uint64_t from_compute = 0;
    std::uint64_t textures = 0, placeholders = 0, view_mismatches = 0;
    std::uint64_t memo_answers = 0;  // texture bindings answered by the binding memo
    std::uint64_t storage_images = 0;
    // Render targets of the pass sampled by its draws: their images go to the general layout.
    std::uint64_t feedback = 0;
    // Storage images and half-size targets made again at the game's size.
    std::uint64_t kept_at_game_size = 0;
    std::uint64_t mist_substitutions = 0;
};

// What the fragment stage of the draw being collected samples, for its push constants.
struct FragmentSamples {
    bool small_unscaled = false;  // a texture of at most 64 x 64 kept at the game's size
    bool picture_scaled = false;  // a texture made at the picture's scale
};

class StageResources {
public:
    explicit StageResources(StageResourceParts parts);

    // What collecting depends on; compare before and after collecting a draw's stages.
    BindingEpoch epoch() const;

    // Buffers of set 0 for program slot `slot` (0 vertex, 1 fragment, 3 and 4 tessellation, 0
    // for compute), from the bindings of the stage's own kind. Storage slots in `skipped` (those
    // the stage writes) and constant buffer c0 (a compute stage's own) are the caller's.
    void buffers(std::uint32_t slot, const nvn_program& program, const Stage& stage,
                 BindingList& list, std::uint32_t skipped = 0);
    // Combined image samplers of set 1, at the binding numbers of the translation. Those of a
    // fragment stage set what `fragment_samples` says, until the next `begin_collection`.
    void textures(const Stage& stage, BindingList& list);
    void begin_collection() { fragment_samples_ = {}; }
    const FragmentSamples& fragment_samples() const { return fragment_samples_; }
    // The draw log's line of one texture binding.
    void log_texture(const Stage& stage, const TextureBinding& binding,
                     const ResolvedTexture& resolved, const ImageDescriptor& descriptor,
                     const Image* image, bool bound, bool attached);
    // Storage images of set 1; false when one cannot be served (the draw or dispatch is left out).
    bool images(std::uint32_t slot, const Stage& stage, BindingList& list);

    // A guest range for a buffer binding: from a compute buffer or the stream ring. An alignment
    // of 0 is the device's for storage buffers.
    BufferDescriptor guest_range(std::uint32_t binding, BufferRange range,
                                 VkDeviceSize alignment = 0);
    // A guest range from the stream ring, for a caller that has found no compute buffer holding
    // it (`from_compute`). A copy made now gets the `patches` that the coherence named for it.
    BufferDescriptor ring_range(std::uint32_t binding, BufferRange range,
                                std::span<const RingPatch> patches = {});
    // A range that a compute buffer holds, or nothing: guest memory is current for it then, but
    // for the pending copies into it that `patches` names for its ring copy. An alignment of 0 is
    // the device's for storage buffers.
    std::optional<BufferDescriptor> from_compute(std::uint32_t binding, BufferRange range,
                                                 VkDeviceSize alignment);
    std::span<const RingPatch> patches() const { return patches_; }
    // A range that the coherence bound for writing: from its binding's offset on, which its shift
    // may put below the range.
    BufferDescriptor written(std::uint32_t binding, const Binding& bound, VkDeviceSize size) const {
        return {binding, parts_.compute_buffer(bound.buffer), bound.offset, bound.shift + size};
    }

    // Bytes that stand in for uniform binding `n` of the vertex stage in the collections that
    // follow, streamed afresh each time; none puts the game's binding back.
    void replace_vertex_uniform(std::optional<std::uint32_t> n, ByteView bytes = {}) {
        replaced_uniform_ = n;
        replaced_bytes_ = bytes;
    }
    // Bytes of the renderer's own for a buffer binding, streamed as they stand.
    BufferDescriptor bytes_for(std::uint32_t binding, ByteView bytes) {
        return streamed(binding, std::as_bytes(std::span(bytes.data(), bytes.size())));
    }

    // Guest memory may have changed: copies made before are not used again. All of them for each
    // batch; those of a range the renderer itself wrote (all, for a length of 0).
    void forget_copies() {
        copies_.forget_all();
        ++landings_;
    }
    void forget_copies(std::uint64_t address, std::uint64_t length) {
        copies_.forget(address, length);
        ++landings_;
    }

    const StageResourceCounters& counters() const { return counters_; }

private:
    // The ring copy of a stage's support block, reused while neither changes.
    struct SupportCopy {
        std::uint32_t changes = 0;
        std::uint64_t restarts = ~0ull;
        VkDeviceSize offset = 0;
    };

    BufferDescriptor streamed(std::uint32_t binding, std::span<const std::byte> bytes);
    // The binding memo's view of a binding of `texture` now; `instead` is what the upscaler's
    // watch samples in its place.
    MemoQuery memo_query(const Stage& stage, const TextureBinding& binding,
                         const nvn_texture& texture, VkImageViewType kind, const Image* instead);
    // KS_VK_RTLOG: once for each stage, program and size, at most 1024 of them.
    bool first_sight(std::uint32_t stage, const nvn_program* program, const nvn_texture& texture);

    // The game's mist: a half-size texture that fragments store into while drawing into its
    // companion, sampled later where the companion's depth-like values serve better.
    void keep_half_size_target(const Stage& stage, const nvn_texture& texture);
    void note_mist(const Stage& stage, nvn_texture& texture);
    bool support_copies_kept() const;
    void report_mismatch(const Stage& stage, const TextureBinding& binding,
                         const nvn_texture& texture, const ImageInfo& image);
    Image* mist_companion(const Stage& stage, const nvn_texture& texture, VkImageViewType kind);

    StageResourceParts parts_;
    const VkDeviceSize alignment_;
    FragmentSamples fragment_samples_;
    nvn_texture* mist_ = nullptr;
    nvn_texture* mist_companion_ = nullptr;
    std::array<SupportCopy, stage_count> support_{};
    RingCopies copies_;
    std::set<std::array<std::uint32_t, 4>> logged_;
    std::vector<RingPatch> patches_;  // of the range being bound
    std::uint64_t landings_ = 0;      // guest memory written by the renderer: see TextureEpochs
    std::optional<std::uint32_t> replaced_uniform_;
    ByteView replaced_bytes_;
    StageResourceCounters counters_;
};

}  // namespace ks::gfx::vk
