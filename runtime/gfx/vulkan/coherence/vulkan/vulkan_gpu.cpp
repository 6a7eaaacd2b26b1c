/*
 * Carries out the coherence object's buffer, copy, barrier and wait requests with Vulkan calls on
 * a command stream. Buffers live in a table and are named by slot number plus one; destroying one
 * hands its Vulkan objects to the stream for later release and frees the number at once. Ordinary
 * copies and barriers go into the current command buffer outside a render pass, copies ahead into
 * the upload command buffer. As a stream listener the object also adds a host barrier to
 * submissions while mapped compute buffers exist, which is why create and retire keep a count of
 * them.
 */
#include "gfx/vulkan/coherence/vulkan/vulkan_gpu.h"

#include <utility>

#include "base/env.h"
#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"

namespace ks::gfx::vk {
namespace {

constexpr VkBufferUsageFlags compute_usage =
    VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
constexpr VkBufferUsageFlags staging_usage =
    VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
constexpr auto fence_limit = std::chrono::seconds(20);

// The answer, taken once at construction, decides whether an uncached mapping can count as cheap:
// it does when the device has no cached type.
bool offers_cached_memory(const VkPhysicalDeviceMemoryProperties& properties) {
    for (std::uint32_t type = 0; type < properties.memoryTypeCount; ++type)
        if (type_has(properties, type,
                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT))
            return true;
    return false;
}

}  // namespace

CoherenceGpuSettings CoherenceGpuSettings::from_environment() {
    CoherenceGpuSettings settings;
    settings.memory = env::integer("KS_VK_CBMEM");
    return settings;
}

VulkanCoherenceGpu::VulkanCoherenceGpu(const Device& device, Allocator& allocator,
                                       CommandStream& stream, CoherenceGpuSettings settings)
    : device_(device),
      vk_(device.calls()),
      allocator_(allocator),
      stream_(stream),
      settings_(settings),
      any_cached_type_(offers_cached_memory(allocator.properties())) {
    stream_.add_listener(*this);
}

// Retires the buffers still in the table before it leaves the stream's listeners. Slots emptied by
// destroy_buffer hold a null handle and are skipped, so nothing is retired twice.
VulkanCoherenceGpu::~VulkanCoherenceGpu() {
    for (Entry& held : entries_)
        if (held.buffer != VK_NULL_HANDLE)
            retire(held);
    stream_.remove_listener(*this);
}

GpuBuffer VulkanCoherenceGpu::create_compute_buffer(std::uint64_t size) {
    return create(size, true);
}

GpuBuffer VulkanCoherenceGpu::create_staging_buffer(std::uint64_t size) {
    return create(size, false);
}

// Builds the entry fully before giving it a number: buffer, requirements, memory, binding, then
// the mapping's flags. The table is touched only at the end, so a new entry in it already has its
// memory bound.
GpuBuffer VulkanCoherenceGpu::create(std::uint64_t size, bool compute) {
    Entry made;
    made.compute = compute;
    const VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                  .size = size,
                                  .usage = compute ? compute_usage : staging_usage,
                                  .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    check(vk_.vkCreateBuffer(device_.handle(), &info, nullptr, &made.buffer),
          compute ? "vkCreateBuffer(V.device, &bi, NULL, &c->buf)"
                  : "vkCreateBuffer(V.device, &bi, NULL, &c->stg)");
    VkMemoryRequirements requirements{};
    vk_.vkGetBufferMemoryRequirements(device_.handle(), made.buffer, &requirements);
    const VkPhysicalDeviceMemoryProperties& properties = allocator_.properties();
    // Decided at the first compute buffer, because the type bits come from a real buffer's
    // requirements; later ones reuse the decision, and the line is written at most once.
    if (compute && !memory_) {
        const bool discrete_nvidia =
            device_.properties().vendorID == 0x10DE &&
            device_.properties().deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
        const ComputeMemoryChoice choice = choose_compute_memory(
            properties, requirements.memoryTypeBits, settings_.memory, discrete_nvidia);
        memory_ = choice.memory;
        if (!choice.line.empty())
            core::console_write(choice.line);
    }
    const ComputeMemoryRequest request =
        compute ? compute_memory_request(properties, requirements.memoryTypeBits, *memory_)
                : staging_memory_request(properties, requirements.memoryTypeBits);
    requirements.memoryTypeBits = request.type_bits;
    made.allocation = allocator_.allocate(requirements, request.required, request.kind);
    check(vk_.vkBindBufferMemory(device_.handle(), made.buffer, made.allocation.memory,
                                 made.allocation.offset),
          compute ? "vkBindBufferMemory(V.device, c->buf, c->mem.mem, c->mem.off)"
                  : "vkBindBufferMemory(V.device, c->stg, c->stg_mem.mem, c->stg_mem.off)");
    // Hiding the mapping makes mapped() give null even for host-visible memory. It must come
    // before the next steps, which take the cheap flag and the mapped count from this pointer.
    if (compute && !settings_.reach_compute_buffers)
        made.allocation.mapped = nullptr;
    made.cheap =
        made.allocation.mapped && (allocator_.host_cached(made.allocation) || !any_cached_type_);
    // Counted so that before_submit knows whether a host barrier is needed; retire subtracts under
    // the same condition.
    if (compute && made.allocation.mapped)
        ++mapped_compute_buffers_;
    ++(compute ? counters_.compute_buffers : counters_.staging_buffers);

    // Numbers are index plus one, as 0 means none: the first buffer is 1, in slot 0. Freed numbers
    // are reused first, the latest before the others, so a caller must forget a number once it
    // destroys the buffer.
    GpuBuffer number;
    if (!free_numbers_.empty()) {
        number = free_numbers_.back();
        free_numbers_.pop_back();
        entries_[number - 1] = std::move(made);
    } else {
        entries_.push_back(std::move(made));
        number = static_cast<GpuBuffer>(entries_.size());
    }
    return number;
}

void VulkanCoherenceGpu::destroy_buffer(GpuBuffer buffer) {
    // entry calls fatal for a number already freed, so the number cannot enter the free list
    // twice.
    retire(entry(buffer));
    free_numbers_.push_back(buffer);
}

// The buffer and its memory go once the GPU is done with what is submitted and recorded now.
void VulkanCoherenceGpu::retire(Entry& held) {
    // Must run while held still has its allocation, since the reset below clears it.
    if (held.compute && held.allocation.mapped)
        --mapped_compute_buffers_;
    // The handle and allocation are captured by value, because the slot is emptied now and may
    // hold another buffer before this runs.
    stream_.retire([device = &device_, allocator = &allocator_, buffer = held.buffer,
                    allocation = held.allocation]() mutable {
        device->calls().vkDestroyBuffer(device->handle(), buffer, nullptr);
        allocator->free(allocation);
    });
    held = {};
}

std::byte* VulkanCoherenceGpu::mapped(GpuBuffer buffer) { return entry(buffer).allocation.mapped; }

bool VulkanCoherenceGpu::cheap_to_read(GpuBuffer buffer) { return entry(buffer).cheap; }

VkBuffer VulkanCoherenceGpu::handle(GpuBuffer buffer) const { return entry(buffer).buffer; }

void VulkanCoherenceGpu::copy(GpuBuffer source, std::uint64_t source_offset, GpuBuffer destination,
                              std::uint64_t destination_offset, std::uint64_t size) {
    const VkBufferCopy region{source_offset, destination_offset, size};
    // The command buffer comes from outside_pass, as vkCmdCopyBuffer is not allowed inside a
    // render pass.
    vk_.vkCmdCopyBuffer(stream_.outside_pass(), entry(source).buffer, entry(destination).buffer, 1,
                        &region);
    ++counters_.copies;
    counters_.copied_bytes += size;
}

void VulkanCoherenceGpu::copy_ahead(GpuBuffer source, std::uint64_t source_offset,
                                    GpuBuffer destination, std::uint64_t destination_offset,
                                    std::uint64_t size) {
    // Asked for before the copy is recorded, since the copy reads what earlier submissions wrote.
    stream_.order_uploads_after_earlier_work();
    const VkBufferCopy region{source_offset, destination_offset, size};
    // Leaves no barrier behind: the caller closes a group of such copies with one copies_ahead
    // barrier.
    vk_.vkCmdCopyBuffer(stream_.uploads(), entry(source).buffer, entry(destination).buffer, 1,
                        &region);
    ++counters_.copies;
    counters_.copied_bytes += size;
}

// The host reads the results; a later copy into the same place writes it again.
void VulkanCoherenceGpu::copies_ahead_done() {
    record_memory_barrier(
        vk_, stream_.uploads(), VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
        VK_PIPELINE_STAGE_2_TRANSFER_BIT | VK_PIPELINE_STAGE_2_HOST_BIT,
        VK_ACCESS_2_HOST_READ_BIT | VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
    ++counters_.barriers;
}

// Takes its destination as a raw VkBuffer rather than a table number. Unlike copy_ahead it records
// the closing barrier itself, so each call is complete alone.
void VulkanCoherenceGpu::copy_ahead_into(GpuBuffer source, std::uint64_t source_offset,
                                         VkBuffer destination, std::uint64_t destination_offset,
                                         std::uint64_t size) {
    stream_.order_uploads_after_earlier_work();
    VkCommandBuffer up = stream_.uploads();
    const VkBufferCopy region{source_offset, destination_offset, size};
    vk_.vkCmdCopyBuffer(up, entry(source).buffer, destination, 1, &region);
    ++counters_.copies;
    counters_.copied_bytes += size;
    copies_ahead_done();
}

void VulkanCoherenceGpu::barrier(GpuBarrier kind) {
    switch (kind) {
    case GpuBarrier::to_transfer:
        memory_barrier(VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
        break;
    case GpuBarrier::to_host:
        memory_barrier(VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
        break;
    case GpuBarrier::after_fill:
        memory_barrier(VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                       VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
        break;
    case GpuBarrier::full:
        // With nothing open, the stream is told to put the barrier at the next opening; the return
        // skips the barriers counter too.
        if (!stream_.is_recording()) {
            stream_.full_barrier_at_next_open();
            return;
        }
        memory_barrier(VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                       VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
        break;
    case GpuBarrier::copies_ahead: copies_ahead_done(); break;
    case GpuBarrier::landing_read:
        // Only the order: the copy's reads end before later writes begin.
        memory_barrier(VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_NONE,
                       VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_NONE);
        break;
    }
}

void VulkanCoherenceGpu::memory_barrier(VkPipelineStageFlags2 from, VkAccessFlags2 from_access,
                                        VkPipelineStageFlags2 to, VkAccessFlags2 to_access) {
    record_memory_barrier(vk_, stream_.outside_pass(), from, from_access, to, to_access);
    ++counters_.barriers;
}

// Compute results that the CPU reads straight from a mapping must be made available to the host
// before the fence says they are done; a fence alone does not. Every submission carries it while
// such buffers exist, whoever submits: a compute buffer's last write may be in any of them.
void VulkanCoherenceGpu::before_submit(int, VkCommandBuffer cmd) {
    // Without a mapped compute buffer the CPU has no direct view of compute results, so the
    // submission needs no such barrier from here.
    if (mapped_compute_buffers_ == 0)
        return;
    record_memory_barrier(vk_, cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                          VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                          VK_ACCESS_2_HOST_READ_BIT);
    ++counters_.host_barriers;
}

std::uint64_t VulkanCoherenceGpu::submit() { return stream_.submit(); }

std::uint64_t VulkanCoherenceGpu::submitted_serial() const { return stream_.submitted_serial(); }

std::uint64_t VulkanCoherenceGpu::done_serial() const { return stream_.done_serial(); }

void VulkanCoherenceGpu::wait(std::uint64_t serial) {
    if (stream_.done_serial() >= serial)
        return;
    // Gives up after fence_limit, with the failure report first and then fatal, so a normal return
    // means the serial is done.
    if (!stream_.wait_serial(serial, fence_limit)) {
        // As the slot wait: the checkpoints say where the GPU stopped.
        run_gpu_failure_report(VK_TIMEOUT);
        fatal(
            "a submitted command buffer did not finish within 20 s (VK_TIMEOUT): the GPU is "
            "stuck");
    }
}

void VulkanCoherenceGpu::collect_finished() { stream_.collect_finished(); }

// Casting const away is allowed here because this overload runs on a non-const object; the checks
// stay in one place.
VulkanCoherenceGpu::Entry& VulkanCoherenceGpu::entry(GpuBuffer buffer) {
    return const_cast<Entry&>(std::as_const(*this).entry(buffer));
}

const VulkanCoherenceGpu::Entry& VulkanCoherenceGpu::entry(GpuBuffer buffer) const {
    // Refuses 0, numbers past the table and slots emptied by retire, whose handle is null. With 3
    // entries, 4 is refused.
    if (buffer == 0 || buffer > entries_.size() || entries_[buffer - 1].buffer == VK_NULL_HANDLE)
        fatal("the coherence object named a buffer that is not there");
    return entries_[buffer - 1];
}

}  // namespace ks::gfx::vk
