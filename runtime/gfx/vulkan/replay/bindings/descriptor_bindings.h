// Binds what a draw or dispatch collected: set 0 (buffers) pushed where the pipeline's layout is a
// push-descriptor set, else written into a set of the frame slot's own sets (for the universal
// layout of stage libraries; 128 made at a time and handed out again at every recording of the
// slot) or of its pools, for draws through an update template made once per layout and binding
// order; set 1 (textures, samplers and storage images), taken the same way, written into a set
// that is reused while the command buffer records, for a later draw with the same contents. Binds
// and pushes are left out when the shadow says that they are in place. A new command buffer
// forgets the shadows and the reusable sets.
//
// Render thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gfx/vulkan/frames/commands.h"
#include "gfx/vulkan/frames/descriptor_pools.h"
#include "gfx/vulkan/pipelines/pipeline_source.h"
#include "gfx/vulkan/pipelines/pipeline_state.h"
#include "gfx/vulkan/replay/bindings/binding_list.h"
#include "gfx/vulkan/replay/bindings/slot_sets.h"

namespace ks::gfx::vk {

struct DescriptorSettings {
    bool shadow = true;  // KS_VK_DYNSHADOW: 0 binds and pushes at every draw
    // KS_VK_BUFSET_REUSE: 0 allocates every set of the universal layout from the slot's shared
    // pools in place of handing out the slot's own again.
    bool reuse_buffer_sets = true;
    bool templates = true;  // KS_VK_SETTMPL: buffer sets of draws written through templates
    // KS_VK_CUTC_ALT: no templates in every second window of 300 frames (301 to 600, ...).
    bool alternate_templates = false;

    static DescriptorSettings from_environment();
};

// How many words past its binding's offset each storage slot's range of a stage starts, a byte a
// slot, as a translated stage that stores reads them from its push constants.
struct StorageShifts {
    std::array<std::uint8_t, mx_storage_shift_bytes> words{};

    bool operator==(const StorageShifts&) const = default;
};

// The push constants of a graphics pipeline, where the translated stages read them.
struct DrawPushConstants {
    std::uint32_t alpha_function = 0;  // the game's alpha test function, 8 (always) when off
    float alpha_reference = 0;
    float point_size = 1;
    float x_factor = 1, y_factor = 1;
    std::array<std::uint32_t, 3> unused{};
    StorageShifts vertex_shifts, fragment_shifts;

    bool operator==(const DrawPushConstants&) const = default;
};
static_assert(sizeof(DrawPushConstants) == graphics_push_bytes &&
              offsetof(DrawPushConstants, vertex_shifts) ==
                  mx_storage_shift_offset(nvn_shader_stage::vertex) &&
              offsetof(DrawPushConstants, fragment_shifts) ==
                  mx_storage_shift_offset(nvn_shader_stage::fragment));
static_assert(sizeof(StorageShifts) == compute_push_bytes &&
              mx_storage_shift_offset(nvn_shader_stage::compute) == 0);

struct DescriptorCounters {
    std::uint64_t pushed = 0;                  // set 0 pushed
    std::uint64_t buffer_sets = 0;             // set 0 written into a set of its own
    std::uint64_t reused_sets = 0;             // of both, sets of the slot's own handed out again
    std::uint64_t texture_sets = 0;            // set 1 written
    std::uint64_t texture_sets_reused = 0;     // after a full comparison of their lists
    std::uint64_t texture_set_collisions = 0;  // hash hits with another list: a set of their own
    std::uint64_t buffers_left_out = 0;        // set 0 as the last draw had it, still bound
    std::uint64_t binds = 0, binds_left_out = 0;
    std::uint64_t push_constants = 0, push_constants_left_out = 0;
    std::uint64_t templates = 0, template_writes = 0;
};

class DescriptorBindings final : public FrameListener {
public:
    DescriptorBindings(const Device& device, CommandStream& stream, Commands& commands,
                       DescriptorPools& pools, DescriptorSettings settings);
    ~DescriptorBindings() override;

    DescriptorBindings(const DescriptorBindings&) = delete;
    DescriptorBindings& operator=(const DescriptorBindings&) = delete;

    // Records the sets of `list` for the pipeline at `point`. The list names every binding of
    // the pipeline's layouts.
    void bind(VkPipelineBindPoint point, const Pipeline& pipeline, const BindingList& list);

    // The 20 bytes of a graphics pipeline's push constants.
    void push_constants(const Pipeline& pipeline, const DrawPushConstants& values);
    // A compute pipeline's, for a stage that reads them.
    void push_constants(const Pipeline& pipeline, const StorageShifts& shifts);

    // The renderer recorded commands of its own that changed the bound sets.
    void forget();

    void slot_opening(int slot) override;
    // The frame being built, for KS_VK_CUTC_ALT.
    void frame_started(std::int64_t frame) { frame_ = frame; }

    const DescriptorCounters& counters() const { return counters_; }
    // Sets that the slots own, allocated 128 at a time.
    std::uint64_t slot_sets_allocated() const {
        return buffer_sets_.allocated() + texture_sets_.allocated();
    }

private:
    struct CachedSet {
        std::uint64_t hash = 0;
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        std::vector<ImageDescriptor> images;
        VkDescriptorSet set = VK_NULL_HANDLE;
    };

    VkDescriptorSet texture_set(const Pipeline& pipeline, const BindingList& list);
    VkDescriptorSet take_set(SlotSets& own, const Pipeline& pipeline, VkDescriptorSetLayout layout);
    VkDescriptorUpdateTemplate update_template(const Pipeline& pipeline, const BindingList& list);

    struct Template {
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        std::vector<std::uint32_t> bindings;  // in the list's order
        VkDescriptorUpdateTemplate handle = VK_NULL_HANDLE;
    };

    const Device& device_;
    CommandStream& stream_;
    Commands& commands_;
    DescriptorPools& pools_;
    const DescriptorSettings settings_;
    SlotSets buffer_sets_, texture_sets_;

    // Shadows, per bind point (graphics, compute).
    struct Bound {
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkDescriptorSet textures = VK_NULL_HANDLE;
        bool buffers_valid = false;  // set 0 holds `buffers`
        std::vector<BufferDescriptor> buffers;
    };
    std::array<Bound, 2> bound_{};
    VkPipelineLayout pushed_layout_ = VK_NULL_HANDLE;
    DrawPushConstants pushed_{};

    static constexpr std::size_t cache_rows = 4096;
    std::vector<CachedSet> cache_;
    std::vector<std::uint32_t> cache_used_;  // rows filled in this command buffer
    std::vector<VkWriteDescriptorSet> writes_;
    std::vector<VkDescriptorBufferInfo> buffer_infos_;
    std::vector<VkDescriptorImageInfo> image_infos_;

    std::unordered_map<std::uint64_t, Template> templates_;
    std::int64_t frame_ = 0;
    DescriptorCounters counters_;
};

}  // namespace ks::gfx::vk
