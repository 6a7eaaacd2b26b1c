// One decoder for each compression scheme. Each writes every texel of one block.
#pragma once

#include "gfx/texture/codecs/block.h"
#include "gfx/texture/decode.h"
#include "gfx/texture/format.h"

namespace ks::texture {

using BlockDecoder = DecodeCounts(const tex_format& format, const std::uint8_t* block,
                                  BlockOutput out);

BlockDecoder decode_bc1, decode_bc2, decode_bc3, decode_bc4, decode_bc5, decode_bc6h, decode_bc7,
    decode_astc;

}  // namespace ks::texture
