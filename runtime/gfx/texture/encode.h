// Single-pass BC3 and BC7 encoders, which keep a decoded texture small in GPU memory. They trade
// quality for speed: a block's endpoints are corners of its bounding box.
//
// Both take unpadded rows of RGBA8 texels and write 16 bytes for every 4 × 4 of them, repeating the
// last column and row where the image ends inside a block.
#pragma once

#include <cstdint>

namespace ks::texture {

void tex_encode_bc3(const std::uint8_t* texels, std::uint32_t width, std::uint32_t height,
                    std::uint8_t* blocks);

// Writes mode 6 only.
void tex_encode_bc7(const std::uint8_t* texels, std::uint32_t width, std::uint32_t height,
                    std::uint8_t* blocks);

}  // namespace ks::texture
