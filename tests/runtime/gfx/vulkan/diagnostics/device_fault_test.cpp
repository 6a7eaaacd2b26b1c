/*
 * Runs the two reports on a lost device against a DeviceCalls table whose entries are fakes, so no
 * GPU or driver is needed. Each fake follows Vulkan's two-call habit: a null output pointer asks
 * for the counts, a second call fills what the caller made room for. device_fault_report is tested
 * on its text and on the room it offers the driver. checkpoint_report joins the marker numbers the
 * fake queue returns with the records in a CheckpointRing, so the ring has to be marked before the
 * report is asked for.
 */
#include <gmock/gmock.h>

#include <cstring>

#include "gfx/vulkan/diagnostics/device_fault.h"

namespace ks::gfx::vk {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// The fakes ignore their device, so a made-up handle that is not null will do; it must not reach a
// real Vulkan call.
VkDevice some_device() { return reinterpret_cast<VkDevice>(std::uintptr_t{0x1000}); }

// A driver that knows of 20 faulting addresses and 2 vendor records.
VkResult twenty_addresses(VkDevice, VkDeviceFaultCountsEXT* counts, VkDeviceFaultInfoEXT* info) {
    // The counting call: more is offered here than the report will take.
    if (!info) {
        counts->addressInfoCount = 20;
        counts->vendorInfoCount = 2;
        counts->vendorBinarySize = 4096;
        return VK_SUCCESS;
    }
    // The caller must have cut 20 addresses down to 16 and asked for none of the 4096 bytes of
    // vendor binary; the arrays behind `info` hold no more than these counts say.
    EXPECT_EQ(counts->addressInfoCount, 16u);
    EXPECT_EQ(counts->vendorBinarySize, 0u);
    std::strcpy(info->description, "page fault in the shader core");
    // Entry i has type i % 8 and address 0x100000 + i * 0x1000: entry 2 is the invalid write at
    // 0x102000, entry 7 has a type Vulkan doesn't define, and entry 15, the last, is at 0x10f000.
    for (std::uint32_t i = 0; i < counts->addressInfoCount; ++i)
        info->pAddressInfos[i] = {.addressType = VkDeviceFaultAddressTypeEXT(i % 8),
                                  .reportedAddress = 0x100000 + i * 0x1000,
                                  .addressPrecision = 0x1000};
    for (std::uint32_t i = 0; i < counts->vendorInfoCount; ++i) {
        std::strcpy(info->pVendorInfos[i].description, "ring timeout");
        info->pVendorInfos[i].vendorFaultCode = 0xE0 + i;
        info->pVendorInfos[i].vendorFaultData = 7;
    }
    // Four addresses did not fit, which Vulkan answers with VK_INCOMPLETE; the report has to use
    // the data all the same.
    return VK_INCOMPLETE;
}

TEST(DeviceFaultReport, ListsAtMostSixteenAddressesOrSaysWhyThereIsNone) {
    DeviceCalls vk{};
    EXPECT_EQ(device_fault_report(vk, some_device(), false),
              "nvn_vk_fault: no fault report (the driver has no VK_EXT_device_fault)\n");
    // The extension is there but the call fails, which gives a different reason from the one
    // above.
    vk.vkGetDeviceFaultInfoEXT = [](VkDevice, VkDeviceFaultCountsEXT*, VkDeviceFaultInfoEXT*) {
        return VK_ERROR_DEVICE_LOST;
    };
    EXPECT_EQ(device_fault_report(vk, some_device(), true),
              "nvn_vk_fault: no fault report (the driver gave none)\n");

    vk.vkGetDeviceFaultInfoEXT = twenty_addresses;
    const std::string text = device_fault_report(vk, some_device(), true);
    EXPECT_THAT(text,
                HasSubstr("nvn_vk_fault: the driver's report of the lost device: \"page "
                          "fault in the shader core\", 16 address(es), 2 vendor record(s)\n"));
    EXPECT_THAT(text, HasSubstr("  WRITE to an invalid address: GPU address 0x102000 (within "
                                "0x1000)\n"));
    EXPECT_THAT(text, HasSubstr("  ?: GPU address 0x107000"));  // type 7 has no name
    EXPECT_THAT(text, HasSubstr("0x10f000"));
    EXPECT_THAT(text, Not(HasSubstr("0x110000")));  // the 17th
    EXPECT_THAT(text, EndsWith("  vendor: \"ring timeout\", code 0xe1, data 0x7\n"));
}

// The GPU passed markers 5 and 6; `ring_kind` is what marker 5 was.
struct Queue {
    // Newest first, so the report can't take the first entry for the oldest.
    static inline std::uint32_t markers[2] = {6, 5};
    static void data(VkQueue, std::uint32_t* count, VkCheckpointDataNV* out) {
        if (!out) {
            *count = 2;
            return;
        }
        // Trusts the count passed back in: one above 2 would read past `markers`.
        for (std::uint32_t i = 0; i < *count; ++i) {
            out[i].stage = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
            // The marker pointer carries the marker's number itself; there is no memory behind it
            // to read.
            out[i].pCheckpointMarker = reinterpret_cast<void*>(std::uintptr_t{markers[i]});
        }
    }
};

TEST(CheckpointReport, NamesTheDrawWhereTheGpuStopped) {
    DeviceCalls vk{};
    CheckpointRing ring;
    EXPECT_EQ(checkpoint_report(vk, VK_NULL_HANDLE, ring), "");  // checkpoints off
    vk.vkGetQueueCheckpointDataNV = Queue::data;

    // Marks are numbered from 1, so here the marker number and the draw number agree: the next two
    // marks are 5 and 6, the ones the queue returns.
    for (std::uint32_t draw = 1; draw <= 4; ++draw)
        ring.mark({.frame = 9, .draw = draw});
    ring.mark({.frame = 9, .draw = 5, .kind = CheckpointKind::end, .stages = {0xA, 0xB, 0}});
    ring.mark({.frame = 9, .draw = 6, .stages = {0xC, 0xD, 0xE}});
    std::string text = checkpoint_report(vk, VK_NULL_HANDLE, ring);
    EXPECT_THAT(text, HasSubstr("2 checkpoint(s) the GPU passed last"));
    // 0x80 is the fragment shader stage bit the fake filled in. Marker 6 was given no kind, and
    // the default reads as "before a draw".
    EXPECT_THAT(text, HasSubstr("  passed at pipeline stage 0x80: marker 6 of 6: frame 9, draw 6 "
                                "of the frame, before a draw (vertex, fragment, tessellation "
                                "evaluation), stages hb 000000000000000c 000000000000000d "
                                "000000000000000e\n"));
    EXPECT_THAT(text, HasSubstr("  STOPPED AFTER the end of this draw or dispatch, in the "
                                "commands that follow it, before: marker 5 of 6: frame 9, draw 5"));
    EXPECT_THAT(text, HasSubstr("  the next marker: marker 6 of 6"));

    // Thousands of markers later those two have no record any more.
    for (std::uint32_t i = 0; i < CheckpointRing::size; ++i)
        ring.mark({.frame = 10, .kind = CheckpointKind::dispatch});
    text = checkpoint_report(vk, VK_NULL_HANDLE, ring);
    EXPECT_THAT(text, HasSubstr("  passed at pipeline stage 0x80: marker 5 (no record)\n"));
    EXPECT_THAT(text, Not(HasSubstr("STOPPED")));
    // The counter is now 6 + size, so number 7 is the oldest still kept and number 6, at counter -
    // size, has just been overwritten. Number 0 is never given out.
    EXPECT_TRUE(ring.at(ring.counter() - CheckpointRing::size + 1));
    EXPECT_FALSE(ring.at(ring.counter() - CheckpointRing::size));
    EXPECT_FALSE(ring.at(0));
}

}  // namespace
}  // namespace ks::gfx::vk
