/*
 * Turns a collected BindingList into Vulkan descriptor state while leaving out work that would
 * repeat what the command buffer already holds. bind compares the list with a shadow of the last
 * binding at that bind point, writes or pushes the buffers of set 0 if they differ, looks up the
 * textures of set 1 in a cache keyed by content, and binds only what changed. Push constants have
 * a shadow of their own. Shadows and cached sets hold for one recording and are dropped when a
 * slot opens; update templates last as long as the object.
 */
#include "gfx/vulkan/replay/bindings/descriptor_bindings.h"

#include <algorithm>
#include <cstring>

#include "base/env.h"
#include "gfx/vulkan/pipelines/pipeline_state.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint64_t hash_start = 0xcbf29ce484222325ull;
constexpr std::uint64_t hash_factor = 0x9e3779b97f4a7c15ull;

// The result depends on the order of the values. Multiplication carries bits only upwards, so the
// shift brings high bits down again, which matters because cache rows are chosen from the hash by
// remainder.
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
    hash = (hash ^ value) * hash_factor;
    return hash ^ (hash >> 29);
}

std::uint64_t handle_bits(auto handle) { return reinterpret_cast<std::uint64_t>(handle); }

// The descriptor type is not hashed; texture_set compares the full descriptors, type included,
// before it reuses a set.
std::uint64_t content_hash(VkDescriptorSetLayout layout, std::span<const ImageDescriptor> images) {
    std::uint64_t hash = mix(hash_start, handle_bits(layout));
    for (const ImageDescriptor& image : images) {
        hash = mix(hash, handle_bits(image.view));
        hash = mix(hash, handle_bits(image.sampler));
        // The binding goes into the upper 32 bits and the image layout into the lower: binding 3
        // with layout 5 gives 0x300000005, so neither can run into the other.
        hash = mix(hash, std::uint64_t(image.binding) << 32 | std::uint32_t(image.layout));
    }
    // 0 marks an empty cache row, so a real hash must not be 0.
    return hash != 0 ? hash : 1;
}

constexpr std::size_t most_templates = 1024;

// What one set of the universal layout holds, by type.
std::vector<VkDescriptorPoolSize> descriptor_counts(
    std::span<const VkDescriptorSetLayoutBinding> bindings) {
    std::vector<VkDescriptorPoolSize> counts;
    for (const VkDescriptorSetLayoutBinding& binding : bindings) {
        // Counts of one type are added up, since a binding may be an array: bindings of 1 and 4
        // descriptors of the same type become one entry of 5.
        const auto same =
            std::ranges::find(counts, binding.descriptorType, &VkDescriptorPoolSize::type);
        if (same == counts.end())
            counts.push_back({binding.descriptorType, binding.descriptorCount});
        else
            same->descriptorCount += binding.descriptorCount;
    }
    return counts;
}

// Index into bound_: graphics and compute keep separate shadows, as Vulkan keeps their bound sets
// apart.
std::size_t point_index(VkPipelineBindPoint point) {
    return point == VK_PIPELINE_BIND_POINT_COMPUTE ? 1 : 0;
}

}  // namespace

// Unset switches leave shadowing, set reuse and templates on, and the alternation of templates
// off.
DescriptorSettings DescriptorSettings::from_environment() {
    return {.shadow = env::integer("KS_VK_DYNSHADOW").value_or(1) != 0,
            .reuse_buffer_sets = env::integer("KS_VK_BUFSET_REUSE").value_or(1) != 0,
            .templates = env::integer("KS_VK_SETTMPL").value_or(1) != 0,
            .alternate_templates = env::integer("KS_VK_CUTC_ALT").value_or(0) != 0};
}

DescriptorBindings::DescriptorBindings(const Device& device, CommandStream& stream,
                                       Commands& commands, DescriptorPools& pools,
                                       DescriptorSettings settings)
    : device_(device),
      stream_(stream),
      commands_(commands),
      pools_(pools),
      settings_(settings),
      buffer_sets_(device, stream, descriptor_counts(universal_bindings().buffers),
                   "draw buffer descriptor pool"),
      texture_sets_(device, stream, descriptor_counts(universal_bindings().textures),
                    "draw texture descriptor pool"),
      cache_(cache_rows) {
    stream_.add_listener(*this);
}

