// A texture's bytes in guest memory, and what the render thread knows about them.
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "gfx/common/textures/write_epochs.h"
#include "gfx/model/texture.h"

namespace ks::gfx {

// The first `size` bytes of the texture's data; nothing when it has none or they leave its pool.
std::optional<ByteView> texture_bytes(const nvn_texture& texture, std::uint64_t size);

inline std::optional<ByteView> texture_bytes(const nvn_texture& texture) {
    return texture_bytes(texture, texture.data_span);
}

// Of every byte. Its values last for one run only.
std::uint64_t nvn_tex_content_hash(ByteView bytes);

struct TextureTracking {
    // A renderer sets this when the GPU writes the texture, which is then never uploaded again.
    bool gpu_written = false;

    // The rest is the change detector's.
    bool uploaded = false;
    std::uint64_t checked_batch = 0;
    std::uint64_t content_hash = 0;
    Epoch epoch = unwatched;
    Epoch cluster_epoch = unwatched;
    int prompt_atlas = 0;
    std::uint64_t prompt_style = 0;
};

inline TextureTracking& tracking_of(nvn_texture& texture) {
    return texture.tracking.ensure<TextureTracking>();
}

}  // namespace ks::gfx
