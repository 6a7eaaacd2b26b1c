/*
 * Checks two steps against hand-built memory tables: which memory compute buffers go to, with the
 * line that announces it, and what is then asked of the allocator for that memory. table() builds
 * the device descriptions, and each test walks rows of inputs and expected answers over them. No
 * Vulkan device is created, so the results do not depend on the machine. The row's name is
 * streamed into each expectation, as a failure inside the loop would not show which row it came
 * from.
 */
#include "gfx/vulkan/coherence/vulkan/compute_memory.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace ks::gfx::vk {
namespace {

constexpr VkMemoryPropertyFlags local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
// 64 bits wide because heap sizes are: 8192 MB is 2^33 bytes, more than 32 bits hold.
constexpr std::uint64_t mb = 1ull << 20;

struct Type {
    VkMemoryPropertyFlags flags;
    std::uint32_t heap;
};

// Heaps by size in MB; the first is device-local unless `system_only`.
VkPhysicalDeviceMemoryProperties table(std::initializer_list<std::uint64_t> heaps,
                                       std::initializer_list<Type> types,
                                       bool system_only = false) {
    // The zeroed counts serve as the next free index in both loops.
    VkPhysicalDeviceMemoryProperties properties{};
    for (const std::uint64_t size : heaps) {
        auto& heap = properties.memoryHeaps[properties.memoryHeapCount];
        heap.size = size * mb;
        // The count is still this heap's index here. Were it incremented earlier, it would never
        // be 0 at this point and no heap would become device-local.
        heap.flags =
            properties.memoryHeapCount == 0 && !system_only ? VK_MEMORY_HEAP_DEVICE_LOCAL_BIT : 0;
        ++properties.memoryHeapCount;
    }
    // A type's place in the list becomes its index, which the bits of type_bits and the "type 3"
    // of an expected line refer to, so reordering a table changes the answers.
    for (const Type& type : types)
        properties.memoryTypes[properties.memoryTypeCount++] = {type.flags, type.heap};
    return properties;
}

// Recorded answers of a few drivers.
const auto software = table({4096}, {{local | visible | coherent | cached, 0}});
// Type 3 lies in heap 0 itself, so the mappable window spans the whole 8192 MB.
const auto resizable_bar = table({8192, 16384}, {{local, 0},
                                                 {visible | coherent, 1},
                                                 {visible | coherent | cached, 1},
                                                 {local | visible | coherent, 0}});
// The same four types, but type 3 has a 256 MB heap of its own, below the 2 GB that the expected
// line names.
const auto small_bar = table({8192, 16384, 256}, {{local, 0},
                                                  {visible | coherent, 1},
                                                  {visible | coherent | cached, 1},
                                                  {local | visible | coherent, 2}});
const auto system_memory = table({16384}, {{visible | coherent, 0}}, true);

constexpr std::uint32_t all = ~0u;
constexpr auto unset = std::nullopt;

struct Case {
    const char* name;
    const VkPhysicalDeviceMemoryProperties& properties;
    // Bit i stands for memory type i: 0b0111 allows types 0 to 2 and rules out type 3, the window
    // of resizable_bar.
    std::uint32_t type_bits;
    // Unset differs from 0: both can end in host memory, but 0 is announced, while unset without
    // discrete NVIDIA expects no line.
    std::optional<std::int64_t> setting;
    bool discrete_nvidia;
    ComputeMemory memory;
    // Compared whole, with its trailing newline; empty means nothing is announced.
    std::string line;
};

// The software GPU's only type is device-local but host-visible too, so it serves as a window
// (setting 1) and not for staging (setting 2), which ends in host memory.
const Case cases[] = {
    {"software GPU, unset", software, all, unset, false, ComputeMemory::host, ""},
    {"software GPU, staging asked for", software, all, 2, false, ComputeMemory::host,
     "nvn_vk: compute buffers stay in host memory (no suitable device-local memory type; "
     "KS_VK_CBMEM)\n"},
    {"software GPU, window asked for", software, all, 1, false, ComputeMemory::local_mapped,
     "nvn_vk: compute buffers in device-local host-visible memory (type 0, heap 4096 MB; "
     "KS_VK_CBMEM=1)\n"},
    {"NVIDIA with a resizable BAR", resizable_bar, all, unset, true, ComputeMemory::local_mapped,
     "nvn_vk: compute buffers in device-local host-visible memory (type 3, heap 8192 MB; default "
     "on discrete NVIDIA; KS_VK_CBMEM=0: host memory)\n"},
    {"another vendor with a resizable BAR", resizable_bar, all, unset, false, ComputeMemory::host,
     ""},
    {"NVIDIA with a small BAR", small_bar, all, unset, true, ComputeMemory::local_staged,
     "nvn_vk: compute buffers in device-local memory via staging copies (type 0, heap 8192 MB; "
     "default on discrete NVIDIA without resizable BAR; KS_VK_CBMEM=0: host memory)\n"},
    {"window asked for, small BAR", small_bar, all, 1, false, ComputeMemory::local_staged,
     "nvn_vk: compute buffers in device-local memory via staging copies (type 0, heap 8192 MB; "
     "KS_VK_CBMEM=1, no >= 2 GB BAR)\n"},
    {"staging asked for", resizable_bar, all, 2, true, ComputeMemory::local_staged,
     "nvn_vk: compute buffers in device-local memory via staging copies (type 0, heap 8192 MB; "
     "KS_VK_CBMEM=2)\n"},
    {"host asked for", resizable_bar, all, 0, true, ComputeMemory::host,
     "nvn_vk: compute buffers in host memory (KS_VK_CBMEM=0)\n"},
    {"an unknown value", resizable_bar, all, 3, true, ComputeMemory::host,
     "nvn_vk: compute buffers in host memory (KS_VK_CBMEM=3)\n"},
    {"the buffer refuses the window", resizable_bar, 0b0111, unset, true,
     ComputeMemory::local_staged,
     "nvn_vk: compute buffers in device-local memory via staging copies (type 0, heap 8192 MB; "
     "default on discrete NVIDIA without resizable BAR; KS_VK_CBMEM=0: host memory)\n"},
    {"NVIDIA without device memory", system_memory, all, unset, true, ComputeMemory::host,
     "nvn_vk: compute buffers stay in host memory (no suitable device-local memory type; "
     "discrete NVIDIA default)\n"},
};

// Memory and line are checked apart because one memory can have several reasons: local_staged
// comes with three different wordings.
TEST(ComputeMemory, TheChoiceFollowsTheDeviceAndTheSwitch) {
    for (const Case& c : cases) {
        const ComputeMemoryChoice choice =
            choose_compute_memory(c.properties, c.type_bits, c.setting, c.discrete_nvidia);
        EXPECT_EQ(choice.memory, c.memory) << c.name;
        EXPECT_EQ(choice.line, c.line) << c.name;
    }
}

TEST(ComputeMemory, EachKindAsksTheAllocatorForItsTypes) {
    struct Row {
        const char* name;
        const VkPhysicalDeviceMemoryProperties& properties;
        ComputeMemory memory;
        // The expected result, not an input. 1u << 3 leaves type 3 alone; 0b0111 drops it.
        std::uint32_t type_bits;
        VkMemoryPropertyFlags required;
        MemoryKind kind;
    };
    const Row rows[] = {
        {"host, cached offered", resizable_bar, ComputeMemory::host, all,
         visible | coherent | cached, MemoryKind::compute_staging},
        {"host, no cached type", system_memory, ComputeMemory::host, all, visible | coherent,
         MemoryKind::compute_staging},
        {"the window", resizable_bar, ComputeMemory::local_mapped, 1u << 3,
         local | visible | coherent, MemoryKind::compute_local},
        // The hidden type first, system memory types for when device memory runs out; never the
        // small window.
        {"staged", small_bar, ComputeMemory::local_staged, 0b0111, local,
         MemoryKind::compute_local},
        {"a window the device lacks falls back to host memory", small_bar,
         ComputeMemory::local_mapped, all, visible | coherent | cached,
         MemoryKind::compute_staging},
    };
    for (const Row& row : rows) {
        // The mask passed in is `all` for each row, so a narrower mask in the answer is the
        // function's own doing.
        const ComputeMemoryRequest request =
            compute_memory_request(row.properties, all, row.memory);
        EXPECT_EQ(request.type_bits, row.type_bits) << row.name;
        EXPECT_EQ(request.required, row.required) << row.name;
        EXPECT_EQ(request.kind, row.kind) << row.name;
    }
}

}  // namespace
}  // namespace ks::gfx::vk
