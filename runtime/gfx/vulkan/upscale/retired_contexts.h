// The vendors' contexts that a larger one replaced, kept until no submission can use them: eight
// places, each emptied once five game frames have passed and the GPU has finished the last
// submission that could have used its context. A ninth retirement while all eight are held waits
// for the device and destroys the one retired longest ago.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "gfx/vulkan/upscale/vendor_device.h"

namespace ks::gfx::vk {

template <class Handle>
class RetiredContexts {
public:
    static constexpr int places = 8;
    static constexpr std::int64_t frames_kept = 5;

    RetiredContexts(const VendorDevice& device, std::function<void(Handle)> destroy)
        : device_(device), destroy_(std::move(destroy)) {}
    ~RetiredContexts() { destroy_all(); }

    void retire(Handle handle, std::int64_t frame) {
        Place* place = nullptr;
        for (Place& candidate : places_)
            if (!candidate.handle) {
                place = &candidate;
                break;
            }
        if (!place) {
            place = &places_[0];
            for (Place& candidate : places_)
                if (candidate.frame < place->frame)
                    place = &candidate;
            device_.wait_idle();
            destroy_(place->handle);
        }
        *place = {handle, frame, device_.next_serial()};
    }

    void frame_done(std::int64_t frame) {
        for (Place& place : places_)
            if (place.handle && frame - place.frame >= frames_kept &&
                device_.finished(place.serial)) {
                destroy_(place.handle);
                place = {};
            }
    }

    void destroy_all() {
        for (Place& place : places_)
            if (place.handle) {
                device_.wait_idle();
                destroy_(place.handle);
                place = {};
            }
    }

    int held() const {
        int count = 0;
        for (const Place& place : places_)
            count += place.handle != Handle{};
        return count;
    }

private:
    struct Place {
        Handle handle{};
        std::int64_t frame = 0;
        std::uint64_t serial = 0;
    };
    const VendorDevice& device_;
    std::function<void(Handle)> destroy_;
    std::array<Place, places> places_{};
};

}  // namespace ks::gfx::vk
