// Colour targets that a draw samples while a render-pass object draws into them: Vulkan lets a
// subpass read an attachment only as an attachment, so the draw samples a copy made just before,
// which holds all that the draws before it wrote. (Dynamic rendering samples the target itself.)
//
// Render thread only.
#pragma once

#include <memory>
#include <unordered_map>

#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/images/image.h"

namespace ks::gfx::vk {

class FeedbackCopies {
public:
    FeedbackCopies(const Device& device, Allocator& allocator, CommandStream& stream)
        : device_(device), allocator_(allocator), stream_(stream) {}
    FeedbackCopies(const FeedbackCopies&) = delete;
    FeedbackCopies& operator=(const FeedbackCopies&) = delete;

    // A copy of every level and layer of the target as it is now, ready to be sampled. Ends the
    // open pass.
    Image& copy_of(Image& target);

private:
    struct Copy {
        VkImage source = VK_NULL_HANDLE;  // the target it was made for
        std::unique_ptr<Image> image;
    };

    const Device& device_;
    Allocator& allocator_;
    CommandStream& stream_;
    std::unordered_map<const Image*, Copy> made_;
};

}  // namespace ks::gfx::vk
