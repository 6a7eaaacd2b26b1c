/*
 * Builds the text that explains a lost or stuck GPU. While commands are recorded, checkpoint_mark
 * puts a description of the coming work into the ring and its number into the command buffer.
 * After a failure checkpoint_report asks the queue which numbers the GPU passed and looks them up
 * in the same ring, while device_fault_report formats what the driver itself knows. Both reports
 * cap what they ask for with the limits below.
 */
#include "gfx/vulkan/diagnostics/device_fault.h"

#include <algorithm>
#include <vector>

#include "core/printf.h"
#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t most_addresses = 16, most_vendor_records = 16, most_checkpoints = 32;

const char* address_type_name(VkDeviceFaultAddressTypeEXT type) {
    static constexpr const char* names[] = {
        "none",
        "READ of an invalid address",
        "WRITE to an invalid address",
        "EXECUTE of an invalid address",
        "instruction pointer unknown",
        "instruction pointer invalid",
        "instruction pointer of the fault",
    };
    // A value outside the table, a negative one included, becomes an index too large for it and
    // gives "?".
    const auto index = static_cast<std::size_t>(type);
    return index < std::size(names) ? names[index] : "?";
}

const char* kind_text(const CheckpointRecord& record) {
    switch (record.kind) {
    case CheckpointKind::draw:
        // A nonzero third word means that the draw had a tessellation evaluation stage.
        return record.stages[2] != 0 ? "before a draw (vertex, fragment, tessellation evaluation)"
                                     : "before a draw (vertex, fragment)";
    case CheckpointKind::end: return "END of that draw or dispatch";
    case CheckpointKind::upscaler_pass:
        return "before an FSR pass (stages hb = the pass: 0 motion vectors, 1 prepare inputs, "
               "2 luma pyramid, 3 shading change pyramid, 4 shading change, 5 reactivity, 6 "
               "luma instability, 7 accumulate, then its blit)";
    case CheckpointKind::dispatch: break;
    }
    return "before a compute dispatch";
}

std::string record_line(const std::string& label, std::uint32_t marker,
                        const CheckpointRing& ring) {
    // The ring may have reused the marker's slot since, or the marker may be 0; the line then
    // gives the bare number.
    const std::optional<CheckpointRecord> record = ring.at(marker);
    if (!record)
        return core::string_printf("  %s: marker %u (no record)\n", label.c_str(), marker);
    return core::string_printf(
        "  %s: marker %u of %u: frame %lld, draw %u of the frame, %s, stages hb %016llx %016llx "
        "%016llx\n",
        label.c_str(), marker, ring.counter(), static_cast<long long>(record->frame), record->draw,
        kind_text(*record), static_cast<unsigned long long>(record->stages[0]),
        static_cast<unsigned long long>(record->stages[1]),
        static_cast<unsigned long long>(record->stages[2]));
}

}  // namespace

std::uint32_t CheckpointRing::mark(const CheckpointRecord& record) {
    // A relaxed load is enough because only the one writing thread changes the counter. Adding 1
    // keeps 0 free to mean "no marker".
    const std::uint32_t marker = counter_.load(std::memory_order_relaxed) + 1;
    // Marker 1 goes to slot 0 and marker 8192 to slot 8191; marker 8193 takes slot 0 again and
    // replaces the record of marker 1.
    records_[(marker - 1) % size] = record;
    // The release store comes after the record is written, so a reader whose acquire load in
    // counter() sees this marker also sees its record. Storing the counter first would let a
    // reader find the slot's old content.
    counter_.store(marker, std::memory_order_release);
    return marker;
}

std::optional<CheckpointRecord> CheckpointRing::at(std::uint32_t marker) const {
    const std::uint32_t count = counter();
    // Refuses 0, numbers not yet given out and those overwritten. With the counter at 8193, marker
    // 1 is 8192 behind and refused, while marker 2 is 8191 behind and still in slot 1. Testing
    // marker > count first keeps the unsigned subtraction from wrapping.
    if (marker == 0 || marker > count || count - marker >= size)
        return std::nullopt;
    return records_[(marker - 1) % size];
}

void checkpoint_mark(const DeviceCalls& vk, VkCommandBuffer cmd, CheckpointRing& ring,
                     const CheckpointRecord& record) {
    // The ring is filled even without the extension's entry point; only the command is then left
    // out.
    const std::uint32_t marker = ring.mark(record);
    // The marker travels as the pointer's value and points at nothing. The driver hands the same
    // value back, and checkpoint_report turns it into a number again.
    if (vk.vkCmdSetCheckpointNV)
        vk.vkCmdSetCheckpointNV(cmd, reinterpret_cast<const void*>(std::uintptr_t{marker}));
}

