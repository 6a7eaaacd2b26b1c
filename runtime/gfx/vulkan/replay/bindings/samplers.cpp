/*
 * Turns the game's sampler descriptions into Vulkan samplers and caches them by content. get
 * hashes the description, looks for an equal one among those made, and on a miss runs
 * sampler_info, chains the extension structures for min / max reduction or a custom border colour,
 * and creates the sampler. index_ maps a hash to a position in made_ and a handle, so the two grow
 * and are cleared together. change_settings moves the handles to kept_, from where the destructor
 * frees them.
 */
#include "gfx/vulkan/replay/bindings/samplers.h"

#include <algorithm>
#include <cstring>

#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {
namespace {

// Without mipmaps the LOD is held between 0 and 0.25. With the nearest mipmap mode that rounds to
// level 0, yet it can still be above 0, so minification keeps using minFilter; a limit of 0 would
// turn each sample into a magnification.
constexpr float no_mipmaps_max_lod = 0.25f;
constexpr std::uint8_t reduction_min = 1, reduction_max = 2;

// The game's wrap modes 0 to 7 in Vulkan's numbering.
constexpr VkSamplerAddressMode address_modes[] = {
    VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,        VK_SAMPLER_ADDRESS_MODE_REPEAT,
    VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE,
    VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,
    VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT,      VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
};

// Mixes the first 48 bytes of the description, with the integer flag in the seed so that one
// description sampled both ways gets two hashes. Equal hashes do not prove equal descriptions: get
// still compares the bytes.
std::uint64_t description_hash(const nvn_sampler_desc& description, bool integer) {
    std::uint64_t words[6];
    std::memcpy(words, &description, sizeof words);
    std::uint64_t hash = 0xcbf29ce484222325ull ^ std::uint64_t(integer);
    for (const std::uint64_t word : words) {
        hash ^= word;
        hash *= 0x9e3779b97f4a7c15ull;
        hash ^= hash >> 29;
    }
    return hash;
}

// The mask keeps the table index within 0 to 7 whatever the wrap byte holds: 9 reads entry 1,
// repeat. Mirror clamp needs a device feature; the mirrored repeat that replaces it agrees with it
// for coordinates from -1 to 1 and differs beyond.
VkSamplerAddressMode address_mode(std::uint8_t wrap, bool mirror_clamp) {
    const VkSamplerAddressMode mode = address_modes[wrap & 7];
    return mode == VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE && !mirror_clamp
               ? VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT
               : mode;
}

// Black or white, opaque or transparent: the four colours every device has.
VkBorderColor border_colour(const nvn_sampler_desc& description, bool integer_kind) {
    float components[4];
    bool black = true;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t bits = description.border_color[i];
        components[i] = integer_kind ? float(bits) : std::bit_cast<float>(bits);
    }
    // Black takes all three channels: below one half for floats, zero for integers. So (0.4, 0.4,
    // 0.4, 1) becomes opaque black and (0.6, 0, 0, 1) opaque white.
    for (int i = 0; i < 3; ++i)
        black = black && (integer_kind ? components[i] == 0 : components[i] < 0.5f);
    const bool opaque = integer_kind ? components[3] != 0 : components[3] >= 0.5f;
    if (black)
        return integer_kind ? (opaque ? VK_BORDER_COLOR_INT_OPAQUE_BLACK
                                      : VK_BORDER_COLOR_INT_TRANSPARENT_BLACK)
                            : (opaque ? VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK
                                      : VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK);
    // White comes back opaque whatever its alpha; get reads the alpha again and puts a custom
    // colour in its place where that matters.
    return integer_kind ? VK_BORDER_COLOR_INT_OPAQUE_WHITE : VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
}

bool clamps_to_border(const VkSamplerCreateInfo& info) {
    return info.addressModeU == VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER ||
           info.addressModeV == VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER ||
           info.addressModeW == VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
}

// The option raises trilinear samplers without depth compare to its anisotropy.
bool raises_anisotropy(const nvn_sampler_desc& description, const SamplerSettings& settings) {
    // A filter number above 5 counts as 1, linear without mipmaps, and is not raised. An option of
    // 16 raises a trilinear sampler of 4 and leaves one of 16 as it is.
    const std::uint8_t min = description.min_filter > 5 ? 1 : description.min_filter;
    return settings.anisotropic_filtering > description.max_anisotropy && min >= 4 &&
           description.compare_mode != 1;
}

}  // namespace

