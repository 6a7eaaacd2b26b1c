// The one interface behind which the vendors' upscalers sit. The FSR 3.1 run hands a vendor the
// same inputs its own passes read and takes the picture the vendor wrote into the same output
// image; the rest of the renderer never knows which one ran. A vendor whose library is absent
// refuses its first frame, saying once that it was not found, and FSR 3.1's passes run in its
// place from that frame on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gfx/vulkan/device/calls.h"
#include "gfx/vulkan/images/image.h"

namespace ks::gfx::vk {

// An image as a vendor is told of it.
struct VendorImage {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D size{};
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    bool storage = false;  // made for storage
};

VendorImage vendor_image(Image& image, VkImageAspectFlags aspect);

// One frame to upscale, recorded on `cmd`. The inputs are in the shader-read layout, the output in
// the general layout.
struct UpscaleFrame {
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VendorImage colour;  // the scene at the render size
    VendorImage depth;
    VendorImage motion;  // motion vectors in UV units, R16G16_SFLOAT
    VendorImage output;  // written at the output size
    VkExtent2D render{}, output_size{};
    float jitter_px[2]{};  // the projection's jitter in pixels
    float frame_ms = 0;    // since the previous run
    bool reset = false;    // the history is to be dropped
    float near = 0.1f, far = 5000.0f;
    float vertical_fov = 0;  // radians
    std::int64_t game_frame = 0;
    int mode = 0;  // the options' upscaler mode
};

class VendorUpscaler {
public:
    virtual ~VendorUpscaler() = default;
    virtual std::string_view name() const = 0;
    // True when the picture is in the output image; false turns the vendor off for the process
    // (it has said why) and this frame runs FSR 3.1's passes.
    virtual bool evaluate(const UpscaleFrame& frame) = 0;
    // Once a frame, after the present: contexts retired long enough ago go.
    virtual void frame_done(std::int64_t game_frame) = 0;
};

// What opening a vendor answers for a family that has none.
inline constexpr std::string_view not_found = "not found";

}  // namespace ks::gfx::vk
