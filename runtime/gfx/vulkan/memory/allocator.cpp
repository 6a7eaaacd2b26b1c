/*
 * Serves memory requests from blocks obtained through a MemorySource. allocate picks the memory
 * types, then either makes a block for one large request or searches the shared blocks, adding a
 * new one when none has room; both ways end in take, which does the bookkeeping. make_block
 * decides between the primary type and the fallback in system memory, and records a refusal in
 * totals_.fallback_mask, which search reads and free clears. Allocations refer to blocks by index,
 * so an index has to stay valid for as long as something lies in its block.
 */
#include "gfx/vulkan/memory/allocator.h"

#include <fmt/format.h>

#include "base/env.h"
#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint64_t mb = 1ull << 20;
constexpr std::uint64_t full_messages_printed = 20;

}  // namespace

MemorySettings MemorySettings::from_environment() {
    MemorySettings settings;
    // Negative values are raised to 0 before the cast to unsigned, where -1 would become an
    // enormous cap. For the cap, 0 means none.
    settings.video_cap_mb =
        std::uint64_t(std::max<std::int64_t>(env::integer("KS_VK_VRAM_MB").value_or(0), 0));
    // Unset and 0 differ here: unset leaves the optional empty, so the driver's budget counts,
    // while 0 turns the budget test off.
    if (const auto budget = env::integer("KS_VK_BUDGET"))
        settings.budget_mb = std::uint64_t(std::max<std::int64_t>(*budget, 0));
    settings.vertex_buffers_local = env::integer("KS_VK_BUFMEM").value_or(1) == 1;
    return settings;
}

Allocator::Allocator(const Device& device, MemorySettings settings)
    : owned_source_(std::make_unique<DeviceMemorySource>(device)),
      source_(*owned_source_),
      settings_(settings) {}

Allocator::Allocator(MemorySource& source, MemorySettings settings)
    : source_(source), settings_(settings) {}

Allocator::~Allocator() {
    // Blocks are released whether or not allocations still lie in them, so the buffers and images
    // bound to this memory have to be gone by now.
    for (std::optional<Block>& block : blocks_) {
        if (block)
            source_.release(block->memory);
    }
}

Allocation Allocator::allocate(const VkMemoryRequirements& requirements,
                               VkMemoryPropertyFlags required, MemoryKind kind,
                               VkMemoryPropertyFlags avoided) {
    const TypeChoice types =
        choose_memory_types(source_.properties(), requirements.memoryTypeBits, required, avoided);
    if (!types.primary) {
        fatal(fmt::format("no memory type for flags 0x{:x} (bits 0x{:x})", required,
                          requirements.memoryTypeBits));
    }
    const std::uint64_t size = requirements.size;
    const std::uint64_t alignment = std::max(requirements.alignment, min_alignment);

    // A large request takes a block of exactly its size, which no other request is offered.
    if (size > settings_.large_request())
        return take(make_block(size, kind, true, types), 0, size);

    if (std::optional<Allocation> found = search(size, alignment, kind, types))
        return *found;
    make_block(settings_.block_size, kind, false, types);
    // Searches from the start again instead of using the new block's index. If make_block has just
    // fallen back, older blocks of the fallback type qualify too, and one of them may serve the
    // request first.
    if (std::optional<Allocation> found = search(size, alignment, kind, types))
        return *found;
    fatal(fmt::format("allocation of {} bytes failed in a fresh block", size));
}

std::optional<Allocation> Allocator::search(std::uint64_t size, std::uint64_t alignment,
                                            MemoryKind kind, const TypeChoice& types) {
    // The bit belongs to the primary type. While it is set, blocks of the fallback type qualify as
    // well; once free clears it, they are passed over until the primary type is refused again.
    const bool fallen_back = totals_.fallback_mask >> *types.primary & 1;
    for (std::size_t index = 0; index < blocks_.size(); ++index) {
        std::optional<Block>& block = blocks_[index];
        if (!block || block->own || block->kind != kind)
            continue;
        const bool qualifies = block->type == *types.primary ||
                               (fallen_back && types.fallback && block->type == *types.fallback);
        if (!qualifies)
            continue;
        if (const std::optional<std::uint64_t> offset = block->ranges.take(size, alignment))
            return take(std::int32_t(index), *offset, size);
    }
    return std::nullopt;
}

