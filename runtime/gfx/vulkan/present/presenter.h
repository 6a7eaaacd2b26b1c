// The present job: the game's window texture onto the swapchain. Runs on the render thread as
// the present operation.
#pragma once

#include "gfx/common/renderer.h"

namespace ks::gfx::vk {

class Presenter {
public:
    virtual ~Presenter() = default;
    // Ends with Device::nvn_frame_end, as every present of a renderer does.
    virtual void present(const PresentRequest& request) = 0;
};

}  // namespace ks::gfx::vk
