// The game's texture copies and texture clears: between images on the GPU, between images and
// guest memory through the texel transfers, and the read-back of pitch-linear copy targets that
// the game reads on the CPU.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/images/linear_read_backs.h"
#include "gfx/vulkan/images/textures.h"
#include "gfx/vulkan/replay/replay_settings.h"

namespace ks::gfx::vk {

struct CopyCounters {
    std::uint64_t image_copies = 0, blits = 0, resolves = 0;
    std::uint64_t touching_scaled = 0;  // copies, blits and resolves with a scaled image
    std::uint64_t texture_clears = 0, cpu_texture_clears = 0;
    std::uint64_t linear_read_backs = 0;  // recorded
    std::uint64_t read_back_submits = 0;  // the slot held its share: submitted before it
    std::uint64_t linear_unfit = 0;       // pitch-linear targets of a kind not read back
};

// The destination region of a copy, moved by its size and negated where the copy mirrors it.
CopyRegion mirrored_destination(const cmd::CopyTextureToTexture& copy);

class TextureCopies {
public:
    TextureCopies(const Device& device, CommandStream& stream, Textures& textures,
                  LinearReadBacks& read_backs, Coherence& coherence,
                  std::function<void(std::uint64_t, std::uint64_t)> guest_written,
                  CopySettings settings);

    void copy(const cmd::CopyTextureToTexture& copy);
    void downsample(const cmd::Downsample& copy);
    // The first level of each view, whole.
    void downsample(const cmd::DownsampleTextureView& copy);
    // Whether texels were cleared: nothing is for a missing or finalized texture or a refusal.
    bool clear(const cmd::ClearTexture& clear);
    void from_buffer(const cmd::CopyBufferToTexture& copy);
    void to_buffer(const cmd::CopyTextureToBuffer& copy);

    const CopyCounters& counters() const { return counters_; }

private:
    void copy_images(const ViewedTexture& from, CopyRegion from_region, const ViewedTexture& to,
                     CopyRegion to_region, bool linear);
    void read_back_linear(nvn_texture& texture);
    GuestRange buffer_span(const nvn_texture& texture, const CopyRegion& region,
                           const TexelBuffer& buffer) const;

    const Device& device_;
    const DeviceCalls& vk_;
    CommandStream& stream_;
    Textures& textures_;
    LinearReadBacks& read_backs_;
    Coherence& coherence_;
    std::function<void(std::uint64_t, std::uint64_t)> guest_written_;
    const CopySettings settings_;
    CopyCounters counters_;
};

}  // namespace ks::gfx::vk
