// The Vulkan samplers of the game's sampler descriptions: each distinct description is made once
// and kept while the device lives. The settings panel may change the settings they are made with:
// those made before are then kept aside, for recorded commands may still use them.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gfx/model/texture.h"
#include "gfx/vulkan/device/device.h"

namespace ks::gfx::vk {

struct SamplerSettings {
    float lod_bias = 0;             // graphics.ini's texture_lod_bias
    int anisotropic_filtering = 0;  // graphics.ini's: raises trilinear samplers below it
};

// What a description becomes; a pure function of the description and the device's limits.
VkSamplerCreateInfo sampler_info(const nvn_sampler_desc& description, const Device& device,
                                 const SamplerSettings& settings, bool integer);

class Samplers {
public:
    static constexpr std::size_t most_samplers = 2048;
    // Of earlier settings, to the end.
    static constexpr std::size_t most_kept = 4096;

    Samplers(const Device& device, SamplerSettings settings);
    ~Samplers();

    Samplers(const Samplers&) = delete;
    Samplers& operator=(const Samplers&) = delete;

    // `integer`: the texture is sampled as integers, which takes no linear filter, between texels
    // nor between levels.
    VkSampler get(const nvn_sampler_desc& description, bool integer = false);
    // Where a unit has no sampler description.
    VkSampler fallback() const { return fallback_; }

    std::size_t size() const { return made_.size(); }
    std::size_t kept() const { return kept_.size(); }
    const SamplerSettings& settings() const { return settings_; }

    // Samplers are made with `settings` from now on; those made so far are kept aside. Answers
    // how many they were, or nothing when too many are kept already: the settings then apply to
    // new descriptions only.
    std::optional<std::size_t> change_settings(const SamplerSettings& settings);
    // Grows at each change of the settings: a sampler got before may not be what `get` makes now.
    std::uint64_t generation() const { return generation_; }

private:
    const Device& device_;
    SamplerSettings settings_;
    VkSampler fallback_ = VK_NULL_HANDLE;
    std::unordered_multimap<std::uint64_t, std::pair<std::size_t, VkSampler>> index_;
    std::vector<std::pair<nvn_sampler_desc, bool>> made_;
    std::uint64_t generation_ = 0;
    std::uint64_t raised_ = 0;  // samplers whose anisotropy the option raised
    std::vector<VkSampler> kept_;
};

}  // namespace ks::gfx::vk