VkSamplerCreateInfo sampler_info(const nvn_sampler_desc& description, const Device& device,
                                 const SamplerSettings& settings, bool integer) {
    const VkPhysicalDeviceLimits& limits = device.limits();
    // Bit 0 of the filter number selects linear within a level, 2 and up use mipmaps, and 4 and up
    // blend between levels: 3 is linear in the nearest level, 4 takes nearest texels from two
    // levels and blends them.
    const std::uint8_t min = description.min_filter > 5 ? 1 : description.min_filter;
    const bool mipmaps = min > 1;
    const bool mirror_clamp = device.features().v12.samplerMirrorClampToEdge != VK_FALSE;
    // The compare function counts from 1 where Vulkan counts from 0: 1 becomes NEVER, 8 becomes
    // ALWAYS, and the mask turns 0 into 7.
    VkSamplerCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
        .magFilter = description.mag_filter != 0 && !integer ? VK_FILTER_LINEAR : VK_FILTER_NEAREST,
        .minFilter = (min & 1) && !integer ? VK_FILTER_LINEAR : VK_FILTER_NEAREST,
        .mipmapMode =
            min >= 4 && !integer ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST,
        .addressModeU = address_mode(description.wrap[0], mirror_clamp),
        .addressModeV = address_mode(description.wrap[1], mirror_clamp),
        .addressModeW = address_mode(description.wrap[2], mirror_clamp),
        .mipLodBias = description.lod_bias,
        .compareEnable = description.compare_mode == 1,
        .compareOp = VkCompareOp((description.compare_function - 1) & 7),
        .minLod = 0,
        .maxLod = no_mipmaps_max_lod,
        .borderColor = border_colour(description, description.border_kind != ColorKind::floating)};
    if (mipmaps) {
        // Vulkan wants maxLod no lower than minLod, so a description with 3 and 2 gives 3 and 3.
        info.minLod = std::max(0.0f, description.min_lod);
        info.maxLod = std::max(description.max_lod, info.minLod);
        if (settings.lod_bias != 0)
            info.mipLodBias = std::clamp(description.lod_bias + settings.lod_bias,
                                         -limits.maxSamplerLodBias, limits.maxSamplerLodBias);
    }
    float anisotropy = description.max_anisotropy;
    if (raises_anisotropy(description, settings))
        anisotropy = float(settings.anisotropic_filtering);
    // Vulkan accepts anisotropy only with the feature enabled and a value from 1 up to the
    // device's limit: an option of 16 on a device that stops at 8 gives 8.
    if (anisotropy > 1 && device.features().core.features.samplerAnisotropy && !integer) {
        info.anisotropyEnable = VK_TRUE;
        info.maxAnisotropy = std::min(anisotropy, limits.maxSamplerAnisotropy);
    }
    return info;
}

Samplers::Samplers(const Device& device, SamplerSettings settings)
    : device_(device), settings_(settings) {
    // The fallback is in neither index_ nor kept_, so a change of settings leaves it alone and the
    // destructor frees it by itself.
    const VkSamplerCreateInfo info{.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                                   .magFilter = VK_FILTER_NEAREST,
                                   .minFilter = VK_FILTER_NEAREST,
                                   .mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                   .addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                   .addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                   .addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                   .minLod = 0,
                                   .maxLod = 1000};
    check(device_.calls().vkCreateSampler(device_.handle(), &info, nullptr, &fallback_),
          "vkCreateSampler(V.device, &ci, NULL, &g_smp_default)");
}

// A handle is in index_ or in kept_ but not in both, since change_settings clears the one after
// copying to the other, so none is destroyed twice. The GPU must have finished with them all by
// now.
Samplers::~Samplers() {
    const DeviceCalls& vk = device_.calls();
    for (const auto& [hash, entry] : index_)
        vk.vkDestroySampler(device_.handle(), entry.second, nullptr);
    for (VkSampler sampler : kept_)
        vk.vkDestroySampler(device_.handle(), sampler, nullptr);
    vk.vkDestroySampler(device_.handle(), fallback_, nullptr);
}

std::optional<std::size_t> Samplers::change_settings(const SamplerSettings& settings) {
    // Raised on both paths: even where the old samplers stay in use, new descriptions are made
    // differently from here on.
    ++generation_;
    // Past this test the handles moved below cannot take kept_ beyond 4096. When it stops the
    // move, index_ stays too, so a description already made goes on answering with its sampler of
    // the old settings.
    if (made_.size() + kept_.size() > most_kept) {
        settings_ = settings;
        return std::nullopt;
    }
    const std::size_t made = made_.size();
    for (const auto& [hash, entry] : index_)
        kept_.push_back(entry.second);
    index_.clear();
    made_.clear();
    settings_ = settings;
    return made;
}