Allocation Allocator::take(std::int32_t index, std::uint64_t offset, std::uint64_t size) {
    Block& block = *blocks_[index];
    // The one request takes the whole block, so no free range is left to record. free does not
    // give a range back for such a block either.
    if (block.own)
        block.ranges = FreeRanges(0);
    ++block.allocations;
    totals_.handed_out += size;
    return Allocation{.block = index,
                      .offset = offset,
                      .size = size,
                      .mapped = block.mapped ? block.mapped + offset : nullptr,
                      .memory = block.memory};
}

bool Allocator::over_budget(std::uint32_t type, std::uint64_t size) const {
    // Only a budget set to 0 ends here; an empty optional does not equal 0 and goes on to the
    // driver's figures.
    if (settings_.budget_mb == 0)
        return false;
    const std::uint32_t heap = source_.properties().memoryTypes[type].heapIndex;
    const std::optional<HeapBudget> driver = source_.budget(heap);
    if (!driver)
        return false;
    // A configured budget replaces the driver's limit, but usage still comes from the driver. With
    // a budget of 1000 MB and 950 MB in use, a 64 MB block would make 1014 MB and is over. Without
    // driver figures nothing counts as over.
    const std::uint64_t budget = settings_.budget_mb ? *settings_.budget_mb * mb : driver->budget;
    return budget < size + driver->usage;
}

std::int32_t Allocator::make_block(std::uint64_t size, MemoryKind kind, bool own,
                                   const TypeChoice& types) {
    std::size_t index = 0;
    // Takes the first emptied index before growing the vector. Later blocks are never moved down,
    // since live allocations hold their indices.
    while (index < blocks_.size() && blocks_[index])
        ++index;
    if (index == max_blocks)
        fatal("out of memory blocks");

    const VkPhysicalDeviceMemoryProperties& properties = source_.properties();
    std::uint32_t type = *types.primary;
    const bool fallen_back = totals_.fallback_mask >> type & 1;
    bool budget_passed = false;
    // Once the primary type has been refused, it is not tried again until free clears the mask,
    // which saves a failing driver call for each new block.
    bool refuse = fallen_back && types.fallback;
    if (types.fallback && !fallen_back) {
        budget_passed = over_budget(type, size);
        // The cap counts all block bytes except those that fell back to system memory. With a cap
        // of 256 MB and 192 MB counted, a 64 MB block just fits; the next one would make 320 MB
        // and is refused. Without a fallback type neither limit is looked at.
        const bool cap_passed =
            settings_.video_cap_mb != 0 &&
            settings_.video_cap_mb * mb < totals_.block_bytes - totals_.system_bytes + size;
        refuse = budget_passed || cap_passed;
    }

    VkDeviceMemory memory = VK_NULL_HANDLE;
    // A refusal by budget or cap poses as the driver's out-of-memory result, so both take the same
    // path to the fallback below. Any other error skips the fallback and is fatal.
    VkResult result =
        refuse ? VK_ERROR_OUT_OF_DEVICE_MEMORY : source_.allocate(size, type, &memory);
    bool system = false;
    if (result == VK_ERROR_OUT_OF_DEVICE_MEMORY && types.fallback) {
        // The count goes up only on the step from the primary type to the fallback, not for each
        // block made while the mask is set.
        if (!fallen_back && totals_.full_messages++ < full_messages_printed) {
            core::console_write(fmt::format(
                "nvn_vk: video memory full (a {} MB block of memory type {} {}; {} MB allocated, "
                "{} MB of it in system memory): new blocks go to memory type {} in system memory "
                "until a block is freed\n",
                size / mb, type,
                budget_passed ? "would pass the driver's budget (KS_VK_BUDGET=0: not looked at)"
                              : "failed",
                totals_.block_bytes / mb, totals_.system_bytes / mb, *types.fallback));
        }
        totals_.fallback_mask |= 1u << type;
        type = *types.fallback;
        system = true;
        result = source_.allocate(size, type, &memory);
    }
    if (result != VK_SUCCESS) {
        fatal(fmt::format("vkAllocateMemory of {} MB (type {}): {}; {} MB allocated so far",
                          size / mb, type, result_name(result), totals_.block_bytes / mb));
    }

    std::byte* mapped = type_has(properties, type, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)
                            ? source_.map(memory)
                            : nullptr;
    if (index == blocks_.size())
        blocks_.emplace_back();
    blocks_[index] = Block{.memory = memory,
                           .size = size,
                           .mapped = mapped,
                           .type = type,
                           .kind = kind,
                           .own = own,
                           .system = system,
                           .ranges = FreeRanges(size)};
    ++totals_.blocks;
    totals_.block_bytes += size;
    if (system)
        totals_.system_bytes += size;
    return std::int32_t(index);
}

