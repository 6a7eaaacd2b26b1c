// What the renderer can say when the GPU is lost or stuck: the driver's own fault report
// (VK_EXT_device_fault) and the last checkpoints the GPU passed (VK_NV_device_diagnostic_
// checkpoints), each resolved to the frame, the draw and the stages the renderer noted for it.
// The reports only read; any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

enum class CheckpointKind : std::uint8_t { draw = 0, dispatch = 1, end = 2, upscaler_pass = 3 };

struct CheckpointRecord {
    std::int64_t frame = 0;
    std::uint32_t draw = 0;  // draws of the frame so far
    CheckpointKind kind = CheckpointKind::draw;
    // The identifying words of the vertex, fragment and tessellation-evaluation stages (0 without
    // one); for an upscaler pass the first is the pass's number.
    std::array<std::uint64_t, 3> stages{};
};

// The markers the draw code leaves with KS_VK_CHECKPOINTS. Marker m, counted from 1, has a record
// while it is among the last 8192. Written by one thread; read by any without waiting for it.
class CheckpointRing {
public:
    static constexpr std::uint32_t size = 8192;

    // Keeps the record and answers its marker, for vkCmdSetCheckpointNV.
    std::uint32_t mark(const CheckpointRecord& record);
    std::optional<CheckpointRecord> at(std::uint32_t marker) const;
    std::uint32_t counter() const { return counter_.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint32_t> counter_ = 0;
    std::array<CheckpointRecord, size> records_{};
};

// Records the marker on `cmd` when the calls have the extension's entry point.
void checkpoint_mark(const DeviceCalls& vk, VkCommandBuffer cmd, CheckpointRing& ring,
                     const CheckpointRecord& record);

// The driver's report of a lost device: at most 16 addresses and 16 vendor records.
// `extension_on` tells the driver that gave no report from one without the extension.
std::string device_fault_report(const DeviceCalls& vk, VkDevice device, bool extension_on);

// The last checkpoints of the queue (at most 32) and where among them the GPU stopped. Empty
// without the entry point.
std::string checkpoint_report(const DeviceCalls& vk, VkQueue queue, const CheckpointRing& ring);

}  // namespace ks::gfx::vk