VkSampler Samplers::get(const nvn_sampler_desc& description, bool integer) {
    const std::uint64_t hash = description_hash(description, integer);
    const auto [first, last] = index_.equal_range(hash);
    // Different descriptions may share a hash, so each candidate is compared in full. The
    // comparison is of bytes, not values: a bias of 0.0 and one of -0.0 make two samplers.
    for (auto it = first; it != last; ++it) {
        const auto& [made, made_integer] = made_[it->second.first];
        if (made_integer == integer && std::memcmp(&made, &description, sizeof made) == 0)
            return it->second.second;
    }
    // Counts the descriptions since made_ was last cleared, without the kept ones; a description
    // sampled both as integers and otherwise counts twice.
    if (made_.size() == most_samplers)
        fatal("more than 2048 distinct samplers");
    VkSamplerCreateInfo info = sampler_info(description, device_, settings_, integer);
    // The first raised sampler prints, then each hundredth after it: the line's count reads 1,
    // 101, 201.
    if (raises_anisotropy(description, settings_) && raised_++ % 100 == 0)
        core::buffered_printf(
            "nvn_vk: anisotropic_filtering=%d: %lld samplers raised so far (this one from %.0f)\n",
            settings_.anisotropic_filtering, static_cast<long long>(raised_),
            double(description.max_anisotropy));
    // Points at the pNext to fill, so that either structure, both or none can be chained. Both are
    // declared at the function's own level because Vulkan reads them in vkCreateSampler, after the
    // blocks that link them have ended.
    const void** next = &info.pNext;
    VkSamplerReductionModeCreateInfo reduction{
        .sType = VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO,
        .reductionMode = description.reduction_filter == reduction_max
                             ? VK_SAMPLER_REDUCTION_MODE_MAX
                             : VK_SAMPLER_REDUCTION_MODE_MIN};
    if (description.reduction_filter == reduction_min ||
        description.reduction_filter == reduction_max) {
        if (device_.features().v12.samplerFilterMinmax) {
            *next = &reduction;
            next = &reduction.pNext;
        } else {
            missing("a min / max reduction sampler on a GPU without samplerFilterMinmax");
        }
    }
    if (description.lod_snap != 0)
        missing("a sampler with LOD snap");
    // White with alpha below one half is none of the four colours every device has.
    const bool integer_kind = description.border_kind != ColorKind::floating;
    const bool white_transparent =
        (info.borderColor == VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE ||
         info.borderColor == VK_BORDER_COLOR_INT_OPAQUE_WHITE) &&
        (integer_kind ? description.border_color[3] == 0
                      : std::bit_cast<float>(description.border_color[3]) < 0.5f);
    VkSamplerCustomBorderColorCreateInfoEXT border{
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT,
        .format = VK_FORMAT_UNDEFINED};
    if (white_transparent && clamps_to_border(info)) {
        if (device_.caps().custom_border_colour) {
            // The alpha keeps the 0 that the initialiser gave it; the other three channels are set
            // to 1.
            if (integer_kind) {
                border.customBorderColor.uint32[0] = border.customBorderColor.uint32[1] =
                    border.customBorderColor.uint32[2] = 1;
                info.borderColor = VK_BORDER_COLOR_INT_CUSTOM_EXT;
            } else {
                border.customBorderColor.float32[0] = border.customBorderColor.float32[1] =
                    border.customBorderColor.float32[2] = 1;
                info.borderColor = VK_BORDER_COLOR_FLOAT_CUSTOM_EXT;
            }
            *next = &border;
            next = &border.pNext;
        } else {
            missing(
                "a sampler border colour (1, 1, 1, 0) on a GPU without "
                "VK_EXT_custom_border_color");
        }
    }
    VkSampler sampler = VK_NULL_HANDLE;
    check(device_.calls().vkCreateSampler(device_.handle(), &info, nullptr, &sampler),
          "vkCreateSampler(V.device, &ci, NULL, &s)");
    // The position is taken before the description is appended, so it names the element that the
    // next line adds.
    index_.emplace(hash, std::pair(made_.size(), sampler));
    made_.emplace_back(description, integer);
    return sampler;
}

}  // namespace ks::gfx::vk