// A template the driver refused is stored with a null handle and is skipped here.
DescriptorBindings::~DescriptorBindings() {
    stream_.remove_listener(*this);
    const DeviceCalls& vk = device_.calls();
    for (const auto& [hash, made] : templates_)
        if (made.handle)
            vk.vkDestroyDescriptorUpdateTemplate(device_.handle(), made.handle, nullptr);
}

// The sets of the slot's pools are made anew once the slot records again, so nothing made for
// the command buffer before may be bound in the next one; the slot's own sets are written again
// before each use.
void DescriptorBindings::slot_opening(int) {
    forget();
    // Only the rows filled since the last opening are cleared, which spares a walk over the whole
    // table.
    for (const std::uint32_t row : cache_used_)
        cache_[row] = {};
    cache_used_.clear();
}

// A null layout matches no pipeline, so the next bind and the next push of draw constants send
// everything again. A new command buffer inherits none of this state.
void DescriptorBindings::forget() {
    for (Bound& bound : bound_) {
        bound.layout = VK_NULL_HANDLE;
        bound.textures = VK_NULL_HANDLE;
        bound.buffers_valid = false;
    }
    pushed_layout_ = VK_NULL_HANDLE;
}

// Finds a set with exactly these images, or takes one, writes it and caches it. The search starts
// at the row the hash picks and tries at most eight rows, wrapping at the end of the table.
VkDescriptorSet DescriptorBindings::texture_set(const Pipeline& pipeline, const BindingList& list) {
    const VkDescriptorSetLayout layout = pipeline.textures_layout;
    const std::span<const ImageDescriptor> images = list.images();
    const std::uint64_t hash = content_hash(layout, images);
    std::uint32_t row = hash % cache_rows;
    bool collided = false;
    for (int probe = 0; probe < 8; ++probe, row = (row + 1) % cache_rows) {
        CachedSet& cached = cache_[row];
        // An empty row ends the search: rows are not emptied singly, only together when a slot
        // opens, so an entry cannot lie hidden behind a gap.
        if (cached.hash == 0)
            break;
        if (cached.hash != hash)
            continue;
        if (cached.layout == layout && std::ranges::equal(cached.images, images)) {
            ++counters_.texture_sets_reused;
            return cached.set;
        }
        // Same hash but other contents: the row is passed over and the search goes on, so a
        // collision costs time and never gives the wrong set.
        collided = true;
    }
    counters_.texture_set_collisions += collided;
    const VkDescriptorSet set = take_set(texture_sets_, pipeline, layout);
    image_infos_.clear();
    writes_.clear();
    image_infos_.reserve(images.size());
    for (const ImageDescriptor& image : images)
        image_infos_.push_back({image.sampler, image.view, image.layout});
    // The writes point into image_infos_, so that vector must be complete before the first address
    // is taken; growing it later could move its elements.
    for (std::size_t i = 0; i < images.size(); ++i)
        writes_.push_back({.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                           .dstSet = set,
                           .dstBinding = images[i].binding,
                           .descriptorCount = 1,
                           .descriptorType = images[i].type,
                           .pImageInfo = &image_infos_[i]});
    device_.calls().vkUpdateDescriptorSets(device_.handle(), std::uint32_t(writes_.size()),
                                           writes_.data(), 0, nullptr);
    ++counters_.texture_sets;
    CachedSet& free = cache_[row];
    // If the row where the search stopped is taken, its entry stays and the new set serves this
    // binding without being cached.
    if (free.hash == 0) {
        free = {hash, layout, {images.begin(), images.end()}, set};
        cache_used_.push_back(row);
    }
    return set;
}

// Sets of the universal layout are the slot's own, handed out again at every recording.
VkDescriptorSet DescriptorBindings::take_set(SlotSets& own, const Pipeline& pipeline,
                                             VkDescriptorSetLayout layout) {
    // The slot's own sets fit the universal layout only. Any other pipeline, or a null from the
    // slot, takes a set from the general pools.
    if (settings_.reuse_buffer_sets && pipeline.universal_layout)
        if (const VkDescriptorSet set = own.next(layout)) {
            ++counters_.reused_sets;
            return set;
        }
    return pools_.allocate(layout);
}

