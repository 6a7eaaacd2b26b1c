/*
 * Describes a device to the vendor upscalers: handles and flags are copied once, while the three
 * functions ask the stream or device anew at each call.
 */
#include "gfx/vulkan/upscale/vendor_device.h"

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/command_stream.h"

namespace ks::gfx::vk {

// The functions capture the stream and the call table by reference, so both must outlive the
// result and its copies.
VendorDevice VendorDevice::of(const Device& device, CommandStream& stream) {
    const DeviceCalls& vk = device.calls();
    const VkDevice handle = device.handle();
    // With serial 7 submitted last, next_serial gives 8, and finished(8) turns true once
    // done_serial reaches 8.
    return {
        .vendor_id = device.properties().vendorID,
        .instance = device.instance(),
        .gpu = device.gpu(),
        .device = handle,
        .get_instance_proc = device.loader_calls().vkGetInstanceProcAddr,
        .get_device_proc = device.instance_calls().vkGetDeviceProcAddr,
        .made_for_fsr4 = device.caps().fsr4_extensions,
        .made_for_ngx = device.caps().dlss_extensions && device.caps().push_descriptors,
        .next_serial = [&stream] { return stream.submitted_serial() + 1; },
        .finished = [&stream](std::uint64_t serial) { return stream.done_serial() >= serial; },
        .wait_idle =
            [&vk, handle] {
                if (const VkResult r = vk.vkDeviceWaitIdle(handle); r != VK_SUCCESS)
                    report_call_failure("vkDeviceWaitIdle", r);
            },
    };
}

}  // namespace ks::gfx::vk
