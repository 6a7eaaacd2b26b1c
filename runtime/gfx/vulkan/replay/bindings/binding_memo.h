// The binding memo: what the last binding of a texture handle made (its view, its sampler, what
// it told the draw about the texture), kept beside the handle's entry of the texture memo. A
// binding of the same handle while nothing it depends on has changed is answered from it with a
// few comparisons and no Vulkan call: no image refresh, no view or sampler look-up.
#pragma once

#include <cstdint>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

// What a binding depends on beside its handle and image; each grows when that thing may have
// changed, and a binding made under other epochs is made afresh.
struct TextureEpochs {
    // The textures' batch epoch: a texture is looked at for changes once an epoch (a submission
    // of command lists, a barrier that invalidates textures, a texel transfer).
    std::uint64_t textures = 0;
    std::uint64_t samplers = 0;  // the sampler generation: the samplers' settings changed
    // Guest memory written by the renderer (landings of GPU results, read-backs, counters), and
    // the restarts of the stream ring.
    std::uint64_t landings = 0;
    std::uint64_t restarts = 0;

    bool operator==(const TextureEpochs&) const = default;
};

// The binding being made, as far as the memo asks.
struct MemoQuery {
    VkImageViewType kind = VK_IMAGE_VIEW_TYPE_2D;  // that the shader declares
    TextureEpochs epochs;
    std::uint64_t image = 0;  // the serial of the texture's image now; 0 without one
    bool readable = false;    // the image is in the shader-read layout and no target of the pass
    // Nothing may stand in for the texture (the dither phases, the mist's companion, the
    // upscaler's picture), it is not kept at the game's size, and no log wants the binding's line.
    bool plain = false;
    bool compute = false;  // of a compute stage, whose sampling of a scaled image is logged
};

struct BoundTexture {
    bool valid = false;
    VkImageViewType kind = VK_IMAGE_VIEW_TYPE_2D;
    TextureEpochs epochs;
    std::uint64_t image = 0;
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    // What the fragment stage's binding tells the draw (see FragmentSamples).
    bool picture_scaled = false, small_unscaled = false;
    bool scaled = false;  // the image is scaled

    bool answers(const MemoQuery& now) const {
        return valid && now.kind == kind && now.epochs == epochs && now.image == image &&
               now.readable && now.plain && !(now.compute && scaled);
    }
};

}  // namespace ks::gfx::vk
