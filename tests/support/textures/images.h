// Texture contents to test with, and the reference ASTC codec.
#pragma once

#include <memory>

#include "base/bytes.h"

struct astcenc_context;

namespace ks::test {

Bytes random_bytes(std::size_t size, unsigned seed = 1);

// RGBA8 texels with gradients, edges and a little noise, which make an encoder use many modes.
Bytes picture(std::uint32_t width, std::uint32_t height);

// astcenc on one thread, for one of the ASTC formats.
class ReferenceAstc {
public:
    explicit ReferenceAstc(std::uint32_t format, bool hdr = false);

    Bytes encode(Bytes texels, std::uint32_t width, std::uint32_t height);

    // To four bytes or four floats a texel. The floats of a damaged block are NaN.
    void decode(ByteView blocks, std::uint32_t width, std::uint32_t height, std::uint8_t* texels);
    void decode(ByteView blocks, std::uint32_t width, std::uint32_t height, float* texels);

private:
    std::uint32_t format_;
    std::shared_ptr<astcenc_context> context_;
};

}  // namespace ks::test
