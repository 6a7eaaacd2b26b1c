/*
 * Makes repeatable texel data and wraps astcenc as an encoder and decoder for one format. The
 * noise in picture comes from random_bytes with its default seed, so equal sizes give equal
 * texels. A ReferenceAstc holds one context, which its constructor sets up and which encode and
 * both forms of decode share; each of them resets it after an image, ready for the next. An error
 * from astcenc becomes an exception in check.
 */
#include "tests/support/textures/images.h"

#define ASTCENC_DYNAMIC_LIBRARY
#include <astcenc.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "gfx/texture/format.h"

namespace ks::test {
namespace {

constexpr astcenc_swizzle rgba{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

void check(astcenc_error error) {
    if (error != ASTCENC_SUCCESS)
        throw std::runtime_error(astcenc_get_error_string(error));
}

// The image comes by value and is pointed at the local parameter texels, its only slice, so that
// pointer holds just for this call.
void decompress(astcenc_context* context, ByteView blocks, astcenc_image image, void* texels) {
    image.data = &texels;
    check(astcenc_decompress_image(context, blocks.data(), blocks.size(), &image, &rgba, 0));
    check(astcenc_decompress_reset(context));
}

}  // namespace

Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    std::ranges::generate(bytes, random);
    return bytes;
}

Bytes picture(std::uint32_t width, std::uint32_t height) {
    Bytes texels = random_bytes(std::size_t{width} * height * 4);
    for (std::size_t at = 0; at < texels.size(); ++at) {
        const unsigned channel = at % 4, x = at / 4 % width, y = at / 4 / width;
        // The bands take the colours in turn: at y = 0, x = 29 gives 29 / 29 % 3 = 1, so green is
        // raised there.
        const bool edge = (x + 2 * y) / 29 % 3 == channel;
        const double wave = std::sin(x * 0.05 + y * 0.03 * channel);
        // The sum runs from 100 - 90 = 10 to 100 + 90 + 50 + 7 = 247, so it fits a byte without
        // wrapping.
        texels[at] =
            channel == 3 && y < height / 2 ? 255 : 100 + 90 * wave + 50 * edge + texels[at] % 8;
    }
    return texels;
}

ReferenceAstc::ReferenceAstc(std::uint32_t format, bool hdr) : format_(format) {
    // The format must be one that the lookup knows. For the profile, hdr wins over the format's
    // sRGB flag.
    const texture::tex_format& info = *texture::tex_format_info(format);
    const astcenc_profile ldr = info.srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR;
    astcenc_config config;
    check(astcenc_config_init(hdr ? ASTCENC_PRF_HDR : ldr, info.block_width, info.block_height, 1,
                              ASTCENC_PRE_FAST, 0, &config));
    astcenc_context* context = nullptr;
    check(astcenc_context_alloc(&config, 1, &context));
    context_.reset(context, astcenc_context_free);
}

Bytes ReferenceAstc::encode(Bytes texels, std::uint32_t width, std::uint32_t height) {
    Bytes blocks(texture::tex_format_info(format_)->image_bytes(width, height));
    void* slice = texels.data();
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, &slice};
    check(astcenc_compress_image(context_.get(), &image, &rgba, blocks.data(), blocks.size(), 0));
    check(astcenc_compress_reset(context_.get()));
    return blocks;
}

void ReferenceAstc::decode(ByteView blocks, std::uint32_t width, std::uint32_t height,
                           std::uint8_t* texels) {
    decompress(context_.get(), blocks, {width, height, 1, ASTCENC_TYPE_U8, nullptr}, texels);
}

void ReferenceAstc::decode(ByteView blocks, std::uint32_t width, std::uint32_t height,
                           float* texels) {
    decompress(context_.get(), blocks, {width, height, 1, ASTCENC_TYPE_F32, nullptr}, texels);
}

}  // namespace ks::test