// Entries in the list's order, one buffer descriptor each, read from the buffer infos.
VkDescriptorUpdateTemplate DescriptorBindings::update_template(const Pipeline& pipeline,
                                                               const BindingList& list) {
    // With alternation on, templates are used for frames 1 to 300, left out for 301 to 600, used
    // again from 601, and so on: frame 301 gives 300 / 300 = 1, which is odd. Null tells bind to
    // write the set entry by entry.
    if (!settings_.templates ||
        (settings_.alternate_templates && frame_ > 0 && (frame_ - 1) / 300 % 2 == 1))
        return VK_NULL_HANDLE;
    // Only the layout and the binding numbers in their order matter. Buffers, offsets and ranges
    // are read at each write, so draws with different buffers share a template.
    std::uint64_t hash = mix(hash_start, handle_bits(pipeline.buffers_layout));
    for (const BufferDescriptor& buffer : list.buffers())
        hash = mix(hash, buffer.binding);
    const auto matches = [&](const Template& made) {
        return made.layout == pipeline.buffers_layout &&
               std::ranges::equal(made.bindings, list.buffers(), {}, {},
                                  &BufferDescriptor::binding);
    };
    // When two binding lists share a hash, the first keeps the entry and the other gets null. A
    // refused template is found here too, with its null handle, and is not tried again.
    if (const auto found = templates_.find(hash); found != templates_.end())
        return matches(found->second) ? found->second.handle : VK_NULL_HANDLE;
    // Nothing is evicted: at the limit, known lists keep their templates and new ones are written
    // without.
    if (templates_.size() >= most_templates)
        return VK_NULL_HANDLE;
    Template made{.layout = pipeline.buffers_layout};
    std::vector<VkDescriptorUpdateTemplateEntry> entries;
    for (std::size_t i = 0; i < list.buffers().size(); ++i) {
        made.bindings.push_back(list.buffers()[i].binding);
        // Entry i reads element i of buffer_infos_, which bind fills in the same list order. With
        // 24 bytes per VkDescriptorBufferInfo, the third entry starts at byte 48.
        entries.push_back({.dstBinding = list.buffers()[i].binding,
                           .descriptorCount = 1,
                           .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                           .offset = i * sizeof(VkDescriptorBufferInfo),
                           .stride = sizeof(VkDescriptorBufferInfo)});
    }
    const VkDescriptorUpdateTemplateCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO,
        .descriptorUpdateEntryCount = std::uint32_t(entries.size()),
        .pDescriptorUpdateEntries = entries.data(),
        .templateType = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET,
        .descriptorSetLayout = pipeline.buffers_layout};
    // One the driver refuses stays refused: its draws write their sets one by one.
    if (device_.calls().vkCreateDescriptorUpdateTemplate(device_.handle(), &info, nullptr,
                                                         &made.handle) != VK_SUCCESS)
        made.handle = VK_NULL_HANDLE;
    else
        ++counters_.templates;
    // Stored even when creation failed, so that the refusal is remembered.
    return templates_.emplace(hash, std::move(made)).first->second.handle;
}