void Allocator::free(Allocation& allocation) {
    // An allocation that holds nothing is ignored, and the reset at the end makes a second call
    // with the same object harmless. A copy of it would still carry the index and be counted
    // twice, so only one copy may be freed.
    if (allocation.block < 0)
        return;
    Block& block = *blocks_[allocation.block];
    totals_.handed_out -= allocation.size;
    --block.allocations;
    if (block.own) {
        if (block.allocations == 0) {
            source_.release(block.memory);
            --totals_.blocks;
            totals_.block_bytes -= block.size;
            if (block.system)
                totals_.system_bytes -= block.size;
            // Device memory may have room again.
            totals_.fallback_mask = 0;
            blocks_[allocation.block].reset();
        }
    } else {
        block.ranges.give(allocation.offset, allocation.size);
    }
    allocation = Allocation{};
}

std::uint32_t Allocator::memory_type(const Allocation& allocation) const {
    // The index is not checked, so the allocation must hold something; the same goes for the
    // callers of this method and for in_system_memory.
    return blocks_[allocation.block]->type;
}

bool Allocator::host_cached(const Allocation& allocation) const {
    return type_has(source_.properties(), memory_type(allocation),
                    VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
}

void Allocator::make_host_visible(const Allocation& allocation) {
    if (!type_has(source_.properties(), memory_type(allocation),
                  VK_MEMORY_PROPERTY_HOST_COHERENT_BIT))
        source_.invalidate(allocation.memory);
}

bool Allocator::in_system_memory(const Allocation& allocation) const {
    return blocks_[allocation.block]->system;
}

const FreeRanges* Allocator::free_ranges(std::int32_t block) const {
    if (block < 0 || std::size_t(block) >= blocks_.size() || !blocks_[block])
        return nullptr;
    return &blocks_[block]->ranges;
}

std::string Allocator::report() const {
    return fmt::format(
        "nvn_vk_mem: {} blocks, {} MB ({} MB of them in system memory), {} MB handed out; {} "
        "bytes of block space lost to fragmentation records\n",
        totals_.blocks, totals_.block_bytes / mb, totals_.system_bytes / mb,
        totals_.handed_out / mb, totals_.lost_bytes);
}

std::string Allocator::use_by_kind() const {
    struct Use {
        int blocks = 0, empty = 0;
        std::uint64_t bytes = 0, free = 0;
    };
    static constexpr const char* names[] = {"images", "buffers",     "staging",
                                            "copies", "kept vertex", "own"};
    constexpr std::size_t own = std::size(names) - 1;
    Use uses[std::size(names)];
    for (const std::optional<Block>& block : blocks_) {
        if (!block)
            continue;
        // A block of its own is counted under the last name whatever its kind; other kinds are
        // limited to the name before it, so the index stays inside the array.
        Use& use =
            uses[block->own ? own : std::min<std::size_t>(std::size_t(block->kind), own - 1)];
        ++use.blocks;
        use.bytes += block->size;
        std::uint64_t free = 0;
        for (const FreeRange& range : block->ranges.ranges())
            free += range.size;
        use.free += block->own ? 0 : free;
        use.empty += block->allocations == 0;
    }
    std::string text;
    for (std::size_t kind = 0; kind < std::size(names); ++kind)
        if (uses[kind].blocks != 0)
            text += fmt::format(" {}: {} blocks {} MB ({} MB free, {} empty)", names[kind],
                                uses[kind].blocks, uses[kind].bytes / mb, uses[kind].free / mb,
                                uses[kind].empty);
    const VkPhysicalDeviceMemoryProperties& properties = source_.properties();
    for (std::uint32_t heap = 0; heap < properties.memoryHeapCount; ++heap) {
        const std::optional<HeapBudget> budget = source_.budget(heap);
        // The first heap without figures ends the report, as the extension is missing for the
        // device and not for one heap.
        if (!budget)
            return text + " | the driver has no VK_EXT_memory_budget";
        const bool video = properties.memoryHeaps[heap].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
        text += fmt::format(" | heap {} ({}, {} MB): this process {} MB of a budget of {} MB", heap,
                            video ? "video" : "system", properties.memoryHeaps[heap].size / mb,
                            budget->usage / mb, budget->budget / mb);
    }
    return text;
}

}  // namespace ks::gfx::vk