std::string device_fault_report(const DeviceCalls& vk, VkDevice device, bool extension_on) {
    if (!device)
        return {};
    const char* none =
        extension_on ? "the driver gave none" : "the driver has no VK_EXT_device_fault";
    VkDeviceFaultCountsEXT counts{.sType = VK_STRUCTURE_TYPE_DEVICE_FAULT_COUNTS_EXT};
    // The first call passes no info structure and so only asks for the counts. The entry point is
    // tested before it is called.
    if (!extension_on || !vk.vkGetDeviceFaultInfoEXT ||
        vk.vkGetDeviceFaultInfoEXT(device, &counts, nullptr) != VK_SUCCESS)
        return core::string_printf("nvn_vk_fault: no fault report (%s)\n", none);
    std::vector<VkDeviceFaultAddressInfoEXT> addresses(most_addresses);
    std::vector<VkDeviceFaultVendorInfoEXT> vendors(most_vendor_records);
    // The second call takes these counts as the capacity of the arrays, so they must not exceed
    // the sizes of the two vectors.
    counts.addressInfoCount = std::min(counts.addressInfoCount, most_addresses);
    counts.vendorInfoCount = std::min(counts.vendorInfoCount, most_vendor_records);
    // No buffer is supplied for the vendor's binary dump, so its size has to be 0.
    counts.vendorBinarySize = 0;
    VkDeviceFaultInfoEXT info{.sType = VK_STRUCTURE_TYPE_DEVICE_FAULT_INFO_EXT,
                              .pAddressInfos = addresses.data(),
                              .pVendorInfos = vendors.data()};
    const VkResult result = vk.vkGetDeviceFaultInfoEXT(device, &counts, &info);
    // VK_INCOMPLETE means that the driver had more than the capped arrays could hold; what it did
    // write is still reported.
    if (result != VK_SUCCESS && result != VK_INCOMPLETE)
        return core::string_printf("nvn_vk_fault: no fault report (%s)\n",
                                   result_name(result).c_str());
    // The driver writes the counts back, so they are capped again before the loops below index the
    // vectors with them.
    counts.addressInfoCount = std::min(counts.addressInfoCount, most_addresses);
    counts.vendorInfoCount = std::min(counts.vendorInfoCount, most_vendor_records);
    std::string text = core::string_printf(
        "nvn_vk_fault: the driver's report of the lost device: \"%s\", %u address(es), %u vendor "
        "record(s)\n",
        info.description, counts.addressInfoCount, counts.vendorInfoCount);
    for (std::uint32_t i = 0; i < counts.addressInfoCount; ++i)
        text += core::string_printf("  %s: GPU address 0x%llx (within 0x%llx)\n",
                                    address_type_name(addresses[i].addressType),
                                    static_cast<unsigned long long>(addresses[i].reportedAddress),
                                    static_cast<unsigned long long>(addresses[i].addressPrecision));
    for (std::uint32_t i = 0; i < counts.vendorInfoCount; ++i)
        text += core::string_printf("  vendor: \"%s\", code 0x%llx, data 0x%llx\n",
                                    vendors[i].description,
                                    static_cast<unsigned long long>(vendors[i].vendorFaultCode),
                                    static_cast<unsigned long long>(vendors[i].vendorFaultData));
    return text;
}

std::string checkpoint_report(const DeviceCalls& vk, VkQueue queue, const CheckpointRing& ring) {
    if (!vk.vkGetQueueCheckpointDataNV)
        return {};
    std::uint32_t count = 0;
    // The usual pair of calls: the first asks for the number of checkpoints, the second fills the
    // array. The structure type of every element must be set before the second.
    vk.vkGetQueueCheckpointDataNV(queue, &count, nullptr);
    count = std::min(count, most_checkpoints);
    std::vector<VkCheckpointDataNV> checkpoints(
        count, VkCheckpointDataNV{.sType = VK_STRUCTURE_TYPE_CHECKPOINT_DATA_NV});
    if (count != 0)
        vk.vkGetQueueCheckpointDataNV(queue, &count, checkpoints.data());
    // Holds the returned count to the array's size, since the loop below indexes by it.
    count = std::min<std::uint32_t>(count, checkpoints.size());
    std::string text = core::string_printf(
        "nvn_vk_checkpoints: the device is lost or stuck; %u checkpoint(s) the GPU passed last "
        "(pipeline stage: marker):\n",
        count);
    // 0 stands for "none yet", which works because markers count from 1.
    std::uint32_t oldest = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto marker = static_cast<std::uint32_t>(
            reinterpret_cast<std::uintptr_t>(checkpoints[i].pCheckpointMarker));
        text += record_line(core::string_printf("passed at pipeline stage 0x%x",
                                                static_cast<unsigned>(checkpoints[i].stage)),
                            marker, ring);
        // The queue can report a different marker for each pipeline stage. If an early stage has
        // passed 41 and a late one only 38, the oldest is 38: the work that follows it is the
        // first not known to be finished.
        if (marker != 0 && (oldest == 0 || marker < oldest))
            oldest = marker;
    }
    // When no marker came back, or the oldest has left the ring, the report ends with the list and
    // names no stopping place.
    if (const std::optional<CheckpointRecord> record = oldest ? ring.at(oldest) : std::nullopt) {
        // An end marker follows its draw or dispatch, so that work was over and the trouble lies
        // in the commands up to the next marker. Any other kind precedes its work, which is then
        // the suspect itself.
        if (record->kind == CheckpointKind::end) {
            text += record_line(
                "STOPPED AFTER the end of this draw or dispatch, in the commands that follow it, "
                "before",
                oldest, ring);
            // The next marker may not have been given out yet; record_line then prints it as
            // having no record.
            text += record_line("the next marker", oldest + 1, ring);
        } else {
            text += record_line(
                "STOPPED IN this draw or dispatch (the oldest marker passed is the one before it)",
                oldest, ring);
        }
    }
    return text;
}

}  // namespace ks::gfx::vk