// Brings set 0 and set 1 in line with the list for the next draw or dispatch at this bind point.
// An empty half of the list is left alone: nothing is written or bound for it, and its shadow
// stays.
void DescriptorBindings::bind(VkPipelineBindPoint point, const Pipeline& pipeline,
                              const BindingList& list) {
    stream_.recording_for_ops();  // a slot that opens forgets the shadows before they are read
    Bound& bound = bound_[point_index(point)];
    // Sets bound through another pipeline layout are not relied on, so both halves are sent again
    // after a change.
    if (bound.layout != pipeline.layout) {
        bound.layout = pipeline.layout;
        bound.textures = VK_NULL_HANDLE;
        bound.buffers_valid = false;
    }
    VkDescriptorSet buffer_set = VK_NULL_HANDLE;
    // The comparison goes element by element, so the same buffers in another order count as a
    // change.
    if (settings_.shadow && bound.buffers_valid &&
        std::ranges::equal(list.buffers(), bound.buffers)) {
        if (!list.buffers().empty())
            ++counters_.buffers_left_out;
    } else if (!list.buffers().empty()) {
        buffer_infos_.clear();
        writes_.clear();
        buffer_infos_.reserve(list.buffers().size());
        for (const BufferDescriptor& buffer : list.buffers())
            buffer_infos_.push_back({buffer.buffer, buffer.offset, buffer.range});
        // Pushed buffers need no set. buffer_set then stays null, which also keeps set 0 out of
        // the bind calls below.
        if (!pipeline.pushed_buffers)
            buffer_set = take_set(buffer_sets_, pipeline, pipeline.buffers_layout);
        // Templates are tried only for graphics pipelines without control that write into a real
        // set; the others take the path of single writes.
        const VkDescriptorUpdateTemplate written_by =
            buffer_set && point == VK_PIPELINE_BIND_POINT_GRAPHICS && !pipeline.control
                ? update_template(pipeline, list)
                : VK_NULL_HANDLE;
        if (written_by) {
            device_.calls().vkUpdateDescriptorSetWithTemplate(device_.handle(), buffer_set,
                                                              written_by, buffer_infos_.data());
            ++counters_.buffer_sets;
            ++counters_.template_writes;
        }
        // Runs only without a template. For pushed buffers dstSet is null, which Vulkan ignores in
        // a push.
        for (std::size_t i = 0; i < buffer_infos_.size() && !written_by; ++i)
            writes_.push_back({.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                               .dstSet = buffer_set,
                               .dstBinding = list.buffers()[i].binding,
                               .descriptorCount = 1,
                               .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                               .pBufferInfo = &buffer_infos_[i]});
        if (pipeline.pushed_buffers) {
            commands_.push_descriptors(point, pipeline.layout, writes_);
            ++counters_.pushed;
        } else if (!written_by) {
            device_.calls().vkUpdateDescriptorSets(device_.handle(), std::uint32_t(writes_.size()),
                                                   writes_.data(), 0, nullptr);
            ++counters_.buffer_sets;
        }
        // The shadow is a copy, because the caller's list may be cleared and filled again for the
        // next draw.
        bound.buffers.assign(list.buffers().begin(), list.buffers().end());
        bound.buffers_valid = true;
    }
    const VkDescriptorSet textures =
        list.images().empty() ? VK_NULL_HANDLE : texture_set(pipeline, list);
    // A list without images counts as bound, so set 1 is not touched. With shadowing off, a
    // present texture set is bound again each time, even if it is the same one.
    const bool textures_bound = !textures || (settings_.shadow && bound.textures == textures);
    // Two changed sets go in one call starting at set 0; a single one is bound at its own number,
    // 0 or 1. Binding set 0 alone through the same layout leaves set 1 in place, which is what
    // lets the shadow of the textures stand.
    if (buffer_set && !textures_bound) {
        const VkDescriptorSet sets[] = {buffer_set, textures};
        commands_.bind_sets(point, pipeline.layout, 0, sets);
    } else if (buffer_set) {
        commands_.bind_sets(point, pipeline.layout, 0, std::span(&buffer_set, 1));
    } else if (!textures_bound) {
        commands_.bind_sets(point, pipeline.layout, 1, std::span(&textures, 1));
    }
    // These two counters follow the texture set alone; a bind of set 0 by itself is in neither.
    if (textures && !textures_bound) {
        bound.textures = textures;
        ++counters_.binds;
    } else if (textures) {
        ++counters_.binds_left_out;
    }
}

void DescriptorBindings::push_constants(const Pipeline& pipeline, const DrawPushConstants& values) {
    // Values are skipped only if both they and the pipeline layout equal the last push; forget
    // clears the layout, so the first push of a recording goes through.
    if (settings_.shadow && pushed_layout_ == pipeline.layout && pushed_ == values) {
        ++counters_.push_constants_left_out;
        return;
    }
    pushed_layout_ = pipeline.layout;
    pushed_ = values;
    commands_.push_constants(pipeline.layout,
                             VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                             std::as_bytes(std::span(&values, 1)));
    ++counters_.push_constants;
}

// The compute variant has no shadow and pushes each time it is called.
void DescriptorBindings::push_constants(const Pipeline& pipeline, const StorageShifts& shifts) {
    // Pushed through another layout, a draw's constants are no longer known to be in place.
    pushed_layout_ = VK_NULL_HANDLE;
    commands_.push_constants(pipeline.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                             std::as_bytes(std::span(&shifts, 1)));
    ++counters_.push_constants;
}

}  // namespace ks::gfx::vk
