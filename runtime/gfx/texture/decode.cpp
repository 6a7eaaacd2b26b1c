/*
 * Looks up a format's block decoder and runs it over one block or a whole image. An image is
 * walked block by block from the top left, adding up the counts. Blocks that lie wholly inside are
 * decoded straight into the output, while those crossing the right or bottom edge go through a
 * buffer, because a decoder writes its full block.
 */
#include "gfx/texture/decode.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "gfx/texture/codecs/decoders.h"

namespace ks::texture {
namespace {

// In the order of Compression.
constexpr BlockDecoder* decoders[] = {nullptr,    decode_bc1,  decode_bc2, decode_bc3, decode_bc4,
                                      decode_bc5, decode_bc6h, decode_bc7, decode_astc};

// Null for a null format, and for one whose entry in the table is null; both callers test for it
// before decoding.
BlockDecoder* decoder_of(const tex_format* format) {
    return format ? decoders[std::to_underlying(format->compression)] : nullptr;
}

// For a block of which only `width` × `height` texels lie inside the image.
DecodeCounts decode_clipped(const tex_format& format, const std::uint8_t* block, BlockOutput out,
                            std::uint32_t width, std::uint32_t height) {
    // Room for the largest block, 12 × 12 texels or 576 bytes. Its rows are packed at the block's
    // own width, unlike those of the output.
    std::uint8_t whole[max_block_texels * texel_bytes];
    const std::size_t stride = format.block_width * texel_bytes;
    const DecodeCounts counts = decoder_of(&format)(format, block, {whole, stride});
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(out.origin + y * out.stride, whole + y * stride, width * texel_bytes);
    return counts;
}

}  // namespace

std::optional<DecodeCounts> tex_decode_block(std::uint32_t number, const std::uint8_t* block,
                                             std::uint8_t* texels, std::size_t stride) {
    const tex_format* format = tex_format_info(number);
    if (BlockDecoder* decode = decoder_of(format))
        return decode(*format, block, {texels, stride});
    return std::nullopt;
}

std::optional<DecodeCounts> tex_decode(std::uint32_t number, const std::uint8_t* blocks,
                                       std::uint32_t width, std::uint32_t height,
                                       std::uint8_t* texels) {
    const tex_format* format = tex_format_info(number);
    BlockDecoder* decode = decoder_of(format);
    if (!decode)
        return std::nullopt;

    DecodeCounts counts;
    const std::size_t stride = width * texel_bytes;
    // An empty image skips the loops and gives zero counts, not the empty result of an unknown
    // format.
    for (std::uint32_t y = 0; y < height; y += format->block_height) {
        const auto rows = std::min<std::uint32_t>(format->block_height, height - y);
        for (std::uint32_t x = 0; x < width; x += format->block_width) {
            // An image 10 texels wide with 4-wide blocks has three blocks to a row, the last with
            // 2 columns inside.
            const auto columns = std::min<std::uint32_t>(format->block_width, width - x);
            const BlockOutput out{texels + y * stride + x * texel_bytes, stride};
            if (columns == format->block_width && rows == format->block_height)
                counts += decode(*format, blocks, out);
            else
                counts += decode_clipped(*format, blocks, out, columns, rows);
            // A clipped block is still stored whole, so the step is the same.
            blocks += format->block_bytes;
        }
    }
    return counts;
}

}  // namespace ks::texture
