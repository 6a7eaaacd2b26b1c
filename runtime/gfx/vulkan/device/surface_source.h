// Where the device's surface comes from: the game's window, or no window at all (a headless
// surface of a fixed size, for tests and for runs without a desktop).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

struct Extent {
    std::uint32_t width = 0, height = 0;

    bool has_area() const { return width > 0 && height > 0; }
    bool operator==(const Extent&) const = default;
};

// Whether the desktop shows the window's display in HDR, and how bright it shows SDR white.
struct DisplayHdrState {
    bool on = false;
    float sdr_white_nits = 80;
    std::string monitor;  // the display's name, where the platform gives one
};

class SurfaceSource {
public:
    virtual ~SurfaceSource() = default;

    // The instance extensions that the surface needs, VK_KHR_surface among them.
    virtual std::vector<std::string> instance_extensions() const = 0;

    // Null after printing why not.
    virtual VkSurfaceKHR create(VkInstance instance, const InstanceCalls& calls) = 0;

    // The window's drawable size in pixels; 0 x 0 when it has no area (minimised).
    virtual Extent client_size() const = 0;

    // Any thread. Off at 80 nits where the window layer has no HDR; none while the desktop cannot
    // tell, which leaves the last known state.
    virtual std::optional<DisplayHdrState> hdr_state() const { return DisplayHdrState(); }

    // A surface without a display may name one of the pairs its driver offers to serve as the
    // HDR10 pair, so that the HDR output runs whole where no HDR colour space exists. None for a
    // window.
    virtual std::optional<VkSurfaceFormatKHR> hdr10_stand_in() const { return std::nullopt; }
};

class HeadlessSurface final : public SurfaceSource {
public:
    explicit HeadlessSurface(Extent size) : size_(size) {}

    std::vector<std::string> instance_extensions() const override;
    VkSurfaceKHR create(VkInstance instance, const InstanceCalls& calls) override;
    Extent client_size() const override { return size_; }

    void resize(Extent size) { size_ = size; }
    // For tests of the HDR output; before the device is made.
    void offer_as_hdr10(VkSurfaceFormatKHR pair) { hdr10_stand_in_ = pair; }
    std::optional<VkSurfaceFormatKHR> hdr10_stand_in() const override { return hdr10_stand_in_; }

private:
    Extent size_;
    std::optional<VkSurfaceFormatKHR> hdr10_stand_in_;
};

}  // namespace ks::gfx::vk
